// Recording a draw request as a pending batch: the current state snapshotted into the data cache
// and filed into its draw list.
#include <cstring>

#include "graphics/material.h"
#include "gx/gx_backend.h"
#include "gx/gx_shader.h"

namespace {

// Turns the module's current drawing state into a self-contained batch record. A request enters
// with the caller's indices or the index object left in the shared state. Kinds that GL has no
// mode for are rewritten first, and sprites leave for their own expansion. Only then is a record
// taken from the data cache, filled from the state and handed to QxGxFileBatch. An early return on
// the way files no batch for that request.
void identityWith(CQxMat& m, float x, float y, float z) {
  std::memset(&m, 0, sizeof m);
  m.m[0] = m.m[4] = m.m[8] = 1.0f;
  m.tx = x;
  m.ty = y;
  m.tz = z;
}

// One stream field: the object when the slot holds one, else the raw array.
const void* pick(const CQxGxStream* object, const void* raw, uint32_t bit, uint32_t& bits) {
  // The object wins over a raw array. Both travel in the same untyped pointer, so the bit is what
  // tells them apart later.
  if (object) {
    bits |= bit;
    return object;
  }
  return raw;
}

// An environment-mapped material draws its second stage with coordinates made from the normals;
// the caller's own stage 0 coordinates stay in place.
const float* environmentUVs() {
  // QxGxMakeEnvMapUVs leaves its result in the stage 0 slot, so both stage 0 fields are saved
  // first and put back once the generated pointer is taken.
  QxGxStreamSet& st = QxGx().streams;
  const float* uv0 = st.uvs[0];
  const CQxGxStream* uv0Object = st.uvObjects[0];
  if (!QxGxMakeEnvMapUVs()) return nullptr;
  const float* generated = st.uvs[0];
  st.uvs[0] = uv0;
  st.uvObjects[0] = uv0Object;
  return generated;
}

}  // namespace

void QxGxRecordPrims(int32_t type, const void* indices, int32_t count) {
  QxGxState& s = QxGx();
  // An index object belongs to the one draw it was given with.
  const CQxGxStream* indexObject = indices ? nullptr : s.streams.indexObject;
  // Cleared even when raw indices were given, so an object passed over here is not picked up by a
  // later draw.
  s.streams.indexObject = nullptr;
  QxGxDrawPrims(type, indexObject, static_cast<const uint16_t*>(indices), count);
}

