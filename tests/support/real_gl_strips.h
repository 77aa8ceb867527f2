// What the real-GL drawing tests of the world's objects share: one skinned strip stands in for
// every follower body and model the passes ask for (models 9 and 27, skins 5 and 23), a flat
// colour for a material, and a placement at a point of the land.
#pragma once
#include <cstdint>

#include "engine/anim/skin_strip.h"
#include "render/object_render.h"

namespace stripscene {

// The strip the source hands out; the test sets it while the strip lives.
inline skintest::SkinStrip* g_body = nullptr;

inline CQxResource* bodyModel(int32_t model, ShaderTechniqueRef*, CQxTexture*) {
  return model == 9 || model == 27 ? g_body->model : nullptr;
}
inline CQxResource* bodySkin(int32_t skin) { return skin == 5 || skin == 23 ? g_body->skin : nullptr; }
inline CQxResource* none(int32_t) { return nullptr; }
inline void noPack(TintPack*, const char*) {}
inline CQxTexture* noTexture(int32_t, int32_t, int32_t, const uint32_t* const*, const uint32_t*, uint32_t) {
  return nullptr;
}
inline constexpr ObjectResourceSource kStripSource{bodyModel, bodySkin, none, none, noPack, noTexture};

inline void colour(CQxMaterial* material, uint8_t r, uint8_t g, uint8_t b) {
  for (uint8_t* c : {material->colAmbient, material->colDiffuse, material->colEmissive}) {
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = 255;
  }
}

inline CQxMat at(float x, float y) { return CQxMat{{1, 0, 0, 0, 1, 0, 0, 0, 1}, x, y, 0}; }

}  // namespace stripscene
