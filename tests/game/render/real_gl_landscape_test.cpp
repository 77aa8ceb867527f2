// The landscape on real GL: Mesa through the loader's GL device and the engine's GL back end. Flat
// land of layer 10, meshed and seen from above with a technique that
// shows the vertex colours, fills the view's centre with the layer's base colour; the sea pass
// covers the land below layer 20 and leaves the land above it alone. A failed check writes the
// frame as a PNG.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/gx/real_gl_gx.h"
#include "engine/gx/technique_text.h"
#include "frame/game_reset.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "frame/world.h"
#include "gx/gx_backend.h"
#include "gx/gx_shader.h"
#include "render/landscape_draw.h"
#include "render/landscape_jobs.h"
#include "render/landscape_mesh.h"
#include "terrain/voxel_map.h"

namespace {

const char kVertexColours[] =
    "shader vertex {\n"
    "attribute vec4 inVert;\n"
    "attribute vec4 inCol;\n"
    "uniform mat4 inPMVMat;\n"
    "varying vec4 colour;\n"
    "void main() { colour = inCol; gl_Position = inPMVMat * inVert; }\n"
    "}\n"
    "shader fragment {\n"
    "precision mediump float;\n"
    "varying vec4 colour;\n"
    "void main() { gl_FragColor = vec4(colour.rgb, 1.0); }\n"
    "}\n";
const char kSeaBlue[] =
    "shader vertex {\n"
    "attribute vec4 inVert;\n"
    "uniform mat4 inPMVMat;\n"
    "void main() { gl_Position = inPMVMat * inVert; }\n"
    "}\n"
    "shader fragment {\n"
    "precision mediump float;\n"
    "void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n"
    "}\n";

constexpr uint32_t kLayer10 = 0xFF2060C0u;  // red 0xC0, green 0x60, blue 0x20

class RealGlLandscape : public gxtest::RealGlDrawing<::testing::Test> {
 protected:
  void SetUp() override {
    RealGlGx::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(QxGx().hardware);
    GameResetAll();
    // The loader's own heap holds no whole world; the mesher reads only the land colours of it.
    world_ = std::make_unique<World>();
    world_->landLevelColours.base[10] = kLayer10;
    G = world_.get();
    PauseTerrainStreaming();
    InitLandscape();
  }
  void TearDown() override {
    delete technique_;
    G = nullptr;
    GameResetAll();
    RealGlGx::TearDown();
  }