void QxGxDrawPrims(int32_t type, const CQxGxStream* indexObject, const uint16_t* raw, int32_t count) {
  QxGxState& s = QxGx();
  if (count == 0 && indexObject) count = indexObject->count;
  if (count < 0 || type < 0 || type > QX_GX_POLYGON_LIST) return;  // no such primitive
  if (!raw && (type == QX_GX_QUAD_LIST || type == QX_GX_SPRITE || type == QX_GX_POLYGON_LIST)) {
    // The rewrites read the indices: an index object only in a GL buffer cannot be read back.
    if (indexObject && indexObject->buffer) {
      qxcrt::printf("Gx: primitives of type %d cannot be rewritten from indices held only by GL; not drawn\n", type);
      return;
    }
    raw = QxGxUnIndexedTable(count);
    // Without a table there is nothing to rewrite, so the draw is dropped.
    if (!raw) return;
    indexObject = nullptr;
  }
  if (type == QX_GX_SPRITE) {
    QxGxExpandSprites(raw, count);
    return;
  }
  // Tests the current material only; the default material stands in below when none is set.
  if (s.currentMaterial && s.currentMaterial->IsHidden()) return;
  const QxGxStreamSet& st = s.streams;
  CQxMaterial* m = s.currentMaterial ? s.currentMaterial : s.defaultMaterial;
  const uint8_t* halfAlpha = QxGxPrepareColours(m);
  const float* generatedUVs = environmentUVs();
  switch (type) {
    case QX_GX_QUAD_LIST:
      // The count changes along with the indices: 8 become 12, and 10 also give 12 because the
      // last two make no whole quad.
      if (!QxGxRewriteQuads(&raw, &count)) return;
      type = QX_GX_TRIANGLE_LIST;
      break;
    // A strip already lists its vertices in triangle strip order, so indices and count stay as
    // they are.
    case QX_GX_QUAD_STRIP: type = QX_GX_TRIANGLE_STRIP; break;
    case QX_GX_POLYGON_LIST:
      // The type is passed by address because the outcome decides between a fan and a triangle
      // list.
      if (!QxGxRewritePolygons(&type, &raw, &count)) return;
      break;
    default: break;
  }
  // Taken after the rewrites, so a failed rewrite leaves no half-filled record; a null here drops
  // the draw.
  auto* b = static_cast<QxGxPrimBatch*>(QxGxDataCacheAlloc(sizeof(QxGxPrimBatch)));
  if (!b) return;
  std::memset(static_cast<void*>(b), 0, sizeof *b);
  b->material = m;
  b->primKind = st.positionKind;
  const bool screen = b->primKind == QX_GX_KIND_SCREEN_SHORTS || b->primKind == QX_GX_KIND_SCREEN_FLOATS;
  // The orthographic bit counts among the projection inputs; without it, screen batches recorded
  // under either setting compare alike.
  b->stateFlags = screen ? (s.flags & ~QX_GX_ORTHOGRAPHIC) : s.flags;
  b->subPixel = screen ? static_cast<uint16_t>(st.kindValue) : 0;
  // World positions need only the view, model positions the combined matrix; the other kinds get a
  // pure translation.
  switch (b->primKind) {
    case QX_GX_KIND_WORLD: b->modelView = s.viewSpaceMatrix; break;
    case QX_GX_KIND_MODEL: b->modelView = s.modelViewMatrix; break;
    case QX_GX_KIND_SCREEN_SHORTS:
    case QX_GX_KIND_SCREEN_FLOATS: identityWith(b->modelView, s.screenOffset[0], s.screenOffset[1], 0); break;
    default: identityWith(b->modelView, s.backEndVector[0], s.backEndVector[1], s.backEndVector[2]); break;
  }
  b->modelMatrix = s.modelMatrix;
  b->viewMatrix = s.viewMatrix;
  b->vertexCount = st.vertexCount;
  b->matEmissive = s.emissiveColour;
  b->matAmbient = s.ambientColour;
  b->matDiffuse = s.diffuseColour;
  b->lightAmbient = s.lightAmbient;
  b->lightDiffuse = s.lightDiffuse;
  b->lightSpecular = s.lightSpecular;
  std::memcpy(b->lightDirection, s.lightDirection, sizeof b->lightDirection);
  std::memcpy(b->uvOffset, s.uvRecords, sizeof b->uvOffset);
  b->skinMatrixCount = s.skinMatrixCount;
  b->skinMatrices = s.skinMatrices;
  b->skinStreams[0] = s.skinStreams[0];
  b->skinStreams[1] = s.skinStreams[1];
  b->primType = type;
  b->indexCount = count;
  b->depthOffset = s.depthOffsetCurrent;
  b->depth = s.depthValue;
  b->clipX = static_cast<uint16_t>(s.clipX);
  b->clipY = static_cast<uint16_t>(s.clipY);
  b->clipW = static_cast<uint16_t>(s.clipW);
  b->clipH = static_cast<uint16_t>(s.clipH);
  // Both the material and its shader may be missing, and then the batch has no instances.
  b->instances = m && m->shader ? m->shader->RecordInstances() : nullptr;
  uint32_t bits = 0;
  // Streams are recorded as pointers, not copied, so raw arrays must stay intact until the batch
  // is drawn.
  b->positions = pick(st.positionObject, st.positions, QX_GX_BATCH_POSITIONS_OBJECT, bits);
  b->normals = pick(st.normalObject, st.normals, QX_GX_BATCH_NORMALS_OBJECT, bits);
  b->tangents = pick(st.tangentObject, st.tangents, QX_GX_BATCH_TANGENTS_OBJECT, bits);
  b->bitangents = pick(st.bitangentObject, st.bitangents, QX_GX_BATCH_BITANGENTS_OBJECT, bits);
  // The half-alpha copy is a raw array, so the object bit must stay clear even when the colour
  // slot holds an object.
  b->colours = halfAlpha ? halfAlpha : pick(st.colourObject, st.colours, QX_GX_BATCH_COLOURS_OBJECT, bits);
  b->uvStreams[0] = pick(st.uvObjects[0], st.uvs[0], QX_GX_BATCH_UV0_OBJECT, bits);
  b->uvStreams[1] = generatedUVs ? generatedUVs : pick(st.uvObjects[1], st.uvs[1], QX_GX_BATCH_UV1_OBJECT, bits);
  // Uses the locals, since the rewrites may have replaced the caller's indices.
  b->indices = pick(indexObject, raw, QX_GX_BATCH_INDICES_OBJECT, bits);
  b->streamBits = bits;
  s.dirty = 1;
  QxGxFileBatch(b);
}
