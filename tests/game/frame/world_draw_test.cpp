// World-space drawing and colours on the recording fakes: colour arithmetic, layer composition,
// the effect shape table, screen quads of sprites and lines through the quad batch, and the ring
// and strips handed to the graphics module.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/game_main.h"
#include "frame/frame_state.h"
#include "frame/quad_batch.h"
#include "frame/world_draw.h"
#include "graphics/material.h"
#include "gx/gx.h"
#include "graphics/texture.h"
#include "support/test_world.h"

namespace {

constexpr float kWidth = 1280;
constexpr float kHeight = 720;

uint32_t texel(const CQxTexture* texture, int x, int y) {
  uint32_t value;
  const auto* texels = static_cast<const uint8_t*>(texture->image.GetTexels());
  std::memcpy(&value, texels + static_cast<size_t>(y) * texture->image.GetPitch() + x * 4, 4);
  return value;
}

class WorldDraw : public testsupport::GameTest {
 protected:
  void SetUp() override {
    gFrame.ScreenWidth = kWidth;
    gFrame.ScreenHeight = kHeight;
    CreateWhiteTexture();
    ResetQuadBatch();
  }
  void TearDown() override {
    delete gFrame.WhiteTexture;
    gFrame.WhiteTexture = nullptr;
  }
  // A quad vertex back in pixels.
  static std::pair<float, float> pixels(const QuadVertex& v) {
    return {(v.x + 1) * kWidth / 2, (v.y + 1) * kWidth / 2 - (kWidth - kHeight) / 2};
  }
};

TEST_F(WorldDraw, ColourArithmetic) {
  const uint32_t a = 0x10203040u, b = 0xF0E0D0C0u;
  EXPECT_EQ(LerpColour(a, b, 0), a);
  EXPECT_EQ(LerpColour(a, b, 256), b);
  EXPECT_EQ(LerpColour(a, b, 128), 0x80808080u);
  EXPECT_EQ(LerpColour(0xFFFFFFFFu, 0, 1), 0xFEFEFEFEu);

  const float red[4] = {1, 0, 0, 1}, half[4] = {0.5f, 0.25f, 1, 0};
  EXPECT_EQ(PackColour(red), 0xFF0000FFu);
  EXPECT_EQ(PackColour(half), 0x00FF3F7Fu);
  // Out of range stays within its own channel.
  const float wild[4] = {1.5f, -2, NAN, 1};
  EXPECT_EQ(PackColour(wild), 0xFF0000FFu);

  for (const uint32_t t : {0x00000000u, 0x12345678u, 0xFFFFFFFFu, 0x80FF0040u}) {
    EXPECT_EQ(TintColour(t, 0x80808080u), t) << std::hex << t;
    EXPECT_EQ(TintColour(t, 0), 0u);
    const uint32_t bright = TintColour(t, 0xFFFFFFFFu);
    for (int shift = 0; shift < 32; shift += 8) EXPECT_GE((bright >> shift) & 0xFF, 0xFDu) << std::hex << t;
  }
  EXPECT_EQ(TintColour(0x000000FFu, 0x00000040u), 0x0000007Fu);
}

TEST_F(WorldDraw, LayersCoverTheBaseByTheirTintedAlpha) {
  // One row of four pixels; one layer tinted white, so a pixel's channels come out doubled (at or
  // below 128) or 255.
  const uint32_t base = 0x80102030u;
  const uint32_t layer[4] = {0x01FFFFFFu, 0x7F000040u, 0x40400000u, 0xC0000000u};
  const uint32_t* layers[1] = {layer};
  const uint32_t tints[1] = {0xFFFFFFFFu};
  CQxTexture* texture = CompositeTextureLayers(4, 1, 1, layers, tints, base);
  ASSERT_NE(texture, nullptr);
  // Tinted alpha 1: the base stays.
  EXPECT_EQ(texel(texture, 0, 0), base);
  // Tinted alpha 253: the tinted pixel replaces it.
  EXPECT_EQ(texel(texture, 1, 0), 0xFD00007Fu);
  // Tinted alpha 127: mixed by 127/256, alphas added up to 255.
  EXPECT_EQ(texel(texture, 2, 0), 0xFF471018u);
  // Tinted alpha 255 over alpha: replaced.
  EXPECT_EQ(texel(texture, 3, 0), 0xFF000000u);
  delete texture;

  // A second layer goes over the first.
  const uint32_t top[4] = {0xFF0000FFu, 0, 0, 0};
  const uint32_t* both[2] = {layer, top};
  const uint32_t twoTints[2] = {0xFFFFFFFFu, 0x80808080u};
  texture = CompositeTextureLayers(4, 1, 2, both, twoTints, base);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texel(texture, 0, 0), 0xFE0000FEu);
  EXPECT_EQ(texel(texture, 1, 0), 0xFD00007Fu);
  delete texture;

