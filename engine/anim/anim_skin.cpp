// Skinning: a skin's attachment to its model (override callbacks, the inserted normal
// transformer, the shared-vertex table and the GPU weight and index streams), CPU skinning of
// positions and normals in bind and offset form, and the GPU matrix palette.
//
// Shared vertices: a model's positions after the unique ones repeat unique positions. On the
// fixed-function back end they stay in stored form (each slot holds the index of the position it
// repeats); on the programmable one the model expands them before upload, so the stored indices
// are gone by draw time. Attach therefore stores the positions once, keeps the index of every
// shared vertex in the skin's own table and expands them again: every skinning path (CPU bind and
// offset skinning on either back end, the GPU weight and index streams) computes the unique
// vertices and gives each shared vertex the result, weights and indices of the vertex its stored
// index names, whatever form the model's positions are in when it draws.
#include <cstring>

#include "anim/anim.h"
#include "graphics/model_blocks.h"
#include "gx/gx.h"
#include "gx/gx_program.h"
#include "qxcrt/qxcrt.h"
#include "util/hash.h"

namespace {

constexpr uint16_t kFourFloats = 0x2006;
constexpr int kGpuBones = QX_GX_MAX_SKIN_MATRICES;
constexpr int kWeightsPerVertex = 4;

bool programmable() { return QxGxStatePtr && QxGx().glApi == 2; }

CQxMat transposedRotation(const CQxMat& m) {
  CQxMat r;
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row) r.m[c * 3 + row] = m.m[row * 3 + c];
  r.tx = m.tx;
  r.ty = m.ty;
  r.tz = m.tz;
  return r;
}

// Current bone i after the inverse of bind bone i: R = the bind record's transposed rotation
// followed by the current rotation, t = current translation - R (bind translation). A bone the
// bind skeleton lacks has the identity record; one the current skeleton lacks stays in its bind
// pose.
CQxMat skinMatrix(const CQxAnimSkel* current, const CQxAnimSkel* bind, uint32_t i) {
  CQxMat record = QxGeomMatIdentity;
  const CQxAnimBone* b = bind ? bind->Bone(static_cast<int32_t>(i)) : nullptr;
  if (b) record = bind->bindRecords ? bind->bindRecords[i] : transposedRotation(b->matrix);
  const CQxAnimBone* c = current ? current->Bone(static_cast<int32_t>(i)) : nullptr;
  const CQxMat& moved = c ? c->matrix : (b ? b->matrix : QxGeomMatIdentity);
  CQxMat rotation = record;
  rotation.tx = rotation.ty = rotation.tz = 0;
  CQxMat r = QxAnimMatMul(moved, rotation);
  CQxMat turn = r;
  turn.tx = turn.ty = turn.tz = 0;
  const CQxVec3 shift = QxAnimMatApply(turn, {record.tx, record.ty, record.tz});
  r.tx -= shift.x;
  r.ty -= shift.y;
  r.tz -= shift.z;
  return r;
}

// The bone matrices a skin's sets name, computed once a draw: per skeleton bone index.
struct BoneMatrices {
  CQxMat skin[QX_ANIM_MAX_BONES];    // current after inverse bind
  const CQxMat* moved[QX_ANIM_MAX_BONES];  // the current bone's own matrix (offset form)
};

void fillMatrices(BoneMatrices& m, const CQxAnimSkel* current, const CQxAnimSkel* bind, uint32_t bones) {
  for (uint32_t i = 0; i < bones && i < QX_ANIM_MAX_BONES; ++i) {
    m.skin[i] = skinMatrix(current, bind, i);
    const CQxAnimBone* c = current ? current->Bone(static_cast<int32_t>(i)) : nullptr;
    const CQxAnimBone* b = bind ? bind->Bone(static_cast<int32_t>(i)) : nullptr;
    m.moved[i] = c ? &c->matrix : (b ? &b->matrix : &QxGeomMatIdentity);
  }
}

