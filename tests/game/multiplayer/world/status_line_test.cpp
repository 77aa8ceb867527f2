// The session's status line across the top of the screen: however long its text and whatever the
// font, every glyph it draws lies within the screen's width, centred.
#include <gtest/gtest.h>

#include <cmath>

#include "frame/bitmap_font.h"
#include "frame/frame_state.h"
#include "frame/quad_batch.h"
#include "multiplayer/session.h"
#include "support/font_file.h"
#include "support/test_world.h"

namespace {

class StatusLine : public testsupport::GameTest {
 protected:
  void TearDown() override {
    delete gFrame.NormalFont;
    gFrame.NormalFont = nullptr;
    SessionReset();
  }
};

TEST_F(StatusLine, TheLineFitsTheScreenWidthWithAWideFontAndIsCentred) {
  world().folder().write("test.font", testsupport::SampleFontFile().bytes());
  struct Case {
    const char* name;
    float fontScale;
    float screenWidth;
  };
  const Case cases[] = {{"a narrow font keeps its size", 1.0f, 1280.0f},
                        {"a wide font on a wide screen", 4.0f, 1920.0f},
                        {"a wide font on a small screen", 4.0f, 640.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delete gFrame.NormalFont;
    gFrame.NormalFont = new BitmapFont("test.font", c.fontScale);
    ASSERT_TRUE(gFrame.NormalFont->Loaded());
    gFrame.ScreenWidth = c.screenWidth;
    SetSessionId(0x0184000000000002ull);
    StartSession();
    char line[256];
    ASSERT_TRUE(FormatSessionStatusLine(line, sizeof line));
    const float asked = c.screenWidth * 0.5f / 640.0f;
    const float wide = gFrame.NormalFont->MeasureText(FontText{0, 0, asked, 0, 0, -1, -1, line});
    ResetQuadBatch();
    DrawSessionStatusLine();
    const QuadBatchCounts counts = GetQuadBatchCounts();
    const QuadVertex* v = GetQuadVertices();
    ASSERT_GT(counts.quads, 10) << "the line was drawn";
    // The batch's x runs from -1 (the screen's left edge) to 1 (its right); in pixels here.
    float left = 1e9f, right = -1e9f;
    for (int32_t i = 0; i < counts.quads * 4; ++i) {
      left = std::fmin(left, (v[i].x + 1.0f) * 0.5f * c.screenWidth);
      right = std::fmax(right, (v[i].x + 1.0f) * 0.5f * c.screenWidth);
    }
    EXPECT_GE(left, 0.0f);
    EXPECT_LE(right, c.screenWidth);
    EXPECT_NEAR(left, c.screenWidth - right, c.screenWidth * 0.05f) << "centred";
    if (wide <= c.screenWidth * 0.9f) {
      EXPECT_GT(right - left, wide * 0.9f) << "a line that fits keeps its size";
    }
    LeaveSession();
  }
}

}  // namespace
