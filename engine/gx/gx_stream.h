// Vertex streams: the stream slots of the next draw with their raw and object setters, the stream
// object (an array description that may own its client data and a GL buffer), its upload into a
// buffer object and interleaving, the conversions the back end asks for (primitive lists to
// triangle lists, per-face flattening), environment-map UVs, screen rectangles and the index
// table of un-indexed draws.
//
// Strips, fans, quads and quad strips become triangle lists in the per-frame data cache. An
// un-indexed draw takes its indices from a table of "UnIndexedStreamMax" entries (2,048), grown
// once with a log line for a longer draw; a draw past 65,536 vertices is refused.
//
// Settings (group "GX", read by QxGxStart): "UploadStreams", "FreeStreamData", "UnIndexedStreamMax".
#pragma once
#include <cstdint>

#include "zyr/zyr_gl.h"

class CQxMaterial;

// Element types (format bits 0-3): the GL type minus 0x1400, and 15 for the raw bytes of an
// interleaved vertex.
constexpr uint16_t QX_STREAM_TYPE_MASK = 0xF;
constexpr uint16_t QX_STREAM_TYPE_INTERLEAVED = 15;
constexpr int QX_STREAM_COMPONENT_SHIFT = 11;
constexpr uint16_t QX_STREAM_COMPONENT_MASK = 0x3800;

// Formats the engine uses.
constexpr uint16_t QX_STREAM_TWO_SHORTS = 0x1002;
constexpr uint16_t QX_STREAM_THREE_SHORTS = 0x1802;
constexpr uint16_t QX_STREAM_TWO_FLOATS = 0x1006;
constexpr uint16_t QX_STREAM_THREE_FLOATS = 0x1806;
constexpr uint16_t QX_STREAM_FOUR_BYTES = 0x2001;
constexpr uint16_t QX_STREAM_INDICES = 0x803;
constexpr uint16_t QX_STREAM_INTERLEAVED = 0x80F;

// streamFlags. The game's world strips describe their colour streams with the wider word 0x180001;
// this field is 16 bits and the module reads no bit above 0x8, so those streams keep only
// QX_STREAM_OWNS_DATA, which is all the wider word ever left in it.
constexpr uint16_t QX_STREAM_OWNS_DATA = 0x1;
constexpr uint16_t QX_STREAM_OWNS_BUFFER = 0x2;
constexpr uint16_t QX_STREAM_BUFFER_FLOATS = 0x8;

// Position kinds.
constexpr int32_t QX_GX_KIND_WORLD = 0;
constexpr int32_t QX_GX_KIND_MODEL = 1;
constexpr int32_t QX_GX_KIND_VIEW = 2;
constexpr int32_t QX_GX_KIND_SCREEN_SHORTS = 3;
constexpr int32_t QX_GX_KIND_SCREEN_FLOATS = 5;

// Primitive types.
constexpr int32_t QX_GX_TRIANGLE_LIST = 0;
constexpr int32_t QX_GX_TRIANGLE_STRIP = 1;
constexpr int32_t QX_GX_TRIANGLE_FAN = 2;
constexpr int32_t QX_GX_QUAD_LIST = 3;
constexpr int32_t QX_GX_QUAD_STRIP = 4;
constexpr int32_t QX_GX_SPRITE = 7;

// The un-indexed index table's size when "UnIndexedStreamMax" is not given.
constexpr int32_t QX_GX_UNINDEXED_DEFAULT = 2048;

class CQxGxStream {
 public:
  uint16_t format;
  uint16_t streamFlags;
  uint16_t stride;  // 0 = tightly packed
  uint32_t bufferOffset;
  uint32_t buffer;  // a GL layer name, 0 = none
  void* data;       // client copy, or null
  int32_t count;

  // The stream owns the data from here on.
  void Init(uint16_t format, void* data, int32_t count, uint16_t stride);
  int Components() const { return (format & QX_STREAM_COMPONENT_MASK) >> QX_STREAM_COMPONENT_SHIFT; }
  int ElementType() const { return format & QX_STREAM_TYPE_MASK; }
  GLenum GetGLType() const;
  int BytesPerComponent() const;
  int64_t GetByteSize() const;
  // Calls fn(components, GL type, stride, data or buffer offset) with the buffer bound around the
  // call; a non-zero typeOverride is reported in place of the GL type.
  void BindPointer(void (*fn)(GLint, GLenum, GLsizei, const void*), GLenum typeOverride = 0) const;
  // The normal-array form: fn(GL type, stride, pointer).
  void BindPointer(void (*fn)(GLenum, GLsizei, const void*)) const;
  void BindAttribute(GLuint index, bool normalise) const;
  void DrawElements(GLenum mode, GLsizei count) const;
  // Into a GL buffer (static or dynamic), freeing the client copy afterwards when asked and
  // "FreeStreamData" is on; false when the stream stays client-side.
  bool Upload(bool isStatic, bool freeData);
  void Release();
  // Makes the stream a packed float stream over a new array it owns; false when it cannot.
  bool ConvertToFloats();
};
static_assert(sizeof(void*) != 8 || sizeof(CQxGxStream) == 32, "the stream record's layout is shared");