CQxVec3 rotateOnly(const CQxMat& m, const CQxVec3& v) {
  return {v.x * m.m[0] + v.y * m.m[3] + v.z * m.m[6], v.x * m.m[1] + v.y * m.m[4] + v.z * m.m[7],
          v.x * m.m[2] + v.y * m.m[5] + v.z * m.m[8]};
}

// The vertex whose data vertex v takes.
uint32_t sourceOf(const CQxAnimSkin* skin, uint32_t v) {
  const uint16_t* table = skin->SourceVertices();
  return table ? table[v] : v;
}

void copyShared(const CQxAnimSkin* skin, uint32_t vertices, float* out, uint32_t floats) {
  for (uint32_t v = 0; v < vertices; ++v) {
    const uint32_t s = sourceOf(skin, v);
    if (s != v) std::memcpy(out + static_cast<size_t>(v) * floats, out + static_cast<size_t>(s) * floats, floats * 4);
  }
}

// Fills out (vertexCount triples) with the input at every unique vertex, then calls f(set,
// entry, vertex) for every set entry of a unique vertex, then copies the shared ones.
template <typename F>
void skinVertices(const CQxAnimSkin* skin, const float* in, float* out, F&& f) {
  const uint32_t vertices = skin->model->vertexCount;
  for (uint32_t v = 0; v < vertices; ++v) {
    const uint32_t s = sourceOf(skin, v);
    if (s == v) std::memcpy(out + static_cast<size_t>(v) * 3, in + static_cast<size_t>(v) * 3, 12);
  }
  for (int32_t k = 0; k < skin->SetCount(); ++k) {
    const CQxAnimSkinSet* set = skin->Set(k);
    for (uint32_t i = 0; i < set->vertexCount; ++i) {
      const uint32_t v = CQxAnimSkinSet::VertexOf(set->vertexEntries[i]);
      if (v >= vertices || sourceOf(skin, v) != v) continue;
      f(*set, i, v);
    }
  }
  copyShared(skin, vertices, out, 3);
}

CQxVec3 at(const float* p, uint32_t v) { return {p[v * 3], p[v * 3 + 1], p[v * 3 + 2]}; }
void put(float* p, uint32_t v, const CQxVec3& value) {
  p[v * 3] = value.x;
  p[v * 3 + 1] = value.y;
  p[v * 3 + 2] = value.z;
}

// The palette goes to the GPU only when every bone a set names fits the shaders' array; the
// rest is skinned on the CPU, logged once per skin.
bool fitsPalette(CQxAnimSkin* skin) {
  if (skin->BonesNeeded() <= static_cast<uint32_t>(kGpuBones)) return true;
  if (!skin->cpuFallbackReported) {
    skin->cpuFallbackReported = true;
    qxcrt::printf("Skin %08x: %u bones do not fit the %d-matrix palette; it is skinned on the CPU\n", skin->m_nameHash,
                  skin->BonesNeeded(), kGpuBones);
  }
  return false;
}

// CPU skinning into the data cache and on to the position hook of its kind; false when there is
// nothing to skin or no room (the draw then goes without skinning).
bool drawCpuSkinned(CQxModel* model, CQxAnimSkin* skin, const CQxAnimSkel* current, bool offsetForm, int32_t kind) {
  if (!model->positions || !skin->model) return false;
  const uint32_t vertices = skin->model->vertexCount;
  float* out = static_cast<float*>(QxGxDataCacheAlloc(static_cast<size_t>(vertices) * 12));
  if (!out || !QxAnimSkinPositions(skin, current, model->positions, offsetForm, out)) return false;
  QxGxState& s = QxGx();
  if (kind == QX_GX_KIND_VIEW) {
    for (uint32_t v = 0; v < vertices; ++v) put(out, v, QxAnimMatApply(s.modelViewMatrix, at(out, v)));
    s.backEndVector[0] = s.backEndVector[1] = s.backEndVector[2] = 0.0f;
  }
  s.hooks.setPositions[kind](kind, out, static_cast<int32_t>(vertices), 0);
  return true;
}

