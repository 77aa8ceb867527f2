// Model blocks as stored: their layouts, the checks of their indices against the model, scaling
// and the class table of the module.
#include "graphics/model_blocks.h"

#include <cstring>

#include "graphics/model_ext.h"
#include "qxcrt/qxcrt.h"
#include "resources/resmanager.h"
#include "util/factory.h"
#include "util/hash.h"
#include "util/serial.h"

namespace {

// The limit counts the chunks already being read. The outer chunk starts at 0 and a chunk inside
// it at 1. A third level finds 2 and is refused.
constexpr int kMaxChunkNesting = 2;
constexpr uint16_t kThreeFloats[] = {201, 0};  // channel count 3, code 9 (float)
constexpr uint16_t kFourBytes[] = {260, 0};    // channel count 4, code 4 (unsigned byte)

// True only while reading a file from before the version that stores material indices. It is false
// on writing, so saved files carry plain indices. The answer depends on the serialiser's present
// state, so it holds only while that file is being read.
bool legacyGroup() { return QxSerial.reading && QxSerial.fileVersion < QX_MODEL_VERSION_MATERIAL_INDICES; }

// A block without a model has nothing to refuse and the reason is dropped. Callers therefore also
// leave their own count and array in a consistent state.
void refuse(const CQxModelBlock* block, const char* reason) {
  if (block->model) block->model->Refuse(block->GetClassName(), reason);
}

// An array of count elements for a block being read: null (and the model refused) when the
// stream cannot hold at least minBytes per element or memory runs out.
template <typename T>
T* readArray(const CQxModelBlock* block, uint32_t count, size_t elementBytes, uint32_t minBytes) {
  // A count of 0 gives null without refusing the model. Null alone is no sign of failure, and most
  // callers simply set elementCount to 0 on it.
  if (count == 0) return nullptr;
  // The product is taken in 64 bits, so a huge stored count cannot wrap to a small one and pass.
  // minBytes is the least size in the file and may be below elementBytes: a grey colour takes 1
  // byte stored and 4 in memory.
  if (!QxModelStreamHolds(static_cast<uint64_t>(count) * minBytes)) {
    refuse(block, "more elements than the record holds");
    return nullptr;
  }
  // The elements start zeroed. The chunk tree relies on this: if its reading stops halfway, the
  // nodes not yet reached hold null chunks, which freeNodes can delete.
  void* array = qxcrt::calloc(count, elementBytes);
  if (!array) refuse(block, "out of memory");
  return static_cast<T*>(array);
}

const char* indicesFit(const uint16_t* indices, uint32_t count, uint32_t limit, const char* why) {
  // The limit is exclusive: with a limit of 100, index 99 passes and 100 fails. A null array is
  // fine only with a count of 0, which is why the readers clear elementCount when they get no
  // array.
  for (uint32_t i = 0; i < count; ++i)
    if (indices[i] >= limit) return why;
  return nullptr;
}

// Both forms take 32 bits in the file: an index, or in older files the hash of a material's name.
// The older form leaves a pointer in legacy and the marker 0xFFFFFFFF in index, which
// convertMaterial looks for later.
void readMaterial(CQxModelBlock* block, uint32_t* index, CQxMaterial** legacy) {
  if (!legacyGroup()) {
    QxSerialU32(index, 1);
    return;
  }
  uint32_t hash = 0;
  QxSerialU32(&hash, 1);
  CQxResManager* manager = QxResManager();
  *legacy = hash && manager ? static_cast<CQxMaterial*>(manager->GetResHashed(hash, "CQxMaterial", 0)) : nullptr;
  // Converted to an index once the model's materials are read; the count until then.
  *index = 0xFFFFFFFFu;
  (void)block;
}

void convertMaterial(const CQxModelBlock* block, uint32_t* index, CQxMaterial** legacy) {
  // Only an index that still holds the marker is converted, so blocks read with a plain index pass
  // through unchanged.
  if (*index != 0xFFFFFFFFu || !block->model) return;
  const CQxArray<CQxMaterial*>& list = block->model->materials;
  // The search starts from the answer for "not found", the list's length. With three materials a
  // match on the second gives 1, and no match or a null pointer gives 3, one past the last.
  int32_t found = list.Length();
  for (int32_t i = 0; i < list.Length(); ++i)
    if (*legacy && list[i] == *legacy) {
      found = i;
      break;
    }
  *index = static_cast<uint32_t>(found);
  *legacy = nullptr;
}

// The managed replacement (a byte copy) moves the other block's stream object to this block's
// address: the context shadow, which keeps streams with buffers by address, is told.
template <typename T>
void replaceMovingStream(T* self, CQxManaged* other, CQxGxStream T::*member) {
  T* from = dynamic_cast<T*>(other);
  // A move is reported only when the other block is a different object of the same class, the
  // factory knows that class's size, and the stream has a buffer. Without a buffer the shadow has
  // no address to keep.
  const bool moves = from && from != self && std::strcmp(from->GetClassName(), self->GetClassName()) == 0 &&
                     QxFactoryGetSize(QxStringHash(self->GetClassName())) != 0 && (from->*member).buffer;
  // The old address must be taken out before the copy and the new one put in after it, when this
  // block's stream holds the buffer. The shadow's functions may be unset, so both are tested
  // first.
  if (moves && QxGxShadow().removeStream) QxGxShadow().removeStream(&(from->*member));
  self->CQxManaged::ReplaceWith(other);
  if (moves && QxGxShadow().addStream) QxGxShadow().addStream(&(self->*member), true, true);
}

// Deletes the chunk each node owns, then the array, and clears the caller's pointer through the
// reference. The count is the caller's to reset. It must still be the old count here, or chunks
// would leak.
void freeNodes(QxModelChunkNode*& nodes, uint16_t count) {
  for (uint16_t i = 0; nodes && i < count; ++i) delete nodes[i].chunk;
  qxcrt::free(nodes);
  nodes = nullptr;
}

// The count is 64 bits wide because callers pass three floats an element, and that product can
// exceed 32 bits.
void scaleFloats(float* values, uint64_t count, float factor) {
  for (uint64_t i = 0; i < count; ++i) values[i] *= factor;
}

}  // namespace

