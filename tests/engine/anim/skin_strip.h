// A skinned strip for the skinning tests: five columns of two vertices along x (x = 0, 0.5, 1,
// 1.5, 2 times the scale; y = -0.25 and 0.25 times the scale; vertex 2c and 2c + 1), then two
// shared vertices repeating the last column; normals +y. A two-bone bind skeleton (the rig's,
// the tip at x = 1) and a copy bent a quarter turn about z at the tip; one skin set over the
// unique vertices: bone 0 left of the middle, half each at it, the tip right of it.
#pragma once
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "anim/anim.h"
#include "graphics/model.h"
#include "graphics/model_blocks.h"
#include "gx/gx.h"
#include "support/anim_rig.h"

namespace skintest {

constexpr uint32_t kUnique = 10, kVertices = 12;
inline float columnX(uint32_t v) { return 0.5f * static_cast<float>((v < kUnique ? v : v - 2) / 2); }
inline float rowY(uint32_t v) { return (v % 2) ? 0.25f : -0.25f; }

// Bent at the scale 1: the tip's vertices turn round (1, 0); the middle column is half on each.
inline CQxVec3 bentPosition(uint32_t v) {
  const float x = columnX(v), y = rowY(v);
  if (x < 1) return {x, y, 0};
  if (x == 1) return {1 - y / 2, y / 2, 0};
  return {1 - y, x - 1, 0};
}
inline CQxVec3 bentNormal(uint32_t v, bool rigid) {
  const float x = columnX(v);
  if (x < 1 || (x == 1 && rigid)) return {0, 1, 0};
  if (x == 1) return {-0.5f, 0.5f, 0};
  return {-1, 0, 0};
}

// A model of the given positions (kVertices triples, kUnique unique) with the strip's normals and
// triangles (facing -z, towards a camera looking along +z), its blocks named by their classes as stored models name them.
inline CQxModel* stripModel(const float* positions, CQxMaterial* material, const char* name = "strip") {
  auto* model = new CQxModel();
  QxModelSetCurrent(nullptr);
  model->SetName(name);
  model->vertexCount = kVertices;
  model->uniqueVertexCount = kUnique;
  model->sphereRadius = 1000;
  model->sphereRadiusSq = 1000000;
  std::vector<float> n;
  for (uint32_t v = 0; v < kVertices; ++v) n.insert(n.end(), {0, 1, 0});
  auto* verts = new CQxModelBlockVerts();
  verts->SetName("CQxModelBlockVerts");
  model->AddBlock(verts);
  verts->SetData(positions, kVertices);
  auto* norms = new CQxModelBlockNorms();
  norms->SetName("CQxModelBlockNorms");
  model->AddBlock(norms);
  norms->SetData(n.data(), kVertices);
  std::vector<uint16_t> triangles;
  for (uint16_t c = 0; c < 4; ++c) {
    const uint16_t a = static_cast<uint16_t>(2 * c);
    for (int k : {0, 1, 2, 2, 1, 3}) triangles.push_back(static_cast<uint16_t>(a + k));
  }
  auto* tris = new CQxModelBlockGLTriList();
  tris->SetName("CQxModelBlockGLTriList");
  tris->SetIndices(triangles.data(), static_cast<uint32_t>(triangles.size()), 0);
  model->AddBlock(tris);
  model->materials.Append(material);
  return model;
}

struct SkinStrip {
  std::unique_ptr<AnimRig> rig;
  CQxAnimSkel* bent = nullptr;
  CQxModel* model = nullptr;
  CQxAnimSkin* skin = nullptr;
  CQxMaterial* material = nullptr;  // white, unlit

  // The tip is bone `highBone` of the skin's set (the bind skeleton has it at index 1 unless a
  // test swaps the skeletons).
  explicit SkinStrip(bool offsets, float scale = 1.0f, uint8_t highBone = 1) {
    rig = std::make_unique<AnimRig>(2, "bind");
    rig->skeleton->ApplyScale(scale);
    rig->skeleton->MakeBindRecords();
    bent = rig->skeleton->Copy();
    bent->Bone(1)->rotation = AnimRig::AboutZ(3.14159265358979f / 2);
    bent->ComputeMatrices();
    std::vector<float> p;
    for (uint32_t v = 0; v < kVertices; ++v) p.insert(p.end(), {scale * columnX(v), scale * rowY(v), 0});
    material = new CQxMaterial();
    material->SetName("stripwhite");
    material->flags = 0;
    for (uint8_t* c : {material->colAmbient, material->colDiffuse, material->colEmissive}) std::memset(c, 255, 4);
    model = stripModel(p.data(), material);

    skin = new CQxAnimSkin();
    skin->SetName("stripskin");
    skin->flags = offsets ? QX_SKIN_OFFSETS : 0;
    skin->model = model;
    skin->bindSkeleton = rig->skeleton;
    auto* set = new CQxAnimSkinSet();
    set->Allocate(kUnique, 2, offsets);
    set->boneIndices[0] = 0;
    set->boneIndices[1] = highBone;
    for (uint32_t i = 0; i < kUnique; ++i) {
      const float x = columnX(i);
      const float tip = x < 1 ? 0.0f : (x == 1 ? 0.5f : 1.0f);
      set->vertexEntries[i] = static_cast<uint16_t>(i | ((tip == 1.0f ? 1u : 0u) << 14));
      set->weights[2 * i] = 1 - tip;
      set->weights[2 * i + 1] = tip;
      if (offsets) {
        set->offsets[2 * i] = {scale * x, scale * rowY(i), 0};
        set->offsets[2 * i + 1] = {scale * (x - 1), scale * rowY(i), 0};
      }
    }
    skin->sets.Append(set);
    skin->Attach();
  }
  ~SkinStrip() {
    QxAnimContext* ctx = QxAnimGetContext();
    ctx->skin = nullptr;
    ctx->skeleton = nullptr;
    delete skin;
    delete model;
    delete bent;
    // The graphics module may still name the material as its current one.
    if (QxGxStatePtr) QxGxSetMaterial(nullptr);
    delete material;
  }
  SkinStrip(const SkinStrip&) = delete;
  SkinStrip& operator=(const SkinStrip&) = delete;

  // Draws the model bent: the context names the bent skeleton and the skin for the draw only.
  void Draw(int32_t drawFlags = 0) {
    QxAnimContext* ctx = QxAnimGetContext();
    ctx->skeleton = bent;
    ctx->skin = skin;
    model->Render(false, drawFlags);
    ctx->skeleton = nullptr;
    ctx->skin = nullptr;
  }
};

}  // namespace skintest