// Without a skin and skeleton named in the context the block draws as it stands.
bool skinTarget(CQxAnimSkin** skin, CQxAnimSkel** current) {
  const QxAnimContext* ctx = QxAnimGetContext();
  *skin = ctx->skin;
  *current = ctx->skeleton;
  return QxGxStatePtr && *skin && *current && (*skin)->model;
}

}  // namespace

// ---- CPU skinning ------------------------------------------------------------------------------

bool QxAnimSkinPositions(const CQxAnimSkin* skin, const CQxAnimSkel* current, const float* positions, bool offsetForm,
                         float* out) {
  if (!skin || !skin->model || !positions || !out) return false;
  static BoneMatrices m;
  fillMatrices(m, current, skin->bindSkeleton, skin->BonesNeeded());
  skinVertices(skin, positions, out, [&](const CQxAnimSkinSet& set, uint32_t i, uint32_t v) {
    const CQxVec3 p = at(positions, v);
    CQxVec3 sum{0, 0, 0};
    for (uint32_t j = 0; j < set.boneCount; ++j) {
      const size_t e = j + static_cast<size_t>(set.boneCount) * i;
      const float w = set.weights[e];
      if (w == 0) continue;
      const uint8_t bone = set.boneIndices[j];
      const CQxVec3 q = offsetForm && set.hasOffsets ? QxAnimMatApply(*m.moved[bone], set.offsets[e])
                                                     : QxAnimMatApply(m.skin[bone], p);
      sum = {sum.x + w * q.x, sum.y + w * q.y, sum.z + w * q.z};
    }
    put(out, v, sum);
  });
  return true;
}

bool QxAnimSkinNormals(const CQxAnimSkin* skin, const CQxAnimSkel* current, const float* normals, bool rigid,
                       float* out) {
  if (!skin || !skin->model || !normals || !out) return false;
  static BoneMatrices m;
  fillMatrices(m, current, skin->bindSkeleton, skin->BonesNeeded());
  skinVertices(skin, normals, out, [&](const CQxAnimSkinSet& set, uint32_t i, uint32_t v) {
    const CQxVec3 n = at(normals, v);
    if (rigid) {
      const uint8_t bone = set.boneIndices[CQxAnimSkinSet::NormalBoneOf(set.vertexEntries[i])];
      put(out, v, rotateOnly(m.skin[bone], n));
      return;
    }
    CQxVec3 sum{0, 0, 0};
    for (uint32_t j = 0; j < set.boneCount; ++j) {
      const float w = set.weights[j + static_cast<size_t>(set.boneCount) * i];
      const CQxVec3 q = rotateOnly(m.skin[set.boneIndices[j]], n);
      sum = {sum.x + w * q.x, sum.y + w * q.y, sum.z + w * q.z};
    }
    put(out, v, sum);
  });
  return true;
}

void QxAnimSkinPalette(const CQxAnimSkel* current, const CQxAnimSkel* bind, uint32_t count, float* out) {
  for (uint32_t i = 0; i < count; ++i) {
    const CQxMat r = skinMatrix(current, bind, i);
    float* p = out + static_cast<size_t>(i) * 16;
    // The shaders multiply the row vector by the matrix: stored column k gives output k, so it
    // holds the rotation's k-th row with the k-th translation.
    const float t[3] = {r.tx, r.ty, r.tz};
    for (int k = 0; k < 3; ++k) {
      p[k * 4] = r.m[k];
      p[k * 4 + 1] = r.m[3 + k];
      p[k * 4 + 2] = r.m[6 + k];
      p[k * 4 + 3] = t[k];
    }
    p[12] = p[13] = p[14] = 0;
    p[15] = 1;
  }
}

// ---- entry points ------------------------------------------------------------------------------

int32_t QxAnimBindSkinning(CQxModel* model, CQxModelBlock* block, int32_t drawFlags) {
  CQxAnimSkin* skin;
  CQxAnimSkel* current;
  if (!skinTarget(&skin, &current) || !drawCpuSkinned(model, skin, current, false, QX_GX_KIND_VIEW))
    block->Render(model, drawFlags);
  return 0;
}

