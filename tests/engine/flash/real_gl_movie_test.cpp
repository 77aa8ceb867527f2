// A movie drawn on real GL: Mesa through the loader's GL device under a display, the player set up
// as the game sets it up, the frame read back. Clips show their colours at their rectangles, a
// hidden root leaves the clear colour, text changes the pixels of its field, and drawing leaves
// depth testing off.
#include <filesystem>
#include <vector>

#include "flash_fixture.h"
#include "gl/gl_egl.h"
#include "gl/gl_layer.h"
#include "gl/gl_names.h"
#include "gl/gl_state.h"
#include "image/bitmap.h"
#include "support/real_gl.h"

namespace {

// Positions are relative to the parent: mov_Blue at 20,20 inside mov_Panel at 300,200 covers 320
// to 420 by 220 to 280 on the stage. The sampled points in the tests below are chosen from these
// rectangles, so moving a clip means moving its points too.
const char* kMovie = R"(movie 1
stage 640 480
clip root.mov_Red x=40 y=40 w=120 h=80 colour=ff0000
clip root.mov_Panel x=300 y=200 w=200 h=120
clip root.mov_Panel.mov_Blue x=20 y=20 w=100 h=60 colour=0000ff
clip root.mov_Half x=40 y=300 w=100 h=100 colour=00ff00 alpha=0.5
text root.txt_Label x=200 y=40 w=300 h=80 font="Sans" size=48 colour=ffffff text=""
clip root.mov_Picture x=520 y=300 w=100 h=100 colour=0000ff
do root.mov_Picture SET_ImageDataString picture=root.mov_Picture
)";

// Owns the player through a raw pointer and keeps root_, a value taken from the player's movie.
// SetUp may stop early on a failed assertion or a skip, and TearDown still runs then, so it has to
// cope with a player that was never made.
class RealGlMovie : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::resetModule();
    flashtest::World::reset();
    QxGLLayerReset();
    QxGLEglReset();
    QxGLNamesReset();
    ASSERT_TRUE(loaderside::startFiles(folder_.path()));
    if (!real_.startLoader(2, true)) return real_.skipOrFail();
    ASSERT_TRUE(QxGLStart());
    real_.adoptCurrentSurface();
    QxCrtStart();
    std::string font = VARNOK_FONT_DIR;
    font += "/DejaVuSans.ttf";
    folder_.copyIn(font, "sans.ttf");
    // The list gives the copied font the name Sans, which is the name the movie's label asks for.
    // Fonts, list and movie are all written before Init.
    folder_.write("fontlist.txt", "\"Sans\" \"sans.ttf\"\n");
    folder_.write("hud.swf", kMovie);
    player_ = new CQxScaleformPlayer();
    player_->SetExternalInterfaceCallback(&flashtest::Received::callback);
    ASSERT_EQ(player_->Init("hud.swf"), 0);
    // Without this check a HAL that draws nothing would still pass the tests that expect black.
    ASSERT_TRUE(player_->GetHAL()->CanDraw());
    root_ = player_->GetMovie()->GetRoot();
  }
  void TearDown() override {
    // Dropped before the player is deleted, because it refers into the movie that goes with the
    // player.
    root_ = movie::Value();
    flashtest::Received::reset();
    // The player goes while GL is still started. The loop after it then terminates GL as often as
    // it was started, until the count reaches zero. If SetUp ended early the pointer is null and
    // the delete does nothing.
    delete player_;
    while (QxGLEgl().startCount > 0) QxGLTerminate();
    QxGLEglReset();
    QxGLNamesReset();
    QxGLStateFree();
    QxGLLayerReset();
    QxCrtStop();
    harness::resetModule();
    real_.stop();
    loaderside::stopFiles();
  }

  void frame() {
    // Opaque black, so a pixel nobody painted reads 0,0,0,255 and adds nothing to rectSum.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    player_->Render(0);
  }
  // The frame buffer pixel (GL rows from the bottom) under a stage point.
  ::testing::AssertionResult stageIs(float sx, float sy, testsupport::Rgba wanted) {
    // The 640 by 480 here must agree with the stage line of kMovie, or points map to the wrong
    // pixels.
    const movie::StageMapping m = movie::MapStage(player_->GetMovie()->GetViewport(), 640, 480);
    const int x = static_cast<int>(m.offsetX + sx * m.scale), y = static_cast<int>(m.offsetY + sy * m.scale);
    // Turns a row counted from the top into one counted from the bottom: on a surface 480 high, y
    // 80 becomes row 399.
    return real_.pixelIs(x, real_.height() - 1 - y, wanted);
  }
  // The sum of every colour channel over a stage rectangle, from one read of the frame.
  long rectSum(float sx, float sy, float sw, float sh) {
    const movie::StageMapping m = movie::MapStage(player_->GetMovie()->GetViewport(), 640, 480);
    const int w = real_.width(), h = real_.height();
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
    // Rows are packed without padding, as the index below takes w * 4 bytes for a row.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The right and bottom edges are exclusive. The loops clip them to the surface, but not the
    // left and top, so a rectangle must start on the surface.
    const int x0 = static_cast<int>(m.offsetX + sx * m.scale), x1 = static_cast<int>(m.offsetX + (sx + sw) * m.scale);
    const int y0 = static_cast<int>(m.offsetY + sy * m.scale), y1 = static_cast<int>(m.offsetY + (sy + sh) * m.scale);
    long sum = 0;
    for (int y = y0; y < y1 && y < h; ++y)
      for (int x = x0; x < x1 && x < w; ++x) {
        const unsigned char* p = &pixels[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
        // Alpha is left out, so a sum of 0 means that the whole rectangle is black.
        sum += p[0] + p[1] + p[2];
      }
    return sum;
  }

  testsupport::TempFolder folder_;
  testsupport::RealGl real_;
  CQxScaleformPlayer* player_ = nullptr;
  movie::Value root_;
};

