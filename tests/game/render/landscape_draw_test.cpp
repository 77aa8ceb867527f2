// The landscape's passes as the graphics module sees them: the draw hook and the position hook are
// recorded with the streams, the working material's cull mode and depth flag at every draw. Each
// pass sends its own list with its streams and culling, passes 1 to 3 turn the depth test off and
// on again, long lists go out in draws of 65,535 vertices, an empty list touches nothing, and
// nothing is drawn while a texture is still uploading or without a display.
#include "render/landscape_draw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/quad_batch.h"
#include "frame/world.h"
#include "graphics/material.h"
#include "gx/gx.h"
#include "gx/gx_stream.h"
#include "render/landscape_jobs.h"
#include "support/test_world.h"
#include "terrain/voxel_map.h"

namespace {

struct Draw {
  int32_t type;
  int32_t count;
  const void* indices;
  QxGxStreamSet streams;
  int32_t cull;
  bool depthOn;
};
std::vector<Draw> g_draws;
int g_positionCalls = 0;

void recordPositions(int32_t kind, const void* data, int32_t count, int32_t value) {
  ++g_positionCalls;
  QxGxSetVertStream(kind, data, count, value);
}
void recordDraw(int32_t type, const void* indices, int32_t count) {
  const CQxMaterial* m = RenderStateMaterial();
  g_draws.push_back(
      {type, count, indices, QxGx().streams, m->GetCullMode(), (m->flags & QX_MATERIAL_NO_DEPTH_WRITE) == 0});
}

bool depthOn() { return (RenderStateMaterial()->flags & QX_MATERIAL_NO_DEPTH_WRITE) == 0; }

// Stand-ins a test sets as streams to see whether a pass cleared or kept them.
const float kSentinel[4] = {9, 9, 9, 9};

class LandscapeDraw : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
    QxGxStart();
    QxGx().hardware = true;
    QxGx().hooks.drawPrimitives = recordDraw;
    QxGx().hooks.setPositions[QX_GX_KIND_MODEL] = recordPositions;
    g_draws.clear();
    g_positionCalls = 0;
    InitLandscape();
    PauseTerrainStreaming();
    SetLandscapeFocus(488, 488);  // chunks 480 .. 528 on both axes, all empty
    chunk_ = FindLandscapeChunk(496, 496);
    ASSERT_NE(chunk_, nullptr);
    SetDepthTest(1);
    ApplyRenderState();
  }
  void TearDown() override {
    QxGxRunReset();
    LogClose();
  }

  // The chunk's lists with these vertex counts, every vertex of a list numbered.
  void fill(int32_t land, int32_t sea, int32_t skirt, int32_t contour, int32_t outline) {
    LandscapeChunk& c = *chunk_;
    c.Free();
    c.newVertCount = land;
    c.newSeaVertCount = sea;
    c.newSkirtVertCount = skirt;
    c.contourVertCount = contour;
    ASSERT_TRUE(c.Allocate());
    for (int32_t v = 0; v < land * 3; ++v) c.landPositions[v] = static_cast<float>(v);
    std::vector<float> outlineVertices(static_cast<size_t>(outline) * 3, 1.0f);
    if (outline > 0) {
      ASSERT_TRUE(c.ReplaceElasticOutline(outlineVertices.data(), outline));
    }
  }

  LandscapeChunk* chunk_ = nullptr;
};

TEST_F(LandscapeDraw, ALongLandListGoesOutInDrawsOf65535VerticesOverTheIndexTable) {
  fill(70000, 0, 0, 0, 0);
  DrawLandscape(LANDSCAPE_PASS_OPAQUE);
  ASSERT_EQ(g_draws.size(), 2u);
  const LandscapeChunk& c = *chunk_;
  const int32_t counts[2] = {65535, 4465};
  for (int b = 0; b < 2; ++b) {
    const Draw& d = g_draws[b];
    const int32_t first = b * 65535;
    EXPECT_EQ(d.type, QX_GX_TRIANGLE_LIST);
    EXPECT_EQ(d.count, counts[b]);
    EXPECT_EQ(d.indices, GetLandscapeIndexTable());
    EXPECT_EQ(d.streams.positions, c.landPositions + first * 3);
    EXPECT_EQ(d.streams.vertexCount, counts[b]);
    EXPECT_EQ(d.streams.normals, c.landNormals + first * 3);
    EXPECT_EQ(d.streams.colours, reinterpret_cast<const uint8_t*>(c.landColours + first));
    EXPECT_EQ(d.streams.tangents, c.landShadingA + first * 3);
    EXPECT_EQ(d.streams.bitangents, c.landShadingB + first * 3) << "the default hardware level's shader is 4";
    EXPECT_EQ(d.cull, 1) << "back faces";
    EXPECT_TRUE(d.depthOn);
  }
  EXPECT_EQ(GetLandscapeIndexTable()[65534], 65534);
}

struct PassCase {
  int32_t pass;
  int32_t cull;
  bool depthOffDuring;
  bool uvsFromList;     // UV stage 0 is the pass's list UVs
  bool uvsCleared;      // UV stage 0 cleared before the pass
  bool shadingCleared;  // tangent and bitangent cleared
  bool lightCleared;    // normals and colours cleared
};
void PrintTo(const PassCase& c, std::ostream* out) { *out << "pass " << c.pass; }