// The streams of one draw: the slots of the graphics state, and what a pending batch keeps.
struct QxGxStreamSet {
  int32_t positionKind;
  int32_t kindValue;
  const void* positions;
  int32_t vertexCount;
  const float* normals;
  int32_t normalCount;
  const void* tangents;
  const void* bitangents;
  const float* uvs[2];
  const uint8_t* colours;
  int32_t colourCount;  // 0 = the vertex count
  const CQxGxStream* positionObject;
  const CQxGxStream* normalObject;
  const CQxGxStream* tangentObject;
  const CQxGxStream* bitangentObject;
  const CQxGxStream* uvObjects[2];
  const CQxGxStream* colourObject;
  const CQxGxStream* indexObject;
};

// ---- raw setters ----
// The default position hook: records the kind, data and vertex count (kind 5 takes value 3) and
// clears the skin matrices.
void QxGxSetVertStream(int32_t kind, const void* positions, int32_t count, int32_t value);
void QxGxSetColStream(const void* colours, int32_t count);
void QxGxSetNormStream(const void* normals, int32_t count);
void QxGxSetTangentStream(const void* data);
void QxGxSetBiTangentStream(const void* data);
void QxGxSetUVStream(const void* uvs, int32_t stage);

// ---- object setters: a stream with a stride, a buffer offset or another format gives no data ----
void QxGxSetVertStreamObject(int32_t kind, const CQxGxStream* stream);
void QxGxSetVertStreamObject1(const CQxGxStream* stream);
void QxGxSetVertStreamObject2(const CQxGxStream* stream);
void QxGxSetNormStreamObject(const CQxGxStream* stream);
void QxGxSetTangentStreamObject(const CQxGxStream* stream);
void QxGxSetBiTangentStreamObject(const CQxGxStream* stream);
void QxGxSetUVStreamObject(const CQxGxStream* stream, int32_t stage);
void QxGxSetColStreamObject(const CQxGxStream* stream, int32_t count);
void QxGxDrawPrimsObject(int32_t type, const CQxGxStream* indices, int32_t count);

// Interleaves the sources into one static buffer owned by target; freeFlags (may be null) says per
// source whether its client copy may go. False when nothing was interleaved.
bool QxGxInterleaveStreams(CQxGxStream* target, CQxGxStream* const* sources, const bool* freeFlags, int32_t count);

// ---- conversions ----
// Turns a draw of type (0..4) into a triangle list over indices from the data cache; null indices
// mean an un-indexed draw. False (the draw unchanged) for an unknown type or when the data cache
// or the index table cannot hold it.
bool QxGxToTriangleList(int32_t* type, const uint16_t** indices, int32_t* count);
// Per-face values: one vertex per index, normals, tangents, bitangents and colours of a triangle
// from its third vertex; the draw becomes an un-indexed triangle list. False when nothing changed.
bool QxGxFlattenStreams(QxGxStreamSet& streams, int32_t* type, const uint16_t** indices, int32_t* count);
// Stage 0 UVs from the normals for a shade mode 2 or 3 material without a technique.
bool QxGxMakeEnvMapUVs();
// The un-indexed index table (0, 1, 2, ...), at least count entries long (it grows once to fit,
// with a log line); null when count cannot be indexed with 16 bits or memory ran out.
const uint16_t* QxGxUnIndexedTable(int32_t count);
int32_t QxGxUnIndexedTableSize();
// Builds the table at start and frees it at a run's end.
void QxGxBuildUnIndexedTable(int32_t count);
void QxGxFreeUnIndexedTable();

// ---- screen rectangles ----
void QxGxDrawRectScreenSpace(int16_t x, int16_t y, int16_t w, int16_t h);
void QxGxDrawRectScreenSpace(int16_t x, int16_t y, int16_t w, int16_t h, const float* uv, const float* uv2);
void QxGxDrawRectScreenSpace(int16_t x, int16_t y, int16_t w, int16_t h, const float* uv, const float* uv2,
                             const uint8_t* colours);

class CQxTexture;
// What the context shadow keeps of streams, techniques and textures, so they come back after a
// context loss; the shadow installs these (gx_context_shadow.h), and while it has not they do
// nothing.
struct QxGxShadowHooks {
  void (*addStream)(CQxGxStream* stream, bool isStatic, bool freeData);
  void (*removeStream)(CQxGxStream* stream);
  void (*addTechnique)(void* technique);
  void (*removeTechnique)(void* technique);
  void (*addTexture)(CQxTexture* texture);
  void (*removeTexture)(CQxTexture* texture);
  void (*rebind)(const void* from, void* to);  // the object now lives at another address
};
QxGxShadowHooks& QxGxShadow();