// ---- base --------------------------------------------------------------------------------------

void CQxModelBlock::Serialise() {
  // These fields come first in every block's record, so a derived Serialise must call this before
  // its own data: elementCount then sizes its array. The model is set here too, so that a later
  // refusal has a model to reach.
  CQxManaged::Serialise();
  QxSerialU32(&tag, 1);
  QxSerialU32(&elementCount, 1);
  QxSerialU16(&blockFlags, 1);
  if (QxSerial.reading) model = QxModelCurrent();
}

CQxModelBlockStream::~CQxModelBlockStream() {
  // The stream goes first because it points into the array and does not own it.
  stream.Release();
  qxcrt::free(array);
}

CQxGxStream* CQxModelBlockStream::GetStream() {
  // After an upload that let the client copy go, the block's array is the data to send again.
  if (!stream.data && array) stream.data = array;
  return &stream;
}

void CQxModelBlockStream::ReplaceWith(CQxManaged* other) {
  replaceMovingStream(this, other, &CQxModelBlockStream::stream);
}

// Reads or writes the common fields and, on reading, drops the old stream and array. The new array
// is left to each derived Serialise, since the least stored size of an element differs from kind
// to kind.
bool CQxModelBlockStream::SerialiseHead() {
  CQxModelBlock::Serialise();
  if (!QxSerial.reading) return true;
  stream.Release();
  qxcrt::free(array);
  array = nullptr;
  return true;
}

void CQxModelBlockStream::BuildStream(uint16_t format) {
  stream.Init(format, array, static_cast<int32_t>(elementCount), 0);
  // The block owns the array: the stream only points at it, and an upload lets go of the pointer.
  stream.streamFlags &= ~QX_STREAM_OWNS_DATA;
}

bool CQxModelBlockStream::SetData(const void* elements, uint32_t count) {
  // The old data goes before the new is allocated, so elements must not point into this block's
  // own array. elementCount stays 0 until the copy is made, so a failed allocation leaves an empty
  // block.
  stream.Release();
  qxcrt::free(array);
  array = nullptr;
  elementCount = 0;
  // The size comes from ArrayElementBytes, not GetElementSize: UV sets report 4 for the one and
  // need 8 bytes for the other.
  const size_t bytes = static_cast<size_t>(count) * ArrayElementBytes();
  if (count) {
    array = qxcrt::malloc(bytes);
    if (!array) return false;
    // Null elements ask for a zeroed array of the given count.
    if (elements) std::memcpy(array, elements, bytes);
    else std::memset(array, 0, bytes);
  }
  elementCount = count;
  BuildStream(StreamFormat());
  // The model still holds the address of the freed array, so its fields are pointed at the new
  // one.
  if (model) Attach(model);
  return true;
}

namespace {

template <typename T>
bool copyArray(T*& target, const T* source, size_t count) {
  // The target is freed before the copy, so source must not be the target itself. Callers set
  // their count to 0 beforehand. On failure the null pointer and the count then agree.
  qxcrt::free(target);
  target = nullptr;
  if (count == 0) return true;
  target = static_cast<T*>(qxcrt::malloc(count * sizeof(T)));
  if (!target) return false;
  if (source) std::memcpy(target, source, count * sizeof(T));
  else std::memset(target, 0, count * sizeof(T));
  return true;
}

}  // namespace

bool CQxModelBlockGLPrimBase::SetIndices(const uint16_t* list, uint32_t count, uint32_t material) {
  indexStream.Release();
  // The count drops to 0 first and is set again only after the copy, so a failure leaves no count
  // over a null array. The material changes only on success.
  elementCount = 0;
  if (!copyArray(indices, list, count)) return false;
  elementCount = count;
  materialIndex = material;
  legacyMaterial = nullptr;
  indexStream.Init(QX_STREAM_INDICES, indices, static_cast<int32_t>(count), 0);
  indexStream.streamFlags &= ~QX_STREAM_OWNS_DATA;
  return true;
}