TEST_F(RealGlMovie, VisibleClipsShowTheirColoursAtTheirRectangles) {
  frame();
  EXPECT_TRUE(stageIs(100, 80, {255, 0, 0, 255}));
  EXPECT_TRUE(stageIs(370, 250, {0, 0, 255, 255})) << "a child sits at its parent's position plus its own";
  EXPECT_TRUE(stageIs(310, 210, {0, 0, 0, 255})) << "a clip without a colour draws nothing";
  EXPECT_TRUE(stageIs(30, 30, {0, 0, 0, 255}));
  const movie::StageMapping m = movie::MapStage(player_->GetMovie()->GetViewport(), 640, 480);
  // Read as a raw pixel so that the channel can be compared with a tolerance: 0.5 * 255 = 127.5,
  // which may round either way.
  const testsupport::Rgba green =
      real_.pixel(static_cast<int>(m.offsetX + 90 * m.scale), real_.height() - 1 - static_cast<int>(m.offsetY + 350 * m.scale));
  EXPECT_NEAR(green[1], 128, 2) << "half alpha over black";
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RealGlMovie, AHiddenRootLeavesOnlyTheClearColour) {
  ASSERT_TRUE(root_.SetMember("visible", movie::Value(false)));
  frame();
  EXPECT_TRUE(stageIs(100, 80, {0, 0, 0, 255}));
  EXPECT_TRUE(stageIs(370, 250, {0, 0, 0, 255}));
  // The two points above could miss a stray clip; this covers the whole stage.
  EXPECT_EQ(rectSum(0, 0, 640, 480), 0);
}

TEST_F(RealGlMovie, TextChangesThePixelsInsideItsField) {
  frame();
  // The baseline. No clip overlaps the field, so whatever appears there later comes from the text.
  EXPECT_EQ(rectSum(200, 40, 300, 80), 0) << "no text yet";
  movie::Value label;
  ASSERT_TRUE(root_.GetMember("txt_Label", &label));
  ASSERT_TRUE(label.SetText("HUD 42"));
  frame();
  const long drawn = rectSum(200, 40, 300, 80);
  EXPECT_GT(drawn, 0) << "the text's glyphs";
  EXPECT_EQ(rectSum(520, 40, 100, 80), 0) << "nothing outside the field";
  // One text, although two frames have been drawn: the label was empty in the first.
  EXPECT_EQ(player_->GetHAL()->TextsDrawn(), 1u);
  ASSERT_TRUE(label.SetText("HUD 43"));
  frame();
  EXPECT_NE(rectSum(200, 40, 300, 80), drawn) << "another text, other pixels";
  if (HasFailure()) real_.writeFrame(testsupport::RealGl::framePath());
}