int32_t QxAnimOffsetSkinning(CQxModel* model, CQxModelBlock* block, int32_t drawFlags) {
  CQxAnimSkin* skin;
  CQxAnimSkel* current;
  if (!skinTarget(&skin, &current)) {
    block->Render(model, drawFlags);
    return 0;
  }
  if (programmable() && fitsPalette(skin)) {
    block->Render(model, drawFlags);
    const uint32_t bones = static_cast<uint32_t>(current->BoneCount());
    uint32_t count = bones > skin->BonesNeeded() ? bones : skin->BonesNeeded();
    if (count > static_cast<uint32_t>(kGpuBones)) count = kGpuBones;
    float* palette = static_cast<float*>(QxGxDataCacheAlloc(static_cast<size_t>(count) * 64));
    if (!palette) return 0;
    QxAnimSkinPalette(current, skin->bindSkeleton, count, palette);
    QxGxState& s = QxGx();
    s.skinMatrixCount = static_cast<uint16_t>(count);
    s.skinMatrices = palette;
    QxGxSetSkinStreams(&skin->weightStream, &skin->indexStream);
    return 0;
  }
  if (!drawCpuSkinned(model, skin, current, true, QX_GX_KIND_MODEL)) block->Render(model, drawFlags);
  return 0;
}

int32_t QxAnimNormalTransformer(CQxModel* model, CQxModelBlock*, int32_t drawFlags) {
  CQxAnimSkin* skin;
  CQxAnimSkel* current;
  if (!skinTarget(&skin, &current)) return 0;
  QxGxState& s = QxGx();
  if (!s.streams.normals && !s.streams.normalObject) return 0;
  if (!(s.flags & (QX_GX_LIGHT_DIFFUSE | QX_GX_LIGHT_SPECULAR))) return 0;
  const bool rigid = (drawFlags & QX_ANIM_DRAW_RIGID_NORMALS) != 0;
  if (!rigid && !(drawFlags & QX_ANIM_DRAW_WEIGHTED_NORMALS)) return 0;
  // The palette draw skins the normals in the shader, with the positions.
  if (programmable() && skin->BonesNeeded() <= static_cast<uint32_t>(kGpuBones) && (skin->flags & QX_SKIN_OFFSETS)) {
    s.flags |= QX_GX_SKINNED_NORMALS;
    if (rigid) s.flags |= QX_GX_MAJOR_BONE_NORMALS;
    return 0;
  }
  const uint32_t vertices = skin->model->vertexCount;
  if (!model->normals || model->normalCount != model->vertexCount || model->vertexCount != vertices) return 0;
  float* out = static_cast<float*>(QxGxDataCacheAlloc(static_cast<size_t>(vertices) * 12));
  if (!out || !QxAnimSkinNormals(skin, current, model->normals, rigid, out)) return 0;
  QxGxSetNormStream(out, static_cast<int32_t>(vertices));
  return 0;
}

// ---- attachment --------------------------------------------------------------------------------

bool CQxAnimSkin::BuildSources() {
  qxcrt::free(sourceVertex);
  sourceVertex = nullptr;
  sourceCount = 0;
  const uint32_t n = model->vertexCount;
  const uint32_t unique = model->uniqueVertexCount;
  if (n == 0 || n > 0x10000) return n == 0;
  sourceVertex = static_cast<uint16_t*>(qxcrt::malloc(static_cast<size_t>(n) * 2));
  if (!sourceVertex) return false;
  sourceCount = n;
  for (uint32_t v = 0; v < n; ++v) sourceVertex[v] = static_cast<uint16_t>(v);
  if (unique >= n || !model->positions) return true;
  const bool wasStored = model->NeedsExpansion();
  if (!wasStored && !model->StorePositions()) return true;  // no shared slot repeats: all unique
  const uint8_t* p = reinterpret_cast<const uint8_t*>(model->positions);
  for (uint32_t v = unique; v < n; ++v) {
    uint16_t index;
    std::memcpy(&index, p + static_cast<size_t>(v) * 12, 2);
    if (index < unique) sourceVertex[v] = index;
  }
  if (!wasStored) model->ExpandPositions();
  return true;
}