bool CQxModelBlockGLRenderVerts::SetIndices(const uint16_t* list, uint32_t count, uint32_t material, int32_t half) {
  elementCount = 0;
  if (!copyArray(indices, list, count)) return false;
  elementCount = count;
  materialIndex = material;
  halfSize = half;
  return true;
}

bool CQxModelBlockGLRenderEdges::SetEdges(const uint16_t* pairs, uint32_t count) {
  elementCount = 0;
  // An edge is two indices, so 3 edges copy 6 values. The count is widened before doubling so that
  // it cannot wrap.
  if (!copyArray(edges, pairs, static_cast<size_t>(count) * 2)) return false;
  elementCount = count;
  return true;
}

bool CQxModelBlockChunkVerts::SetIndices(const uint16_t* list, uint32_t count) {
  elementCount = 0;
  if (!copyArray(vertexIndices, list, count)) return false;
  elementCount = count;
  return true;
}

bool CQxModelBlockChunk::AddBlock(CQxModelBlock* block) {
  // On false the block was not added and still belongs to the caller. On success the chunk's
  // destructor deletes it.
  if (!block || !subBlocks.Append(block)) return false;
  block->model = model;
  if (model) block->Attach(model);
  return true;
}

bool CQxModelBlockChunkTree::SetNodes(const QxModelChunkNode* list, uint16_t count) {
  // The old chunks are deleted with the old nodeCount before it is cleared, so the list must not
  // name chunks this tree already holds.
  freeNodes(nodes, nodeCount);
  nodeCount = 0;
  elementCount = 0;
  // The nodes are copied as bytes, chunk pointers included, and this is how the tree takes
  // ownership. If the copy fails, the chunks stay with the caller.
  if (!copyArray(nodes, list, count)) return false;
  nodeCount = count;
  elementCount = count;
  for (uint16_t i = 0; i < count; ++i)
    if (nodes[i].chunk) nodes[i].chunk->model = model;
  return true;
}

// ---- positions ---------------------------------------------------------------------------------

void CQxModelBlockVerts::Serialise() {
  SerialiseHead();
  CQxModel* m = model;
  if (!QxSerial.reading) {
    // Shared positions are written only when the model is flagged for them and its unique count
    // fits in this block. Otherwise every position is written as coordinates and uniqueCount
    // equals elementCount.
    const bool stored = m && (m->flags & QX_MODEL_STORED_POSITIONS) && m->uniqueVertexCount <= elementCount;
    uniqueCount = static_cast<uint16_t>(stored ? m->uniqueVertexCount : elementCount);
  }
  QxSerialU16(&uniqueCount, 1);
  if (QxSerial.reading) {
    // Only 1 byte an element is asked of the stream, not 12, because the coordinates go through
    // the compressed form and the shared positions are 16-bit indices.
    array = readArray<float>(this, elementCount, 12, 1);
    if (elementCount && !array) {
      elementCount = 0;
      return;
    }
    // This must come before the coordinates are read. With 10 unique positions in an array of 8,
    // the read would run 24 bytes past its 96.
    if (uniqueCount > elementCount) {
      refuse(this, "more unique positions than positions");
      return;
    }
  }
  uint8_t* bytes = static_cast<uint8_t*>(array);
  QxSerialCompressed(kThreeFloats, bytes, uniqueCount, 12);
  // Elements from uniqueCount on hold a 16-bit index in their first two bytes and keep the 12-byte
  // spacing of the coordinates. With 8 unique positions out of 10, the two indices lie at bytes 96
  // and 108.
  if (uniqueCount != elementCount && bytes) {
    QxSerialU16(reinterpret_cast<uint16_t*>(bytes + static_cast<size_t>(uniqueCount) * 12),
                static_cast<int>(elementCount - uniqueCount), 16, 12);
    if (QxSerial.reading) {
      if (m) m->flags |= QX_MODEL_STORED_POSITIONS;
      for (uint32_t i = uniqueCount; i < elementCount; ++i) {
        uint16_t index;
        std::memcpy(&index, bytes + static_cast<size_t>(i) * 12, 2);
        // An index must name a position stored as coordinates, so a shared position never leads to
        // another shared one.
        if (index >= uniqueCount) {
          refuse(this, "a shared position names one at or past the unique count");
          break;
        }
      }
    }
  }
  if (QxSerial.reading) {
    BuildStream(QX_STREAM_THREE_FLOATS);
    if (m) Attach(m);
  }
}

void CQxModelBlockVerts::Attach(CQxModel* m) { m->positions = static_cast<float*>(array); }