// A clip given a picture shows the picture's own colours across its rectangle, in place of its
// colour; a picture that cannot be read leaves the clip its colour, and so does no picture.
TEST_F(RealGlMovie, AClipShowsThePictureItIsGivenAndItsColourWithoutOne) {
  // 4 x 4: the top half red, the bottom half green.
  CQxBitmap picture;
  picture.SetFormat(CQxBitmap::ABGR_8888);
  picture.SetWidth(4);
  picture.SetHeight(4);
  // Null buffers make the bitmap provide its own storage, so format and size have to be set
  // beforehand.
  picture.SetBuffers(nullptr, 0, nullptr);
  ASSERT_NE(picture.GetTexels(), nullptr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Rows are stepped by the pitch and not by 4 * 4 bytes, since the bitmap decides how long a
      // row is.
      uint8_t* t = picture.GetTexels() + y * picture.GetPitch() + x * 4;
      t[0] = y < 2 ? 255 : 0;
      t[1] = y < 2 ? 0 : 255;
      t[2] = 0;
      t[3] = 255;
    }
  std::filesystem::create_directories(folder_.file("cards"));
  ASSERT_TRUE(picture.SavePng("cards/test.png"));  // through the system layer, into the data folder
  movie::Value clip;
  ASSERT_TRUE(root_.GetMember("mov_Picture", &clip));
  frame();
  EXPECT_TRUE(stageIs(570, 350, {0, 0, 255, 255})) << "its colour before any picture";
  // The order matters. The missing name follows a good picture, so it shows that the old picture
  // is dropped and not kept; the good one then returns, with its extension this time, before the
  // empty name takes it away again.
  const struct {
    const char* name;
    testsupport::Rgba top, bottom;
  } steps[] = {
      {"cards/test", {255, 0, 0, 255}, {0, 255, 0, 255}},
      {"cards/missing", {0, 0, 255, 255}, {0, 0, 255, 255}},
      {"../cards/test", {0, 0, 255, 255}, {0, 0, 255, 255}},
      {"cards/test.png", {255, 0, 0, 255}, {0, 255, 0, 255}},
      {"", {0, 0, 255, 255}, {0, 0, 255, 255}},
  };
  for (const auto& step : steps) {
    const movie::Value name(step.name);
    ASSERT_TRUE(clip.Invoke("SET_ImageDataString", nullptr, &name, 1));
    frame();
    // The clip spans 300 to 400 downwards and the picture's halves meet at 350. Sampling at 310
    // and 390 keeps clear of any blending there.
    EXPECT_TRUE(stageIs(570, 310, step.top)) << step.name;
    EXPECT_TRUE(stageIs(570, 390, step.bottom)) << step.name;
    EXPECT_TRUE(stageIs(510, 350, {0, 0, 0, 255})) << step.name << ": nothing outside the clip";
  }
  EXPECT_GE(player_->GetHAL()->PicturesDrawn(), 2u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  if (HasFailure()) real_.writeFrame(testsupport::RealGl::framePath());
}

TEST_F(RealGlMovie, DrawingLeavesDepthTestingOff) {
  // Switched on first, so that finding it off afterwards is the work of drawing and not the
  // default.
  glEnable(GL_DEPTH_TEST);
  frame();
  GLboolean depth = GL_TRUE;
  glGetBooleanv(GL_DEPTH_TEST, &depth);
  EXPECT_EQ(depth, GL_FALSE);
  // Guards against a pass in which nothing was drawn.
  EXPECT_GT(player_->GetHAL()->QuadsDrawn(), 0u);
}

}  // namespace