class EachPass : public LandscapeDraw, public ::testing::WithParamInterface<PassCase> {};

TEST_P(EachPass, SendsItsListWithItsStreamsCullingAndDepth) {
  const PassCase& p = GetParam();
  fill(6, 9, 12, 15, 18);
  QxGxSetNormStream(kSentinel, 1);
  QxGxSetColStream(kSentinel, 1);
  QxGxSetUVStream(kSentinel, 0);
  QxGxSetTangentStream(kSentinel);
  QxGxSetBiTangentStream(kSentinel);
  DrawLandscape(p.pass);
  ASSERT_EQ(g_draws.size(), 1u);
  const Draw& d = g_draws[0];
  const LandscapeChunk& c = *chunk_;
  const float* const lists[5] = {c.landPositions, c.seaPositions, c.skirtPositions, c.contourPositions,
                                 c.outlinePositions};
  const int32_t counts[5] = {6, 9, 12, 15, 18};
  EXPECT_EQ(d.streams.positions, lists[p.pass]);
  EXPECT_EQ(d.count, counts[p.pass]);
  EXPECT_EQ(d.cull, p.cull);
  EXPECT_EQ(d.depthOn, !p.depthOffDuring);
  EXPECT_TRUE(depthOn()) << "on again after the pass";
  const float* const uvs = p.uvsFromList ? (p.pass == LANDSCAPE_PASS_SEA ? c.seaUVs : c.skirtUVs)
                          : p.uvsCleared ? nullptr
                                         : kSentinel;
  EXPECT_EQ(d.streams.uvs[0], uvs);
  if (p.lightCleared) {
    EXPECT_EQ(d.streams.normals, nullptr);
    EXPECT_EQ(d.streams.colours, nullptr);
  }
  if (p.shadingCleared) {
    EXPECT_EQ(d.streams.tangents, nullptr);
    EXPECT_EQ(d.streams.bitangents, nullptr);
  } else if (p.pass != LANDSCAPE_PASS_OPAQUE) {
    EXPECT_EQ(d.streams.tangents, kSentinel) << "left as it was";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EachPass,
                         ::testing::Values(PassCase{0, 1, false, false, false, false, false},
                                           PassCase{1, 2, true, true, false, false, true},
                                           PassCase{2, 2, true, true, false, false, true},
                                           PassCase{3, 2, true, false, true, false, true},
                                           PassCase{4, 2, false, false, false, true, true}));

TEST_F(LandscapeDraw, AnEmptyListTouchesNoStateAndLeavesTheDepthFlag) {
  fill(6, 0, 0, 0, 0);
  SetRenderCullMode(0);
  SetDepthTest(1);
  ApplyRenderState();
  QxGxSetNormStream(kSentinel, 1);
  DrawLandscape(LANDSCAPE_PASS_SEA);
  EXPECT_TRUE(g_draws.empty());
  EXPECT_EQ(g_positionCalls, 0);
  EXPECT_EQ(RenderStateDirtyBits(), 0);
  EXPECT_EQ(RenderStateMaterial()->GetCullMode(), 0);
  EXPECT_TRUE(depthOn());
  EXPECT_EQ(QxGx().streams.normals, kSentinel);

  // A depth test turned off by the caller stays off through the land pass.
  SetDepthTest(0);
  DrawLandscape(LANDSCAPE_PASS_OPAQUE);
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_FALSE(g_draws[0].depthOn);
  EXPECT_FALSE(depthOn());
}

TEST_F(LandscapeDraw, TheLowHardwareLevelsLeaveTheBitangentStream) {
  fill(6, 0, 0, 0, 0);
  HardwareControls low = DefaultHardwareControls;
  low.terrainShader = 1;
  gBootTables.currentHardware = &low;
  QxGxSetBiTangentStream(kSentinel);
  DrawLandscape(LANDSCAPE_PASS_OPAQUE);
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].streams.bitangents, kSentinel);
  EXPECT_EQ(g_draws[0].streams.tangents, chunk_->landShadingA);
  gBootTables.currentHardware = nullptr;
}

TEST_F(LandscapeDraw, NothingIsDrawnWhileATextureUploadsOrWithoutADisplay) {
  fill(6, 9, 0, 0, 0);
  QxGx().flags2 |= QX_GX2_TEXTURE_PENDING;
  QxGx().dirty = 0;
  DrawLandscape(LANDSCAPE_PASS_OPAQUE);
  EXPECT_TRUE(g_draws.empty());
  EXPECT_EQ(g_positionCalls, 1) << "the streams are still set";
  EXPECT_EQ(QxGx().dirty, 0);
  QxGx().flags2 &= ~QX_GX2_TEXTURE_PENDING;

  QxGx().hardware = false;
  DrawLandscape(LANDSCAPE_PASS_OPAQUE);
  EXPECT_TRUE(g_draws.empty());
  QxGx().hardware = true;
  DrawLandscape(LANDSCAPE_PASS_OPAQUE);
  EXPECT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(QxGx().dirty, 1);
}

}  // namespace