const char* CQxModelBlockVerts::Check(const CQxModel* m) const {
  // Spare positions are allowed, but each vertex of the model needs one.
  if (elementCount < m->vertexCount) return "fewer positions than the model's vertices";
  // When the block holds shared positions, block and model must agree where they begin. A block
  // with coordinates only has no such boundary and skips the test.
  if (uniqueCount != elementCount && uniqueCount != m->uniqueVertexCount)
    return "the unique positions differ from the model's unique count";
  return nullptr;
}

void CQxModelBlockVerts::ApplyScale(float factor) {
  if (array) scaleFloats(static_cast<float*>(array), static_cast<uint64_t>(elementCount) * 3, factor);
}

void CQxModelBlockVerts2D::Serialise() {
  SerialiseHead();
  if (QxSerial.reading) {
    array = readArray<int16_t>(this, elementCount, 4, 4);
    if (!array) elementCount = 0;
  }
  if (array) QxSerialS16(static_cast<int16_t*>(array), static_cast<int>(elementCount * 2));
  if (QxSerial.reading) BuildStream(QX_STREAM_TWO_SHORTS);
}

// The factor has 12 fractional bits, so 4096 leaves values as they are. With 6144 (1.5), 100
// becomes 614400 >> 12 = 150. The shift rounds down: -3 by 2048 gives -6144 >> 12 = -2.
void CQxModelBlockVerts2D::ScaleFixed(int32_t factor) {
  int16_t* v = static_cast<int16_t*>(array);
  for (uint64_t i = 0; v && i < static_cast<uint64_t>(elementCount) * 2; ++i)
    v[i] = static_cast<int16_t>((static_cast<int32_t>(v[i]) * factor) >> 12);
}

// ---- normals, tangents, bitangents -------------------------------------------------------------

namespace {

// count float triples; true when read (or written).
bool serialiseTriples(CQxModelBlockStream* block) {
  // A failed read still returns true. The caller then builds an empty stream and attaches a null
  // array, so the model's field does not keep an old address.
  if (QxSerial.reading) {
    block->array = readArray<float>(block, block->elementCount, 12, 12);
    if (!block->array) block->elementCount = 0;
  }
  if (block->array) QxSerialFloat(static_cast<float*>(block->array), static_cast<int>(block->elementCount * 3));
  return QxSerial.reading;
}

// One element for each vertex is the least. Extra elements are allowed, since drawing by vertex
// index does not reach them.
const char* coversVertices(const CQxModelBlock* block, const CQxModel* m) {
  return block->elementCount < m->vertexCount ? "fewer elements than the model's vertices" : nullptr;
}

}  // namespace

void CQxModelBlockNorms::Serialise() {
  SerialiseHead();
  if (!serialiseTriples(this)) return;
  BuildStream(QX_STREAM_THREE_FLOATS);
  if (model) Attach(model);
}
void CQxModelBlockNorms::Attach(CQxModel* m) {
  m->normals = static_cast<float*>(array);
  m->normalCount = elementCount;
}
const char* CQxModelBlockNorms::Check(const CQxModel* m) const { return coversVertices(this, m); }

void CQxModelBlockTangents::Serialise() {
  SerialiseHead();
  if (!serialiseTriples(this)) return;
  BuildStream(QX_STREAM_THREE_FLOATS);
  if (model) Attach(model);
}
void CQxModelBlockTangents::Attach(CQxModel* m) { m->tangents = static_cast<float*>(array); }
const char* CQxModelBlockTangents::Check(const CQxModel* m) const { return coversVertices(this, m); }

void CQxModelBlockBiTangents::Serialise() {
  SerialiseHead();
  if (!serialiseTriples(this)) return;
  BuildStream(QX_STREAM_THREE_FLOATS);
  if (model) Attach(model);
}
void CQxModelBlockBiTangents::Attach(CQxModel* m) { m->bitangents = static_cast<float*>(array); }
const char* CQxModelBlockBiTangents::Check(const CQxModel* m) const { return coversVertices(this, m); }

// ---- colours -----------------------------------------------------------------------------------

uint8_t CQxModelBlockCols::FormatOf() const {
  const uint8_t* c = static_cast<const uint8_t*>(array);
  // Grey needs every colour to be opaque with three equal channels, so an empty block also counts
  // as grey. Alpha is decided by the first colour that is not opaque grey: white then
  // (10,10,10,128) sets it, while (255,0,0,255) before a translucent colour leaves it clear.
  bool allGrey = true;
  bool alphaFirst = false;
  bool decided = false;
  for (uint32_t i = 0; c && i < elementCount; ++i, c += 4) {
    const bool opaque = c[3] == 255;
    const bool grey = c[0] == c[1] && c[1] == c[2];
    if (!(opaque && grey)) allGrey = false;
    if (!decided && !opaque) {
      alphaFirst = true;
      decided = true;
    }
    if (!decided && opaque && !grey) decided = true;
  }
  uint8_t format = 0;
  if (allGrey) format |= QX_COLOURS_GREY;
  if (alphaFirst) format |= QX_COLOURS_ALPHA;
  return format;
}

