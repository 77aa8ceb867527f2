// The HUD drawn on real GL: Mesa through the loader's GL device under a display, the movie player
// set up as the game sets it up and driven by the HUD manager through its hand-shake. The fully
// shown HUD (mode 5) puts its panels' quads on the screen, the hidden one (mode 1) none, and after
// the HUD is drawn depth testing is off and depth writes on.
#include <memory>
#include <vector>

#include "engine/flash/flash_fixture.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/svc_gui.h"
#include "frame/svc_hud.h"
#include "gl/gl_egl.h"
#include "gl/gl_layer.h"
#include "gl/gl_names.h"
#include "gl/gl_state.h"
#include "hud/hud_tunables.h"
#include "support/real_gl.h"

namespace {

const char* kMovie = R"(movie 1
stage 640 480
clip root.mov_Gems x=40 y=40 w=120 h=80 colour=ff0000
clip root.mov_Population x=300 y=200 w=200 h=120 colour=0000ff
on advance call=OBJ_HUD string=Register clip=root
on advance call=OBJ_Gems string=Register clip=root.mov_Gems
on invoke root StartLoadStep call=OBJ_HUD string=Load_Complete
)";

class RealGlHud : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::resetModule();
    QxGLLayerReset();
    QxGLEglReset();
    QxGLNamesReset();
    ASSERT_TRUE(loaderside::startFiles(folder_.path()));
    if (!real_.startLoader(2, true)) return real_.skipOrFail();
    ASSERT_TRUE(QxGLStart());
    real_.adoptCurrentSurface();
    QxCrtStart();
    GameResetAll();
    folder_.write("hud.swf", kMovie);
    player_ = new CQxScaleformPlayer();
    hud_ = std::make_unique<HudManager>();
    gFrame.Hud = hud_.get();
    hud_->InitMovie(player_, "hud.swf");
    ASSERT_NE(player_->GetMovie(), nullptr);
    ASSERT_TRUE(player_->GetHAL()->CanDraw());
    // Through the hand-shake: each load step follows a second after the movie's call.
    for (int i = 0; i < 3 && !hud_->layoutReady; ++i) {
      hud_->Update(1.0f);
      frame();
    }
    ASSERT_TRUE(hud_->layoutReady);
  }
  void TearDown() override {
    gFrame.Hud = nullptr;
    hud_.reset();  // its values of the movie go before the runtime's heap
    delete player_;
    player_ = nullptr;
    while (QxGLEgl().startCount > 0) QxGLTerminate();
    QxGLEglReset();
    QxGLNamesReset();
    QxGLStateFree();
    QxGLLayerReset();
    GameResetAll();
    QxCrtStop();
    harness::resetModule();
    real_.stop();
    loaderside::stopFiles();
  }

  void frame() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    RenderHud(player_);
  }
  // The sum of every colour channel over the whole frame.
  long frameSum() {
    const int w = real_.width(), h = real_.height();
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    long sum = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) sum += pixels[i] + pixels[i + 1] + pixels[i + 2];
    return sum;
  }
  ::testing::AssertionResult stageIs(float sx, float sy, testsupport::Rgba wanted) {
    const movie::StageMapping m = movie::MapStage(player_->GetMovie()->GetViewport(), 640, 480);
    const int x = static_cast<int>(m.offsetX + sx * m.scale), y = static_cast<int>(m.offsetY + sy * m.scale);
    return real_.pixelIs(x, real_.height() - 1 - y, wanted);
  }

  testsupport::TempFolder folder_;
  testsupport::RealGl real_;
  CQxScaleformPlayer* player_ = nullptr;
  std::unique_ptr<HudManager> hud_;
};

TEST_F(RealGlHud, TheShownHudDrawsItsQuadsAndTheHiddenOneNone) {
  HudEventFlags::Set(HUD_EVENT_LEVEL_STARTED);
  hud_->Update(0.1f);
  ASSERT_EQ(hud_->visibilityMode, 5);
  frame();
  EXPECT_TRUE(stageIs(100, 80, {255, 0, 0, 255}));
  EXPECT_TRUE(stageIs(400, 260, {0, 0, 255, 255}));
  EXPECT_GT(frameSum(), 0);
  GlobalGUIDisable = 1;
  hud_->Update(0.1f);
  ASSERT_EQ(hud_->visibilityMode, 1);
  frame();
  EXPECT_EQ(frameSum(), 0) << "the hidden HUD leaves the clear colour";
  if (HasFailure()) real_.writeFrame(testsupport::RealGl::framePath());
}

TEST_F(RealGlHud, AfterTheHudDepthTestingIsOffAndDepthWritesOn) {
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  frame();
  GLboolean depth = GL_TRUE, writes = GL_FALSE;
  glGetBooleanv(GL_DEPTH_TEST, &depth);
  glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
  EXPECT_EQ(depth, GL_FALSE);
  EXPECT_EQ(writes, GL_TRUE);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