bool CQxAnimSkin::BuildStreams() {
  const uint32_t n = model->vertexCount;
  float* weightData = static_cast<float*>(qxcrt::calloc(static_cast<size_t>(n) + 1, 16));
  uint8_t* indexData = static_cast<uint8_t*>(qxcrt::calloc(static_cast<size_t>(n) + 1, 4));
  if (!weightData || !indexData) {
    qxcrt::free(weightData);
    qxcrt::free(indexData);
    return false;
  }
  for (int32_t k = 0; k < SetCount(); ++k) {
    const CQxAnimSkinSet* set = Set(k);
    for (uint32_t i = 0; i < set->vertexCount; ++i) {
      const uint32_t v = CQxAnimSkinSet::VertexOf(set->vertexEntries[i]);
      if (v >= n) continue;
      // A set of more than four bones gives its first four.
      for (uint32_t j = 0; j < kWeightsPerVertex && j < set->boneCount; ++j) {
        indexData[v * 4 + j] = set->boneIndices[j];
        weightData[v * 4 + j] = set->weights[j + static_cast<size_t>(set->boneCount) * i];
      }
    }
  }
  for (uint32_t v = 0; sourceVertex && v < n; ++v) {
    const uint32_t s = sourceVertex[v];
    if (s == v) continue;
    std::memcpy(weightData + static_cast<size_t>(v) * 4, weightData + static_cast<size_t>(s) * 4, 16);
    std::memcpy(indexData + static_cast<size_t>(v) * 4, indexData + static_cast<size_t>(s) * 4, 4);
  }
  weightStream.Release();
  indexStream.Release();
  weightStream.Init(kFourFloats, weightData, static_cast<int32_t>(n), 0);
  indexStream.Init(QX_STREAM_FOUR_BYTES, indexData, static_cast<int32_t>(n), 0);
  weightStream.Upload(true, true);
  indexStream.Upload(true, true);
  return true;
}

void CQxAnimSkin::Attach() {
  bonesNeeded = 0;
  for (int32_t k = 0; k < SetCount(); ++k) {
    const CQxAnimSkinSet* set = Set(k);
    for (uint32_t j = 0; j < set->boneCount; ++j)
      if (set->boneIndices[j] + 1u > bonesNeeded) bonesNeeded = set->boneIndices[j] + 1u;
  }
  if (!model) return;
  const uint32_t vertsHash = QxStringHash("CQxModelBlockVerts");
  const uint32_t normalHashes[3] = {QxStringHash("CQxModelBlockNorms"), QxStringHash("CQxModelBlockTangents"),
                                    QxStringHash("CQxModelBlockBiTangents")};
  const uint32_t transformerHash = QxStringHash("QxAnimNormTransformer");
  int32_t last = -1;
  bool hasTransformer = false;
  for (int32_t i = 0; i < model->blocks.Length(); ++i) {
    auto* block = static_cast<CQxModelBlock*>(model->blocks[i]);
    if (!block) continue;
    if (block->m_nameHash == vertsHash) {
      block->overrideRender = (flags & QX_SKIN_OFFSETS) ? QxAnimOffsetSkinning : QxAnimBindSkinning;
      model->flags |= QX_MODEL_DYNAMIC_POSITIONS;
    }
    for (uint32_t h : normalHashes)
      if (block->m_nameHash == h) last = i;
    if (block->m_nameHash == transformerHash) hasTransformer = true;
  }
  if (last > 0 && !hasTransformer) {
    auto* transformer = new CQxModelBlock();
    if (transformer) {
      transformer->SetName("QxAnimNormTransformer");
      transformer->model = model;
      transformer->overrideRender = QxAnimNormalTransformer;
      if (!model->blocks.InsertAt(transformer, last + 1)) delete transformer;
    }
  }
  if (!BuildSources()) qxcrt::printf("Skin %08x: out of memory for its shared vertices\n", m_nameHash);
  if (programmable() && !BuildStreams()) qxcrt::printf("Skin %08x: out of memory for its GPU streams\n", m_nameHash);
}