void CQxModelBlockCols::Serialise() {
  SerialiseHead();
  uint8_t format = QxSerial.reading ? 0 : FormatOf();
  QxSerialU8(&format, 1);
  // Grey wins when both bits are set. The short bit is ignored in files older than the version
  // that brought it in, so their colours are read as four bytes. FormatOf never sets the short
  // bit, so writing uses the grey or the four-byte form.
  const bool shorts = (format & QX_COLOURS_SHORT) && !(format & QX_COLOURS_GREY) &&
                      (!QxSerial.reading || QxSerial.fileVersion >= QX_MODEL_VERSION_SHORT_COLOURS);
  if (QxSerial.reading) {
    // The least stored size of a colour: 1 byte for grey, 2 for a packed short, whose alpha byte
    // is optional, and 4 otherwise.
    const uint32_t least = (format & QX_COLOURS_GREY) ? 1 : (shorts ? 2 : 4);
    array = readArray<uint8_t>(this, elementCount, 4, least);
    if (!array) elementCount = 0;
  }
  uint8_t* c = static_cast<uint8_t*>(array);
  if (c && (format & QX_COLOURS_GREY)) {
    for (uint32_t i = 0; i < elementCount; ++i) {
      uint8_t* colour = c + static_cast<size_t>(i) * 4;
      // Only the first channel is stored. Reading copies it to the other two and makes the colour
      // opaque, which loses nothing because FormatOf demands just that of every colour.
      QxSerialU8(colour, 1);
      if (QxSerial.reading) {
        colour[1] = colour[2] = colour[0];
        colour[3] = 255;
      }
    }
  } else if (c && shorts) {
    for (uint32_t i = 0; i < elementCount; ++i) {
      uint8_t* colour = c + static_cast<size_t>(i) * 4;
      // The first channel takes the low 5 bits, the second 6 and the third the top 5. (255,128,64)
      // packs to 31 + 1024 + 16384 = 17439 and unpacks to (248,128,64). The dropped low bits come
      // back as zeros.
      uint16_t packed = static_cast<uint16_t>((colour[0] >> 3) | ((colour[1] >> 2) << 5) | ((colour[2] >> 3) << 11));
      QxSerialU16(&packed, 1);
      if (QxSerial.reading) {
        colour[0] = static_cast<uint8_t>((packed & 0x1F) << 3);
        colour[1] = static_cast<uint8_t>(((packed >> 5) & 0x3F) << 2);
        colour[2] = static_cast<uint8_t>((packed >> 11) << 3);
        // Opaque is the default. When the format has the alpha bit, the stored byte read next
        // replaces it.
        colour[3] = 255;
      }
      if (format & QX_COLOURS_ALPHA) QxSerialU8(&colour[3], 1);
    }
  } else if (c) {
    QxSerialCompressed(kFourBytes, c, static_cast<int>(elementCount), 4);
  }
  if (!QxSerial.reading) return;
  BuildStream(QX_STREAM_FOUR_BYTES);
  if (model) Attach(model);
}
void CQxModelBlockCols::Attach(CQxModel* m) {
  m->colours = static_cast<uint8_t*>(array);
  m->colourCount = elementCount;
}
const char* CQxModelBlockCols::Check(const CQxModel* m) const { return coversVertices(this, m); }

// ---- UV sets -----------------------------------------------------------------------------------

void CQxModelBlockGLUVs::Serialise() {
  SerialiseHead();
  if (QxSerial.reading) {
    array = readArray<float>(this, elementCount, 8, 8);
    if (!array) elementCount = 0;
  }
  if (array) QxSerialFloat(static_cast<float*>(array), static_cast<int>(elementCount * 2));
  if (!QxSerial.reading) return;
  BuildStream(QX_STREAM_TWO_FLOATS);
  if (model) Attach(model);
}
void CQxModelBlockGLUVs::Attach(CQxModel* m) {
  // The class picks the set: CQxModelBlockGLUVs2 returns stage 1 and fills uvs1. Only the first
  // set gives the model its UV count.
  if (Stage() == 0) {
    m->uvs0 = static_cast<float*>(array);
    m->uvCount = elementCount;
  } else {
    m->uvs1 = static_cast<float*>(array);
  }
}
const char* CQxModelBlockGLUVs::Check(const CQxModel* m) const { return coversVertices(this, m); }

// ---- triangles ---------------------------------------------------------------------------------

CQxModelBlockGLPrimBase::~CQxModelBlockGLPrimBase() {
  // The index stream points into indices without owning them, so it is released before they are
  // freed.
  indexStream.Release();
  qxcrt::free(indices);
}

