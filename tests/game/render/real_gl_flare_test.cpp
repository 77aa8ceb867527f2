// Flares on real GL: Mesa through the loader's GL device, the quad batch drawing with the demo's
// own stepped quad technique that the data builder wrote into this build's data folder. An
// additive flare at the view's centre brightens the centre pixel over the clear colour and leaves
// the corners alone; with no flicker it draws at its plain alpha, which is the light it adds.
// A failed check writes the frame as a PNG.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/gx/real_gl_gx.h"
#include "frame/day_night.h"
#include "frame/terrain_techniques.h"
#include "app/game_main.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "frame/resource_tables.h"
#include "frame/svc_graphics.h"
#include "gx/gx_shader.h"
#include "render/vfx_draw.h"
#include "render/vfx_script.h"
#include "util/hash.h"

namespace {

// A flare's size is in 1/800ths of the screen's width.
constexpr float kScreenScale = 0.00125f;

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RealGlFlare : public gxtest::RealGlDrawing<::testing::Test> {
 protected:
  void SetUp() override {
    RealGlGx::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(QxGx().hardware);
    GameResetAll();
    std::string path = VARNOK_GENERATED_DATA_DIR;
    path += "/shaders/techniques.group.bin";
    techniques_ = readBytes(path);
    ASSERT_FALSE(techniques_.empty()) << "the builder wrote no technique group into " << VARNOK_GENERATED_DATA_DIR;
    ASSERT_NE(QxResManager()->LoadGroupFromMemory(techniques_.data(), static_cast<uint32_t>(techniques_.size())),
              nullptr);
    auto* step = static_cast<CQxGxShaderTechnique*>(
        QxResManager()->GetResHashed(QxStringHash("quad_step"), "CQxGxShaderTechnique", 0));
    ASSERT_NE(step, nullptr);
    quadStep_.technique = step;
    quadStep_.params[SHADER_PARAM_STEP_VALUES] = step->GetParam("stepValues");
    ASSERT_NE(quadStep_.params[SHADER_PARAM_STEP_VALUES], nullptr);
    gTerrainTechniques.quadStep = &quadStep_;
    CreateWhiteTexture();
    ASSERT_NE(gFrame.WhiteTexture, nullptr);

    width_ = real_.width();
    height_ = real_.height();
    gFrame.ScreenWidth = static_cast<float>(width_);
    gFrame.ScreenHeight = static_cast<float>(height_);
    // A camera that puts (x, y, 1) at x and y half screens from the centre: the view's centre is
    // (0, 0, 1). Screen positions are in eighths of a pixel.
    QxGxStateRecord& s = GameGxView;
    s = QxGxStateRecord{};
    s.viewProjection[0][0] = s.viewProjection[1][1] = s.viewProjection[2][2] = 1.0f;
    s.viewportScale[0] = 8 * width_;
    s.viewportScale[1] = 8 * height_;
    s.viewportOffset[0] = 4 * width_;
    s.viewportOffset[1] = 4 * height_;
  }
  void TearDown() override {
    gTerrainTechniques.quadStep = nullptr;
    GameGxView = QxGxStateRecord{};
    GameResetAll();
    RealGlGx::TearDown();
  }

  // One frame of the flare at the view's centre on a dark grey clear colour, drawn the way the
  // game's frame draws its quads: identity view and model, the screen width as the perspective
  // factor with the near plane in front of the quads' depth, the batch flushed, the frame drawn.
  void drawFrame(FlareParams& flare) {
    QxGxSetColClear(40, 40, 40, 255);
    QxGx().hooks.clear(3);
    CQxMat identity{};
    identity.m[0] = identity.m[4] = identity.m[8] = 1.0f;
    QxGxSetViewMatrix(identity);
    QxGxSetModelMatrix(identity);
    QxGxSetPerspMul(static_cast<float>(width_));
    QxGxSetFarZNearZ(1000.0f, 0.5f);
    ResetQuadBatch();
    SetQuadDepth(1.0f);
    const float centre[4] = {0, 0, 1, 0};
    DrawVfxFlare(flare, centre, nullptr, 0.5f);
    FlushQuads();
    QxGxDrawPending();
  }
  int channelAt(int x, int y, int channel) {
    unsigned char pixel[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return pixel[channel];
  }
  // A white additive flare a third of the screen wide.
  static FlareParams whiteFlare(int32_t alpha) {
    VfxBlock block;
    ResetVfxBlock(block);
    FlareParams f = block.flare;
    f.alpha = alpha;
    f.colour = 0xFFFFFFu;
    f.flags = QUAD_FLAG_ADDITIVE;
    f.size = 1.0f / 3 / kScreenScale;
    return f;
  }

  std::vector<uint8_t> techniques_;
  ShaderTechniqueRef quadStep_{};
  int width_ = 0, height_ = 0;
};

TEST_F(RealGlFlare, AnAdditiveFlareAtTheCentreBrightensTheCentreAndNotTheCorner) {
  FlareParams flare = whiteFlare(255);
  drawFrame(flare);
  EXPECT_GE(GetQuadBatchCounts().draws, 1);
  const int centre = channelAt(width_ / 2, height_ / 2, 1);
  EXPECT_GT(centre, 40 + 150) << "the centre is brightened over the clear colour";
  EXPECT_NEAR(channelAt(2, 2, 1), 40, 2) << "the corner keeps the clear colour";
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  for (const std::string& e : gxtest::g_realErrors) ADD_FAILURE() << e;
  if (HasFailure()) real_.writeFrame(testsupport::RealGl::framePath());
}

TEST_F(RealGlFlare, WithoutFlickerAFlareDrawsAtItsPlainAlpha) {
  // A white additive flare adds its alpha to every channel of the clear colour.
  for (const int32_t alpha : {128, 64}) {
    FlareParams flare = whiteFlare(alpha);
    ASSERT_EQ(flare.flickerSpeed, 0.0f);
    drawFrame(flare);
    EXPECT_NEAR(channelAt(width_ / 2, height_ / 2, 0) - 40, alpha, 3) << alpha;
  }
  if (HasFailure()) real_.writeFrame(testsupport::RealGl::framePath());
}

}  // namespace
