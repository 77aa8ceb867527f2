// The text box report in the test world: off unless set; once on, a frame's texts as the bitmap
// font drew them are logged when they differ from the last logged frame's, and not again while
// they stay; invisible and blank texts are left out.
#include "frame/text_boxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "frame/bitmap_font.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/quad_batch.h"
#include "frame/world.h"
#include "support/font_file.h"
#include "support/test_world.h"

namespace {

class TextBoxReport : public testsupport::GameTest {
 protected:
  void SetUp() override {
    LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
    ASSERT_TRUE(WorldCreate());
  }
  void TearDown() override { WorldDestroy(); }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(TextBoxReport, OffUnlessSetAndOnceOnEachChangeOfTheFramesTexts) {
  TextBoxReportStart();
  EXPECT_FALSE(IsTextBoxReportOn());
  NoteTextBox(1, 2, 3, 4, 255, 'F', "unseen", -1);
  TextBoxReportFrameEnd(1);
  EXPECT_EQ(world().logText().find("Text box"), std::string::npos) << "off by default";

  world().setSetting("ZYR", "ReportTextBoxes", "1");
  TextBoxReportStart();
  ASSERT_TRUE(IsTextBoxReportOn());
  auto frame = [](int32_t n, const char* second) {
    NoteTextBox(10.2f, 20.7f, 110.5f, 40.0f, 255, 'F', "Move Left", -1);
    NoteTextBox(300, 20, 400, 40, 128, 'C', second, 4);
    NoteTextBox(0, 0, 5, 5, 255, 'F', "   ", -1);  // blank: nothing to read
    TextBoxReportFrameEnd(n);
  };
  frame(1, "Back\nhome");
  frame(2, "Back\nhome");
  frame(3, "Quit");
  const std::string log = world().logText();
  EXPECT_NE(log.find("Text boxes at frame 1: 2"), std::string::npos) << log;
  EXPECT_NE(log.find("Text box 10,20,111,40 alpha 255 font: Move Left"), std::string::npos) << log;
  EXPECT_NE(log.find("Text box 300,20,400,40 alpha 128 movie cut: Back"), std::string::npos) << log;
  EXPECT_EQ(log.find("Text boxes at frame 2"), std::string::npos) << "the same texts are not logged again";
  EXPECT_NE(log.find("Text boxes at frame 3: 2"), std::string::npos) << log;
  EXPECT_EQ(count(log, "font: Move Left"), 2u);
}

// The bitmap font notes each line it draws, from its left as far as the line measures, when the
// report is on; a line drawn fully transparent is not seen.
TEST_F(TextBoxReport, TheBitmapFontNotesTheLinesItDraws) {
  world().setSetting("ZYR", "ReportTextBoxes", "1");
  TextBoxReportStart();
  gFrame.ScreenWidth = 1280;
  gFrame.ScreenHeight = 720;
  std::ofstream(world().folder().file("sample.font"), std::ios::binary) << testsupport::SampleFontFile().bytes();
  BitmapFont* font = CreateBitmapFont("sample.font", 1.0f);
  ASSERT_NE(font, nullptr);
  ASSERT_TRUE(font->Loaded());
  // The box reaches as far as the line measures.
  const float right = 100.0f + font->MeasureText(FontText{100, 50, 1.0f, 0xFFFFFFFFu, 0, -1, -1, "AB"});
  font->DrawText(FontText{100, 50, 1.0f, 0xFFFFFFFFu, 0, -1, -1, "AB"});
  font->DrawText(FontText{100, 90, 1.0f, 0x00FFFFFFu, 0, -1, -1, "AB"});
  TextBoxReportFrameEnd(7);
  DestroyBitmapFont(font);
  const std::string log = world().logText();
  EXPECT_NE(log.find("Text boxes at frame 7: 1"), std::string::npos) << log;
  const std::string box = "Text box 100,";
  const size_t at = log.find(box);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("," + std::to_string(static_cast<int>(std::ceil(right))) + ",", at), std::string::npos) << log;
  EXPECT_NE(log.find("alpha 255 font: AB", at), std::string::npos) << log;
}

}  // namespace