void CQxModelBlockGLPrimBase::Serialise() {
  CQxModelBlock::Serialise();
  if (QxSerial.reading) {
    indexStream.Release();
    qxcrt::free(indices);
    indices = nullptr;
    // The material stands before the indices in the record. Legacy files have a hash here,
    // resolved to a pointer at once but turned into an index only by ConvertLegacyMaterial, when
    // the model's material list is complete.
    readMaterial(this, &materialIndex, &legacyMaterial);
    indices = readArray<uint16_t>(this, elementCount, 2, 2);
    if (!indices) elementCount = 0;
  } else {
    QxSerialU32(&materialIndex, 1);
  }
  if (indices) QxSerialU16(indices, static_cast<int>(elementCount));
  if (!QxSerial.reading) return;
  indexStream.Init(QX_STREAM_INDICES, indices, static_cast<int32_t>(elementCount), 0);
  indexStream.streamFlags &= ~QX_STREAM_OWNS_DATA;
}

void CQxModelBlockGLPrimBase::ConvertLegacyMaterial() { convertMaterial(this, &materialIndex, &legacyMaterial); }

CQxGxStream* CQxModelBlockGLPrimBase::GetStream() {
  // The stream may have lost its pointer after an upload. The block's own indices are offered
  // again so that they can be sent once more.
  if (!indexStream.data && indices) indexStream.data = indices;
  return &indexStream;
}

void CQxModelBlockGLPrimBase::ReplaceWith(CQxManaged* other) {
  replaceMovingStream(this, other, &CQxModelBlockGLPrimBase::indexStream);
}

const char* CQxModelBlockGLPrimBase::Check(const CQxModel* m) const {
  return indicesFit(indices, elementCount, m->vertexCount, "an index at or past the vertex count");
}

// ---- sprites, edges, face flags, chunk vertices ------------------------------------------------

CQxModelBlockGLRenderVerts::~CQxModelBlockGLRenderVerts() { qxcrt::free(indices); }

void CQxModelBlockGLRenderVerts::Serialise() {
  CQxModelBlock::Serialise();
  if (QxSerial.reading) {
    qxcrt::free(indices);
    indices = nullptr;
    readMaterial(this, &materialIndex, &legacyMaterial);
  } else {
    QxSerialU32(&materialIndex, 1);
  }
  // The order in the record is material, half size, then indices. The half size is read even when
  // there are no indices, or whatever follows would be read from the wrong place.
  QxSerialS32(&halfSize, 1);
  if (QxSerial.reading) {
    indices = readArray<uint16_t>(this, elementCount, 2, 2);
    if (!indices) elementCount = 0;
  }
  if (indices) QxSerialU16(indices, static_cast<int>(elementCount));
}

void CQxModelBlockGLRenderVerts::ConvertLegacyMaterial() { convertMaterial(this, &materialIndex, &legacyMaterial); }

const char* CQxModelBlockGLRenderVerts::Check(const CQxModel* m) const {
  return indicesFit(indices, elementCount, m->vertexCount, "a sprite vertex at or past the vertex count");
}

CQxModelBlockGLRenderEdges::~CQxModelBlockGLRenderEdges() { qxcrt::free(edges); }

void CQxModelBlockGLRenderEdges::Serialise() {
  CQxModelBlock::Serialise();
  // Of the edge material only the four ambient colour bytes are stored. Its other fields are left
  // as they are.
  QxSerialU8(edgeMaterial.colAmbient, 4);
  if (QxSerial.reading) {
    qxcrt::free(edges);
    // An element is a pair of 16-bit indices, hence 4 bytes here and elementCount * 2 values in
    // the read and in Check.
    edges = readArray<uint16_t>(this, elementCount, 4, 4);
    if (!edges) elementCount = 0;
  }
  if (edges) QxSerialU16(edges, static_cast<int>(elementCount * 2));
}

const char* CQxModelBlockGLRenderEdges::Check(const CQxModel* m) const {
  return indicesFit(edges, elementCount * 2, m->vertexCount, "an edge end at or past the vertex count");
}

CQxModelBlockFaceFlags::~CQxModelBlockFaceFlags() { qxcrt::free(faceFlags); }

void CQxModelBlockFaceFlags::Serialise() {
  CQxModelBlock::Serialise();
  if (QxSerial.reading) {
    qxcrt::free(faceFlags);
    faceFlags = readArray<uint8_t>(this, elementCount, 1, 1);
    if (!faceFlags) elementCount = 0;
  }
  if (faceFlags) QxSerialU8(faceFlags, static_cast<int>(elementCount));
}

bool CQxModelBlockFaceFlags::MakeFlags(uint32_t n) {
  // The new flags are allocated before the old are freed, so on failure the block keeps its old
  // flags and count. n = 0 succeeds and leaves the block without flags.
  uint8_t* made = n ? static_cast<uint8_t*>(qxcrt::malloc(n)) : nullptr;
  if (n && !made) return false;
  if (made) std::memset(made, 8, n);
  qxcrt::free(faceFlags);
  faceFlags = made;
  elementCount = n;
  return true;
}

CQxModelBlockChunkVerts::~CQxModelBlockChunkVerts() { qxcrt::free(vertexIndices); }