  // Columns x0 .. x1 - 1 of the window's land at the height.
  static void land(int32_t x0, int32_t x1, int32_t height) {
    for (int32_t y = 460; y < 560; ++y)
      for (int32_t x = x0; x < x1; ++x) SetStreamedColumnHeight(x, y, height);
  }
  // The chunk at (496, 496) meshed as the job step meshes it. The loader's own heap is too small
  // for the job step's scratch chunk (and the GL back end's buffers besides), so the mesher writes
  // into one held here and only that chunk takes its copy.
  void mesh() {
    SetLandscapeFocus(488, 488);
    const size_t n = MAX_VERTICES;
    std::vector<float> positions(n * 3), normals(n * 3), shadingA(n * 3), shadingB(n * 3), skirt(n * 3),
        skirtUVs(n * 2), sea(n * 3), seaUVs(n * 2), contour(n * 3);
    std::vector<uint32_t> colours(n);
    LandscapeChunk scratch{};
    scratch.Init(0, 0);
    scratch.landPositions = positions.data();
    scratch.landNormals = normals.data();
    scratch.landColours = colours.data();
    scratch.landShadingA = shadingA.data();
    scratch.landShadingB = shadingB.data();
    scratch.skirtPositions = skirt.data();
    scratch.skirtUVs = skirtUVs.data();
    scratch.seaPositions = sea.data();
    scratch.seaUVs = seaUVs.data();
    scratch.contourPositions = contour.data();
    scratch.x = scratch.y = 496;
    GenerateFullRegen(&scratch);
    LandscapeChunk* chunk = FindLandscapeChunk(496, 496);
    ASSERT_NE(chunk, nullptr);
    ASSERT_TRUE(chunk->CopyFrom(scratch));
  }
  void useTechnique(const char* text) {
    delete technique_;
    technique_ = new CQxGxShaderTechnique();
    gxtest::parseTechniqueText(*technique_, text);
    technique_->BuildProgram();
    ASSERT_NE(technique_->program, nullptr);
    SetShaderTechnique(technique_);
  }
  // Down onto (x, y) from 20 units above and 10 back along y, as the game's camera looks; a
  // 90-degree view.
  void lookDownAt(float x, float y) {
    const float eye[4] = {x, y - 10.0f, 20.0f, 0}, focus[4] = {x, y, 3.0f, 0}, up[4] = {0, 0, 1, 0};
    SetCameraView(eye, focus, up, static_cast<float>(real_.height()) * 0.5f, 1.0f, 100.0f);
    // The world's own model matrix after the view, as the world drawing sets it.
    CQxMat identity{};
    identity.m[0] = identity.m[4] = identity.m[8] = 1.0f;
    QxGxSetModelMatrix(identity);
  }
  void clear() {
    QxGxSetColClear(40, 40, 40, 255);
    QxGx().hooks.clear(3);
    QxGxDrawPending();
  }
  // Within three steps a channel: the mesher truncates the blended colour to whole bytes.
  ::testing::AssertionResult near(int x, int y, testsupport::Rgba wanted) {
    const testsupport::Rgba got = real_.pixel(x, y);
    for (int i = 0; i < 3; ++i)
      if (std::abs(got[i] - wanted[i]) > 3) {
        const bool written = real_.writeFrame(testsupport::RealGl::framePath());
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << got[0] << ", " << got[1]
                                             << ", " << got[2] << "), wanted (" << wanted[0] << ", " << wanted[1]
                                             << ", " << wanted[2] << ")" << (written ? "; frame written" : "");
      }
    return ::testing::AssertionSuccess();
  }

  CQxGxShaderTechnique* technique_ = nullptr;
  std::unique_ptr<World> world_;
};

TEST_F(RealGlLandscape, FlatLandShowsItsLayersBaseColourFromAbove) {
  land(460, 560, 10);
  mesh();
  ASSERT_GT(FindLandscapeChunk(496, 496)->newVertCount, 0);
  useTechnique(kVertexColours);
  lookDownAt(504.3f, 504.6f);
  clear();
  DrawLandscape(LANDSCAPE_PASS_OPAQUE);
  QxGxDrawPending();
  const int cx = real_.width() / 2, cy = real_.height() / 2;
  EXPECT_TRUE(near(cx, cy, {0xC0, 0x60, 0x20, 255}));
  EXPECT_TRUE(near(cx + real_.width() / 16, cy + real_.height() / 16, {0xC0, 0x60, 0x20, 255}));
}

TEST_F(RealGlLandscape, TheSeaCoversOnlyLandBelowLayerTwenty) {
  land(460, 504, 15);  // below the sea's layer on the left of x = 504
  land(504, 560, 25);
  mesh();
  useTechnique(kSeaBlue);
  lookDownAt(504.0f, 504.0f);
  clear();
  SetDepthTest(0);
  DrawLandscape(LANDSCAPE_PASS_SEA);
  QxGxDrawPending();
  const int cx = real_.width() / 2, cy = real_.height() / 2, step = real_.width() / 12;
  // Looking along y, the map's x runs across the screen: the sea lies on one side of the centre.
  const testsupport::Rgba left = real_.pixel(cx - step, cy), right = real_.pixel(cx + step, cy);
  const bool leftSea = left[2] > 200 && left[0] < 60, rightSea = right[2] > 200 && right[0] < 60;
  EXPECT_NE(leftSea, rightSea) << "left (" << left[0] << "," << left[1] << "," << left[2] << ") right (" << right[0]
                               << "," << right[1] << "," << right[2] << ")";
  EXPECT_TRUE(near(leftSea ? cx + step : cx - step, cy, {40, 40, 40, 255})) << "no sea over layer 25";
}

}  // namespace
