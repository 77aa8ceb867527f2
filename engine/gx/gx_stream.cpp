// Stream objects, their upload and interleaving, and the stream slots' setters.
#include "gx/gx_stream.h"

#include <cstring>

#include "gx/gx.h"

namespace {

// Value-initialised below, so every hook starts null; code that calls a hook tests the pointer
// first.
struct StreamModule {
  QxGxShadowHooks shadow;
};
StreamModule g_module{};

// Gates the entry points that reach QxGx(): before the state exists, setters do nothing and the
// bool functions return false.
bool started() { return QxGxStatePtr != nullptr; }

// A stream object's data for the setters: only a packed stream of the expected format at the
// start of its data can stand in for a raw array.
const void* plainData(const CQxGxStream* stream, uint16_t format) {
  // The stride test accepts only 0, so even a stride equal to the element size gives null. A
  // source that QxGxInterleaveStreams moved into a shared buffer has a non-zero stride and
  // therefore also gives null; it is then reachable only through its object slot.
  if (!stream || stream->stride != 0 || stream->bufferOffset != 0 || stream->format != format) return nullptr;
  return stream->data;
}

const void* pointerOf(const CQxGxStream& s) {
  // With a buffer bound, GL reads the pointer argument as a byte offset into it, so offset 16 is
  // passed as the address 16. Callers must bind the buffer before passing this on.
  return s.buffer ? reinterpret_cast<const void*>(static_cast<uintptr_t>(s.bufferOffset)) : s.data;
}

// A buffer of converted floats is packed whatever the client record's stride says.
GLsizei strideOf(const CQxGxStream& s) {
  return (s.streamFlags & QX_STREAM_BUFFER_FLOATS) && s.buffer ? 0 : s.stride;
}

// Types 1 and 12 are scaled, the others keep their numeric value: byte 51 of type 1 gives 0.2, and
// 98304 of type 12 gives 1.5. Multi-byte values go through memcpy because a strided element need
// not be aligned for its type.
float readComponent(const uint8_t* p, int type) {
  switch (type) {
    case 0: return static_cast<float>(static_cast<int8_t>(*p));
    case 1: return static_cast<float>(*p) / 255.0f;
    case 2: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 3: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 6: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case 12: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(v) / 65536.0f;
    }
    default: return 0.0f;
  }
}

// Streams that a "Z430" renderer takes as they are.
bool keepsItsType(const CQxGxStream& s) {
  // Indices must stay integers because glDrawElements takes no float index type. Element type 6 is
  // already float.
  return s.format == QX_STREAM_INDICES || s.format == QX_STREAM_TWO_SHORTS || s.ElementType() == 6;
}

// Data the stream does not own is only forgotten, not freed. The ownership bit goes with the
// pointer so that a later Release cannot free it again.
void dropClientCopy(CQxGxStream& s) {
  if (s.streamFlags & QX_STREAM_OWNS_DATA) qxcrt::free(s.data);
  s.data = nullptr;
  s.streamFlags &= ~QX_STREAM_OWNS_DATA;
}

}  // namespace

// Returned by reference so that the hooks can be installed by writing to it.
QxGxShadowHooks& QxGxShadow() { return g_module.shadow; }

// ---- stream objects ----

void CQxGxStream::Init(uint16_t newFormat, void* newData, int32_t newCount, uint16_t newStride) {
  format = newFormat;
  data = newData;
  count = newCount;
  stride = newStride;
  bufferOffset = 0;
  buffer = 0;
  streamFlags = QX_STREAM_OWNS_DATA;
}

GLenum CQxGxStream::GetGLType() const {
  // Describes what the buffer holds, which after a converting Upload differs from the type still
  // recorded in format.
  if (streamFlags & QX_STREAM_BUFFER_FLOATS) return GL_FLOAT;
  // The low four bits are an offset from 0x1400: format 0x1802 has type 2, giving 0x1402,
  // GL_SHORT.
  return static_cast<GLenum>(0x1400 + ElementType());
}

int CQxGxStream::BytesPerComponent() const {
  switch (ElementType()) {
    case 0:
    case 1: return 1;
    case 2:
    case 3: return 2;
    case 6:
    case 12: return 4;
    // Zero marks a type with no readable components, including interleaved; ConvertToFloats and
    // QxGxInterleaveStreams refuse such streams.
    default: return 0;
  }
}