void CQxModelBlockChunkVerts::Serialise() {
  CQxModelBlock::Serialise();
  if (QxSerial.reading) {
    qxcrt::free(vertexIndices);
    vertexIndices = readArray<uint16_t>(this, elementCount, 2, 2);
    if (!vertexIndices) elementCount = 0;
  }
  if (vertexIndices) QxSerialU16(vertexIndices, static_cast<int>(elementCount));
}

const char* CQxModelBlockChunkVerts::Check(const CQxModel* m) const {
  return indicesFit(vertexIndices, elementCount, m->vertexCount, "a chunk vertex at or past the vertex count");
}

// ---- chunks and the chunk tree -----------------------------------------------------------------

CQxModelBlockChunk::~CQxModelBlockChunk() { subBlocks.DeleteAll(); }

void CQxModelBlockChunk::Serialise() {
  CQxModelBlock::Serialise();
  QxSerialU16(&value, 1);
  QxSerialU16(&chunkId, 1);
  if (!QxSerial.reading) {
    subBlocks.Serialise();
    return;
  }
  subBlocks.DeleteAll();
  // Chunks sit in a model or a tree node and hold blocks; a file that nests chunks in chunks
  // deeper than that would only spend the stack.
  static int nesting = 0;
  // The counter is shared by all chunks and goes up only around the reading of sub-blocks, so it
  // gives the depth on the present call path. Chunks side by side do not add up.
  if (nesting >= kMaxChunkNesting) {
    readOk_ = false;
    refuse(this, "chunks nested too deeply");
    return;
  }
  ++nesting;
  readOk_ = subBlocks.Serialise();
  --nesting;
  // SubBlock casts the list's items without testing them, so the list is filtered for model blocks
  // before the loop below uses it.
  if (!QxModelKeepOnly<CQxModelBlock>(subBlocks)) readOk_ = false;
  // Each sub-block took the model that was current when it was read. One that names another model
  // would have put its data there, so the chunk fails.
  for (int32_t i = 0; i < subBlocks.Length(); ++i)
    if (SubBlock(i)->model != model) readOk_ = false;
  // The failure is kept in readOk_ as well as told to the model, because the tree asks ReadOk to
  // decide whether to read on.
  if (!readOk_) refuse(this, "a sub-block could not be read");
}

CQxModelBlock* CQxModelBlockChunk::SubBlock(int32_t i) const { return static_cast<CQxModelBlock*>(subBlocks[i]); }

void CQxModelBlockChunk::ApplyScale(float factor) {
  for (int32_t i = 0; i < subBlocks.Length(); ++i)
    if (subBlocks[i]) SubBlock(i)->ApplyScale(factor);
}

CQxModelBlockChunkTree::~CQxModelBlockChunkTree() { freeNodes(nodes, nodeCount); }

void CQxModelBlockChunkTree::Serialise() {
  CQxModelBlock::Serialise();
  if (QxSerial.reading) {
    // The old nodes are freed with the old nodeCount. Clearing it afterwards matters, since a
    // failed allocation below returns early and the count must then match the null array.
    freeNodes(nodes, nodeCount);
    nodeCount = 0;
  } else {
    elementCount = nodeCount;
  }
  uint16_t count = nodeCount;
  QxSerialU16(&count, 1);
  QxSerialU16(&chunkCount, 1);
  if (QxSerial.reading) {
    if (model) model->chunkCount = chunkCount;
    // A node takes at least its sphere, its two children and the chunk byte.
    nodes = readArray<QxModelChunkNode>(this, count, sizeof(QxModelChunkNode), 25);
    if (!nodes) return;
    // The count is set before the nodes are filled. If reading stops at a later node, the
    // destructor still deletes the chunks read so far and finds null in the rest.
    nodeCount = count;
  }
  for (uint16_t i = 0; i < nodeCount; ++i) {
    QxModelChunkNode& node = nodes[i];
    node.centre.Serialise();
    QxSerialFloat(&node.radius, 1);
    QxSerialFloat(&node.radiusSq, 1);
    QxSerialU16(node.children, 2);
    uint8_t hasChunk = node.chunk ? 1 : 0;
    QxSerialU8(&hasChunk, 1);
    if (!hasChunk) continue;
    if (QxSerial.reading) {
      node.chunk = new CQxModelBlockChunk();
      if (!node.chunk) {
        refuse(this, "out of memory");
        return;
      }
    }
    node.chunk->Serialise();
    // A failed chunk leaves the stream at an unknown place, so the remaining nodes cannot be read
    // and the loop ends here.
    if (QxSerial.reading && (!node.chunk->ReadOk() || QxSerial.limitReached)) {
      refuse(this, "a chunk could not be read");
      return;
    }
  }
}