  // Nothing to compose: no texture, nothing allocated.
  EXPECT_EQ(CompositeTextureLayers(0, 1, 1, layers, tints, base), nullptr);
  EXPECT_EQ(CompositeTextureLayers(4, -1, 1, layers, tints, base), nullptr);
  EXPECT_EQ(CompositeTextureLayers(4, 1, 1, nullptr, tints, base), nullptr);
}

TEST_F(WorldDraw, AComposedTextureKeepsTheLayersRowsInTheirOrder) {
  // Row 0 of the layer is opaque red, row 1 transparent: the texture's row 0 must be the red one.
  const uint32_t base = 0xFF00FF00u;
  const uint32_t layer[2 * 2] = {0xFF0000FFu, 0xFF0000FFu, 0, 0};
  const uint32_t* layers[1] = {layer};
  const uint32_t tints[1] = {0xFFFFFFFFu};
  CQxTexture* texture = CompositeTextureLayers(2, 2, 1, layers, tints, base);
  ASSERT_NE(texture, nullptr);
  for (int32_t x = 0; x < 2; ++x) {
    EXPECT_EQ(texel(texture, x, 0), 0xFF0000FFu) << x;
    EXPECT_EQ(texel(texture, x, 1), base) << x;
  }
  delete texture;
}

TEST_F(WorldDraw, TheEffectShapeTableReusesItsHighestFreeSlotAndHoldsFiveHundredAndTwelve) {
  const float at[4] = {1, 2, 3, 4};
  uint8_t data[EFFECT_SHAPE_DATA_BYTES];
  for (int i = 0; i < EFFECT_SHAPE_DATA_BYTES; ++i) data[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < EFFECT_SHAPE_SLOTS; ++i) ASSERT_EQ(AddEffectShape(at, data), i);
  EXPECT_EQ(AddEffectShape(at, data), -1);
  EXPECT_EQ(GetEffectShapeSlotsUsed(), EFFECT_SHAPE_SLOTS);

  const EffectShape* shape = GetEffectShape(7);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(std::memcmp(shape->position, at, sizeof at), 0);
  EXPECT_EQ(std::memcmp(shape->data, data, sizeof data), 0);
  EXPECT_EQ(shape->fadeA, 1.0f);
  EXPECT_EQ(shape->fadeB, 1.0f);
  EXPECT_EQ(shape->colour, 0xFFFFFFFFu);
  EXPECT_EQ(shape->elapsed, 0.0f);
  EXPECT_EQ(shape->binding, nullptr);

  FreeEffectShape(10);
  FreeEffectShape(300);
  EXPECT_EQ(GetEffectShape(300), nullptr);
  EXPECT_EQ(AddEffectShape(at, data), 300);
  EXPECT_EQ(AddEffectShape(at, data), 10);
  EXPECT_EQ(AddEffectShape(at, data), -1);

  // Smooth fades move 2% a call, the colour 6/256; plain fades set.
  EXPECT_EQ(SetEffectShapeFade(7, 0, 2, 0x00000000u, 1), 0);
  EXPECT_FLOAT_EQ(shape->fadeA, 0.98f);
  EXPECT_FLOAT_EQ(shape->fadeB, 1.02f);
  EXPECT_EQ(shape->colour, 0xF9F9F9F9u);
  EXPECT_EQ(SetEffectShapeFade(7, 0.5f, 0.25f, 0x11223344u, 0), 0);
  EXPECT_EQ(shape->fadeA, 0.5f);
  EXPECT_EQ(shape->colour, 0x11223344u);
  const float moved[4] = {9, 9, 9, 0};
  SetEffectShapePosition(7, moved);
  EXPECT_EQ(shape->position[0], 9);
  const auto* binding = reinterpret_cast<const VfxShaderBinding*>(0x1000);
  SetEffectShapeBinding(7, binding);
  EXPECT_EQ(shape->binding, binding);

  // No slot, a slot off the table and an emptied slot: nothing happens.
  for (const int32_t slot : {-1, -5, 512, 100000}) {
    EXPECT_EQ(SetEffectShapeFade(slot, 0, 0, 0, 0), -1) << slot;
    SetEffectShapePosition(slot, moved);
    SetEffectShapeData(slot, data);
    SetEffectShapeBinding(slot, binding);
    FreeEffectShape(slot);
    EXPECT_EQ(GetEffectShape(slot), nullptr);
  }
  FreeEffectShape(8);
  EXPECT_EQ(SetEffectShapeFade(8, 0, 0, 0, 0), -1);
  FreeEffectShape(8);
}