// Four elements of three floats take 48 bytes when packed, and 3 * 32 + 12 = 108 bytes with a
// stride of 32. The arithmetic is 64-bit so that a large count times the stride does not overflow.
int64_t CQxGxStream::GetByteSize() const {
  if (count <= 0) return 0;
  if (ElementType() == QX_STREAM_TYPE_INTERLEAVED) return static_cast<int64_t>(count) * stride;
  const int64_t element = static_cast<int64_t>(Components()) * BytesPerComponent();
  if (stride == 0) return element * count;
  // A strided stream ends with its last element, not a whole stride (or a stride per component)
  // past it: the bytes after may belong to someone else.
  return static_cast<int64_t>(count - 1) * stride + element;
}

// GL records the bound array buffer during the pointer call itself, so it can be unbound straight
// afterwards. Leaving it bound would turn the next client-memory pointer into a buffer offset.
void CQxGxStream::BindPointer(void (*fn)(GLint, GLenum, GLsizei, const void*), GLenum typeOverride) const {
  if (buffer) glBindBuffer(GL_ARRAY_BUFFER, buffer);
  fn(Components(), typeOverride ? typeOverride : GetGLType(), strideOf(*this), pointerOf(*this));
  if (buffer) glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void CQxGxStream::BindPointer(void (*fn)(GLenum, GLsizei, const void*)) const {
  if (buffer) glBindBuffer(GL_ARRAY_BUFFER, buffer);
  fn(GetGLType(), strideOf(*this), pointerOf(*this));
  if (buffer) glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The normalise flag maps integer types to 0..1 or -1..1; GL ignores it for float data.
void CQxGxStream::BindAttribute(GLuint index, bool normalise) const {
  if (buffer) glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glVertexAttribPointer(index, Components(), GetGLType(), normalise ? GL_TRUE : GL_FALSE, strideOf(*this),
                        pointerOf(*this));
  if (buffer) glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void CQxGxStream::DrawElements(GLenum mode, GLsizei n) const {
  // A stream with neither client data nor a buffer means an un-indexed draw of n vertices from
  // vertex 0.
  if (!data && !buffer) {
    glDrawArrays(mode, 0, n);
    return;
  }
  // Unlike the array pointers, the index buffer is read through the binding at draw time, so it
  // must stay bound until glDrawElements returns.
  if (buffer) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
  glDrawElements(mode, n, GetGLType(), pointerOf(*this));
  if (buffer) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

bool CQxGxStream::ConvertToFloats() {
  // A float stream is left untouched, so it keeps its stride and may still not own its data.
  if (ElementType() == 6) return true;
  const int n = Components();
  const int bytes = BytesPerComponent();
  if (!data || count <= 0 || n == 0 || bytes == 0) return false;
  const size_t values = static_cast<size_t>(count) * static_cast<size_t>(n);
  float* out = static_cast<float*>(qxcrt::malloc(values * sizeof(float)));
  if (!out) return false;
  // A packed stream steps by its element size: two shorts advance 4 bytes.
  const size_t step = stride ? stride : static_cast<size_t>(n) * static_cast<size_t>(bytes);
  const uint8_t* in = static_cast<const uint8_t*>(data);
  // Output is packed whatever the input stride: for two shorts at stride 8, component 1 of element
  // 1 is read at byte 10 and written to out[3].
  for (int32_t e = 0; e < count; ++e)
    for (int c = 0; c < n; ++c) out[static_cast<size_t>(e) * n + c] = readComponent(in + e * step + c * bytes, ElementType());
  // Freed only now because the loop reads from it. On the earlier failure paths the stream is
  // unchanged.
  if (streamFlags & QX_STREAM_OWNS_DATA) qxcrt::free(data);
  data = out;
  // Keeps the component count and swaps the type: two shorts, 0x1002, become two floats, 0x1006.
  format = static_cast<uint16_t>((n << QX_STREAM_COMPONENT_SHIFT) | 6);
  stride = 0;
  streamFlags |= QX_STREAM_OWNS_DATA;
  return true;
}

bool CQxGxStream::Upload(bool isStatic, bool freeData) {
  if (!started()) return false;
  QxGxState& s = QxGx();
  // The size test also turns away empty streams and element types of unknown size, which would
  // give glBufferData nothing to copy.
  if (!s.settings.uploadStreams || !data || !format || s.glVersion <= 0x100 || GetByteSize() <= 0) return false;
  // Called before the client copy can be dropped, so the hook still sees the data.
  if (g_module.shadow.addStream) g_module.shadow.addStream(this, isStatic, freeData);
  // The client record keeps its own type; the buffer may hold its values as floats.
  CQxGxStream sent = *this;
  bool converted = false;
  if (s.settings.floatStreams && !keepsItsType(*this)) {
    // The copy shares this stream's data pointer. Without clearing the bit, ConvertToFloats would
    // free the array that this stream still uses.
    sent.streamFlags &= ~QX_STREAM_OWNS_DATA;
    converted = sent.ConvertToFloats();
    if (!converted) return false;
  }
  // An existing buffer name is reused and its contents replaced. Ownership is taken only for a
  // name generated here, so a stream that borrows a buffer does not become its owner.
  if (!buffer) {
    glGenBuffers(1, &buffer);
    if (!buffer) {
      if (converted) qxcrt::free(sent.data);
      return false;
    }
    streamFlags |= QX_STREAM_OWNS_BUFFER;
  }
  const GLenum target = format == QX_STREAM_INDICES ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
  glBindBuffer(target, buffer);
  // The size comes from the sent copy, since floats need more room than shorts: 100 elements of
  // three shorts are 600 bytes, as floats 1200. GL copies the data during the call, so the
  // temporary can be freed next.
  glBufferData(target, static_cast<GLsizeiptr>(sent.GetByteSize()), sent.data, isStatic ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW);
  glBindBuffer(target, 0);
  if (converted) {
    qxcrt::free(sent.data);
    streamFlags |= QX_STREAM_BUFFER_FLOATS;
  }
  if (freeData && s.settings.freeStreamData) dropClientCopy(*this);
  return true;
}

// Frees only what the ownership bits cover. A stream borrowing an interleaved buffer does not
// delete it; that falls to the target, which must outlive its users.
void CQxGxStream::Release() {
  if ((streamFlags & QX_STREAM_OWNS_BUFFER) && buffer) {
    if (started() && QxGx().glApi == 1) {
      // The fixed-function arrays may still point into the buffer; they go back to memory that
      // stays valid.
      void* cache = QxGx().dataCache;
      // With no buffer bound, the cache address below is taken as client memory and not as an
      // offset.
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      glVertexPointer(3, GL_SHORT, 0, cache);
      glNormalPointer(GL_SHORT, 0, cache);
      glColorPointer(4, GL_UNSIGNED_BYTE, 0, cache);
      for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1}) {
        glClientActiveTexture(unit);
        glTexCoordPointer(2, GL_SHORT, 0, cache);
      }
      // The client texture unit is global GL state, so it is put back to unit 0 for later pointer
      // calls.
      glClientActiveTexture(GL_TEXTURE0);
    }
    // The hook runs before deletion, while the stream still carries its buffer name.
    if (g_module.shadow.removeStream) g_module.shadow.removeStream(this);
    glDeleteBuffers(1, &buffer);
    buffer = 0;
  }
  if (streamFlags & QX_STREAM_OWNS_DATA) {
    qxcrt::free(data);
    data = nullptr;
  }
  streamFlags &= ~(QX_STREAM_OWNS_DATA | QX_STREAM_OWNS_BUFFER);
}

bool QxGxInterleaveStreams(CQxGxStream* target, CQxGxStream* const* sources, const bool* freeFlags, int32_t count) {
  if (!started() || !target || !sources || count <= 0 || !sources[0]) return false;
  QxGxState& s = QxGx();
  CQxGxStream& first = *sources[0];
  if (s.settings.floatStreams && !keepsItsType(first) && !first.ConvertToFloats()) return false;
  // The first source sets the vertex count for all; longer sources are cut to it.
  const int32_t vertices = first.count;
  constexpr int kMaxSources = 16;
  uint32_t offsets[kMaxSources];
  uint32_t vertexSize = 0;
  // Checked before the loop below, which writes one entry per source into the fixed offsets array.
  if (count > kMaxSources || vertices <= 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    const CQxGxStream* src = sources[i];
    // Every vertex takes one element of every source: a shorter or empty one would be read past.
    if (!src || !src->data || src->count < vertices || src->BytesPerComponent() == 0) {
      qxcrt::printf("Gx: stream %d cannot be interleaved (no data or fewer than %d elements)\n", i, vertices);
      return false;
    }
    offsets[i] = vertexSize;
    // Each element is rounded up to 4 bytes, so three shorts take 8 instead of 6. Three floats,
    // four bytes and two floats get offsets 0, 12 and 16 and a vertex size of 24.
    vertexSize += (static_cast<uint32_t>(src->Components() * src->BytesPerComponent()) + 3u) & ~3u;
  }
  // The vertex size becomes a stride, which is a 16-bit field.
  if (vertexSize == 0 || vertexSize > 0xFFFF) return false;
  // Zeroed memory gives the padding bytes between elements a defined value.
  uint8_t* block = static_cast<uint8_t*>(qxcrt::calloc(static_cast<size_t>(vertices), vertexSize));
  if (!block) return false;
  for (int32_t i = 0; i < count; ++i) {
    const CQxGxStream& src = *sources[i];
    const size_t element = static_cast<size_t>(src.Components() * src.BytesPerComponent());
    const size_t step = src.stride ? src.stride : element;
    const uint8_t* in = static_cast<const uint8_t*>(src.data);
    for (int32_t v = 0; v < vertices; ++v)
      std::memcpy(block + static_cast<size_t>(v) * vertexSize + offsets[i], in + static_cast<size_t>(v) * step, element);
  }
  // Init overwrites the pointers, so whatever the target held must be released first. The block
  // then belongs to the target.
  target->Release();
  target->Init(QX_STREAM_INTERLEAVED, block, vertices, static_cast<uint16_t>(vertexSize));
  // Without a buffer every source stays the client-side stream it was, and the target keeps the
  // interleaved copy.
  if (!target->Upload(true, false)) return true;
  for (int32_t i = 0; i < count; ++i) {
    CQxGxStream& src = *sources[i];
    // A source's own buffer is deleted before the shared name replaces it, otherwise the old name
    // would be lost. Clearing the ownership bit leaves the target as the sole owner.
    if ((src.streamFlags & QX_STREAM_OWNS_BUFFER) && src.buffer) glDeleteBuffers(1, &src.buffer);
    src.streamFlags &= ~QX_STREAM_OWNS_BUFFER;
    if (freeFlags && freeFlags[i] && s.settings.freeStreamData) dropClientCopy(src);
    src.buffer = target->buffer;
    src.bufferOffset = offsets[i];
    src.stride = static_cast<uint16_t>(vertexSize);
  }
  // Once in the buffer, the interleaved copy is not needed whatever "FreeStreamData" says.
  dropClientCopy(*target);
  return true;
}

// ---- raw setters ----

void QxGxSetVertStream(int32_t kind, const void* positions, int32_t count, int32_t value) {
  if (!started()) return;
  QxGxState& s = QxGx();
  s.streams.positionKind = kind;
  // The value argument is ignored for kind 5.
  s.streams.kindValue = kind == QX_GX_KIND_SCREEN_FLOATS ? 3 : value;
  s.streams.positions = positions;
  s.streams.vertexCount = count;
  // Clearing the object slot makes the raw pointer the only position source; the other raw setters
  // do the same for their slots.
  s.streams.positionObject = nullptr;
  // Skin matrices belong to one set of positions, so they have to be set after this call, not
  // before.
  s.skinMatrices = nullptr;
}

void QxGxSetColStream(const void* colours, int32_t count) {
  if (!started()) return;
  QxGxState& s = QxGx();
  s.streams.colours = static_cast<const uint8_t*>(colours);
  // A zero count is resolved at once from the current vertex count, so positions must be set
  // before colours.
  s.streams.colourCount = count ? count : s.streams.vertexCount;
  s.streams.colourObject = nullptr;
  if (!(s.flags & QX_GX_KEEP_COLOUR_STREAM)) s.convertedColours = nullptr;
}

void QxGxSetNormStream(const void* normals, int32_t count) {
  if (!started()) return;
  QxGxStreamSet& st = QxGx().streams;
  st.normals = static_cast<const float*>(normals);
  st.normalCount = count;
  st.normalObject = nullptr;
}

void QxGxSetTangentStream(const void* data) {
  if (!started()) return;
  QxGx().streams.tangents = data;
  QxGx().streams.tangentObject = nullptr;
}

void QxGxSetBiTangentStream(const void* data) {
  if (!started()) return;
  QxGx().streams.bitangents = data;
  QxGx().streams.bitangentObject = nullptr;
}

void QxGxSetUVStream(const void* uvs, int32_t stage) {
  // There are two UV slots, so any other stage is ignored.
  if (!started() || stage < 0 || stage > 1) return;
  QxGx().streams.uvs[stage] = static_cast<const float*>(uvs);
  QxGx().streams.uvObjects[stage] = nullptr;
}

// ---- object setters ----

void QxGxSetVertStreamObject(int32_t kind, const CQxGxStream* stream) {
  if (!started()) return;
  // The kind picks the format that can pass as a raw array: kind 3 needs 0x1002, kind 5 needs
  // 0x1006 and the rest 0x1806.
  const uint16_t format = kind == QX_GX_KIND_SCREEN_SHORTS   ? QX_STREAM_TWO_SHORTS
                          : kind == QX_GX_KIND_SCREEN_FLOATS ? QX_STREAM_TWO_FLOATS
                                                             : QX_STREAM_THREE_FLOATS;
  QxGxState& s = QxGx();
  s.streams.positionKind = kind;
  s.streams.kindValue = kind == QX_GX_KIND_SCREEN_FLOATS ? 3 : 0;
  // The object is stored even when plainData gives null, so a buffered or strided stream still
  // reaches the draw. The stream is not copied and must outlive its use in the slot.
  s.streams.positionObject = stream;
  s.streams.positions = plainData(stream, format);
  // A null stream empties the slot: no object, no data and a count of 0.
  s.streams.vertexCount = stream ? stream->count : 0;
  s.skinMatrices = nullptr;
}

void QxGxSetVertStreamObject1(const CQxGxStream* stream) { QxGxSetVertStreamObject(QX_GX_KIND_MODEL, stream); }
void QxGxSetVertStreamObject2(const CQxGxStream* stream) { QxGxSetVertStreamObject(QX_GX_KIND_VIEW, stream); }

void QxGxSetNormStreamObject(const CQxGxStream* stream) {
  if (!started()) return;
  QxGxStreamSet& st = QxGx().streams;
  st.normals = static_cast<const float*>(plainData(stream, QX_STREAM_THREE_FLOATS));
  st.normalCount = stream ? stream->count : 0;
  st.normalObject = stream;
}

void QxGxSetTangentStreamObject(const CQxGxStream* stream) {
  if (!started()) return;
  QxGx().streams.tangents = plainData(stream, QX_STREAM_THREE_FLOATS);
  QxGx().streams.tangentObject = stream;
}

void QxGxSetBiTangentStreamObject(const CQxGxStream* stream) {
  if (!started()) return;
  QxGx().streams.bitangents = plainData(stream, QX_STREAM_THREE_FLOATS);
  QxGx().streams.bitangentObject = stream;
}

void QxGxSetUVStreamObject(const CQxGxStream* stream, int32_t stage) {
  if (!started() || stage < 0 || stage > 1) return;
  QxGx().streams.uvs[stage] = static_cast<const float*>(plainData(stream, QX_STREAM_TWO_FLOATS));
  QxGx().streams.uvObjects[stage] = stream;
}

void QxGxSetColStreamObject(const CQxGxStream* stream, int32_t count) {
  if (!started()) return;
  QxGxState& s = QxGx();
  s.streams.colours = static_cast<const uint8_t*>(plainData(stream, QX_STREAM_FOUR_BYTES));
  // The stream's own count is not consulted: the argument wins, then the vertex count set by the
  // position setter.
  s.streams.colourCount = count ? count : s.streams.vertexCount;
  s.streams.colourObject = stream;
  if (!(s.flags & QX_GX_KEEP_COLOUR_STREAM)) s.convertedColours = nullptr;
}

void QxGxDrawPrimsObject(int32_t type, const CQxGxStream* indices, int32_t count) {
  if (!started()) return;
  QxGxState& s = QxGx();
  s.dirty = 1;
  s.streams.indexObject = indices;
  // Null for a stream of another format, or one whose client copy was dropped after upload; the
  // latter can still be drawn through indexObject. The slot is filled before the hook runs and
  // stays set afterwards.
  const void* data = indices && indices->format == QX_STREAM_INDICES ? indices->data : nullptr;
  s.hooks.drawPrimitives(type, data, count);
}