void CQxModelBlockChunkTree::Resolve() {
  // Needed only for files that stored material hashes. It must run while that file's version is
  // still set in the serialiser and after the model's materials are read.
  if (!legacyGroup()) return;
  for (uint16_t i = 0; i < nodeCount; ++i)
    if (CQxModelBlockChunk* chunk = nodes[i].chunk)
      for (int32_t b = 0; b < chunk->SubBlockCount(); ++b)
        if (CQxModelBlock* sub = chunk->SubBlock(b)) sub->ConvertLegacyMaterial();
}

CQxModelBlock* CQxModelBlockChunkTree::SubBlock(int32_t i) const {
  // The index counts nodes, not chunks, so a node without a chunk gives null and callers must
  // expect gaps.
  return nodes && i >= 0 && i < nodeCount ? nodes[i].chunk : nullptr;
}

void CQxModelBlockChunkTree::ApplyScale(float factor) {
  // The nodes are scaled as a flat array, so each is scaled once whatever the tree's shape.
  for (uint16_t i = 0; i < nodeCount; ++i) {
    QxModelChunkNode& node = nodes[i];
    node.centre.x *= factor;
    node.centre.y *= factor;
    node.centre.z *= factor;
    node.radius *= factor;
    // The square is computed afresh, since it grows with the square of the factor: radius 2 scaled
    // by 3 is 6 and its square 36, while scaling the old square would give 12.
    node.radiusSq = node.radius * node.radius;
    if (node.chunk) node.chunk->ApplyScale(factor);
  }
}

const char* CQxModelBlockChunkTree::Check(const CQxModel*) const {
  if (nodeCount == 0) return nullptr;
  // The walk from node 0 pushes both children of every node without a chunk: each child must be
  // a node, and no node may be reached twice (a cycle would walk for ever).
  uint8_t* seen = static_cast<uint8_t*>(qxcrt::calloc(nodeCount, 1));
  // There is one slot more than there are nodes. The test of top before each push lets top reach
  // nodeCount at most, which is the last slot.
  uint16_t* stack = static_cast<uint16_t*>(qxcrt::malloc((static_cast<size_t>(nodeCount) + 1) * 2));
  const char* why = (!seen || !stack) ? "out of memory" : nullptr;
  int32_t top = 0;
  if (!why) stack[top++] = 0;
  while (!why && top > 0) {
    const uint16_t at = stack[--top];
    // This catches a node that was pushed twice before its first visit. If node 0 has children 1
    // and 1, both are pushed, the first visit marks node 1 and the second finds it marked.
    if (seen[at]) {
      why = "a node is reached twice (a cycle)";
      break;
    }
    seen[at] = 1;
    const QxModelChunkNode& node = nodes[at];
    // A node with a chunk is a leaf. Its children are not followed, so their values do not matter.
    if (node.chunk) continue;
    for (uint16_t child : node.children) {
      if (child >= nodeCount) {
        why = "a child index outside the nodes";
        break;
      }
      // A child already visited means a link back up the tree or a second parent, and both are
      // refused. Node 0 naming itself as a child fails here at once.
      if (seen[child] || top > nodeCount) {
        why = "a node is reached twice (a cycle)";
        break;
      }
      stack[top++] = child;
    }
  }
  qxcrt::free(seen);
  qxcrt::free(stack);
  return why;
}

// ---- class table -------------------------------------------------------------------------------

const QxModelClass kQxModelClasses[kQxModelClassCount] = {
#define QX_MODEL_CLASS(T) {#T, &QxFactoryCreateOf<T>, static_cast<uint32_t>(sizeof(T))}
    QX_MODEL_CLASS(CQxModel),
    QX_MODEL_CLASS(CQxModelExtPos),
    QX_MODEL_CLASS(CQxModelExtSphere),
    QX_MODEL_CLASS(CQxModelExtSelSetVert),
    QX_MODEL_CLASS(CQxModelExtSelSetEdge),
    QX_MODEL_CLASS(CQxModelExtSelSetFace),
    QX_MODEL_CLASS(CQxModelBlockVerts),
    QX_MODEL_CLASS(CQxModelBlockVerts2D),
    QX_MODEL_CLASS(CQxModelBlockNorms),
    QX_MODEL_CLASS(CQxModelBlockTangents),
    QX_MODEL_CLASS(CQxModelBlockBiTangents),
    QX_MODEL_CLASS(CQxModelBlockCols),
    QX_MODEL_CLASS(CQxModelBlockFaceFlags),
    QX_MODEL_CLASS(CQxModelBlockChunkTree),
    QX_MODEL_CLASS(CQxModelBlockChunkVerts),
    QX_MODEL_CLASS(CQxModelBlockChunk),
    QX_MODEL_CLASS(CQxModelBlockGLUVs),
    QX_MODEL_CLASS(CQxModelBlockGLUVs2),
    QX_MODEL_CLASS(CQxModelBlockGLTriList),
    QX_MODEL_CLASS(CQxModelBlockGLTriStrip),
    QX_MODEL_CLASS(CQxModelBlockGLRenderEdges),
    QX_MODEL_CLASS(CQxModelBlockGLRenderVerts),
#undef QX_MODEL_CLASS
};