TEST_F(WorldDraw, SpritesAndLinesAreScreenQuadsAtTheProjectedPoints) {
  // The kept projection before any camera view: map x and y run -1..1 across the screen.
  const float centre[3] = {0, 0, 0};
  DrawWorldSprite(centre, 10, nullptr, 0xFF00FF00u, QUAD_FLAG_ADDITIVE);
  ASSERT_EQ(GetQuadBatchCounts().quads, 1);
  const QuadVertex* q = GetQuadVertices();
  EXPECT_NEAR(pixels(q[0]).first, 635, 1e-3);
  EXPECT_NEAR(pixels(q[0]).second, 355, 1e-3);
  EXPECT_NEAR(pixels(q[3]).first, 645, 1e-3);
  EXPECT_NEAR(pixels(q[3]).second, 365, 1e-3);

  // A line across the screen, 2 pixels to each side.
  const float left[3] = {-0.5f, 0, 0}, right[3] = {0.5f, 0, 0};
  DrawWorldLine(left, right, 2, nullptr, 0xFFFFFFFFu, 0);
  // Ends that meet in one pixel (one straight above the other): a quad one pixel high.
  const float low[3] = {0, 0, 0}, high[3] = {0, 0, 5};
  DrawWorldLine(low, high, 2, nullptr, 0xFFFFFFFFu, 0);
  ASSERT_EQ(GetQuadBatchCounts().quads, 3);
  q = GetQuadVertices();
  EXPECT_NEAR(pixels(q[4]).first, 320, 1e-3);
  EXPECT_NEAR(pixels(q[5]).first, 960, 1e-3);
  EXPECT_NEAR(pixels(q[6]).second - pixels(q[4]).second, 4, 1e-3);
  EXPECT_NEAR(pixels(q[8]).second, 359.5f, 1e-3);
  EXPECT_NEAR(pixels(q[10]).second, 360.5f, 1e-3);
  EXPECT_NEAR(pixels(q[10]).first, pixels(q[8]).first, 1e-3);
  // Texture corners in strip order.
  EXPECT_EQ(q[8].u, 0);
  EXPECT_EQ(q[9].u, 1);
  EXPECT_EQ(q[10].v, 1);
}

// What the graphics module was asked to draw: the index count, the normal count handed with it
// and whether the committed material had the depth test off.
struct RingDrawSeen {
  int32_t count;
  int32_t normals;
  bool depthOff;
};
std::vector<RingDrawSeen> g_ringDraws;

void recordRingDraw(int32_t, const void*, int32_t count) {
  g_ringDraws.push_back({count, QxGx().streams.normals ? QxGx().streams.normalCount : 0,
                         (RenderStateMaterial()->flags & QX_MATERIAL_NO_DEPTH_WRITE) != 0});
}

TEST_F(WorldDraw, RingsAndStripsDrawWithTheDepthTestOffThenOn) {
  QxGxStart();
  QxGx().hooks.drawPrimitives = recordRingDraw;
  g_ringDraws.clear();
  struct StopModule {
    ~StopModule() { QxGxRunReset(); }
  } stopModule;

  const float point[3] = {100, 100, 5};
  DrawWorldRing(point, 3, 0, 128, 20);
  ASSERT_EQ(g_ringDraws.size(), 1u);
  EXPECT_EQ(g_ringDraws[0].count, 4);  // a strip of four corners
  EXPECT_EQ(g_ringDraws[0].normals, 4);
  EXPECT_EQ(RenderStateMaterial()->flags & QX_MATERIAL_NO_DEPTH_WRITE, 0u);

  // The ring texture: made once, with the first call's outer radius (110 + 20).
  const CQxTexture* ring = RenderStateMaterial()->textures[0];
  ASSERT_NE(ring, nullptr);
  ASSERT_EQ(ring->image.GetWidth(), 256);
  // The texture's rows are stored bottom up: the centre row (dy 0) is row 127.
  struct RingTexel {
    int radius;
    uint32_t alpha;
  } texels[] = {{0, 0}, {92, 0}, {93, 255}, {100, 99}, {109, 238}, {120, 132}, {127, 40}};
  for (const RingTexel& t : texels) {
    const uint32_t value = texel(ring, 128 + t.radius, 127);
    EXPECT_EQ(value >> 24, t.alpha) << t.radius;
    EXPECT_EQ(value & 0xFFFFFFu, 0xFEFEFEu);
  }
  DrawWorldRing(point, 3, 0, 255, 0);
  EXPECT_EQ(RenderStateMaterial()->textures[0], ring);

  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const float uvs[6] = {0, 0, 1, 0, 0, 1};
  const uint32_t colours[3] = {1, 2, 3};
  DrawWorldTriangles(positions, uvs, colours, 0, WORLD_BLEND_ADDITIVE, nullptr);
  EXPECT_EQ(g_ringDraws.size(), 2u);
  DrawWorldTriangles(positions, uvs, colours, 3, WORLD_BLEND_ADDITIVE, nullptr);
  ASSERT_EQ(g_ringDraws.size(), 3u);
  EXPECT_EQ(g_ringDraws[2].count, 3);
  EXPECT_EQ((RenderStateMaterial()->flags & QX_MATERIAL_BLEND_MASK) >> 16, MATERIAL_ALPHA_ADDITIVE);
  for (const RingDrawSeen& d : g_ringDraws) EXPECT_TRUE(d.depthOff);
  EXPECT_EQ(RenderStateMaterial()->flags & QX_MATERIAL_NO_DEPTH_WRITE, 0u);
}

}  // namespace
