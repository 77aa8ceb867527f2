// The tunable edit box: Ctrl + Right Shift + F9 opens it over the GUI's text entry, Enter submits
// the typed line, a known tunable's value shows in a second box, and nothing answers unless the
// development setting is on.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/frame_state.h"
#include "input/keyboard_state.h"
#include "frame/keyboard.h"
#include "frame/quad_batch.h"
#include "frame/tunable_edit_box.h"
#include "frame/tunables.h"
#include "gui/menu_state.h"
#include "multiplayer/text_entry.h"
#include "support/test_world.h"

namespace {

class TunableEditBox : public testsupport::GameTest {
 protected:
  void SetUp() override {
    InitKeyboardState();
    gFrame.ScreenWidth = 1280;
  }
  // One frame of the box, with the keys held (bit 1) and F9 going down (bit 2) when asked.
  int frame(bool ctrl, bool rightShift, bool f9) {
    world().setKey(KEY_CTRL, ctrl ? 1 : 0);
    world().setKey(KEY_RIGHT_SHIFT, rightShift ? 1 : 0);
    world().setKey(KEY_F9, f9 ? 3 : 0);
    ResetQuadBatch();
    DrawTunableEditBox();
    return GetQuadBatchCounts().quads;
  }
  static void type(const char* text) { std::snprintf(gFrame.DebugCommand, DEBUG_COMMAND_MAX, "%s", text); }
};

TEST_F(TunableEditBox, OffWithoutTheDevelopmentSetting) {
  EXPECT_EQ(frame(true, true, true), 0);
  EXPECT_FALSE(IsDebugCommandEntryOpen());
  EXPECT_FALSE(IsKeyboardEntryActive());
}

TEST_F(TunableEditBox, TheKeysToggleItAndAKnownNameShowsItsValue) {
  harness::g_settings["ZYR/DevLinkHost"] = "127.0.0.1";
  EXPECT_EQ(frame(false, false, true), 0) << "F9 alone does nothing";
  EXPECT_EQ(frame(true, false, true), 0) << "nor with one modifier";
  EXPECT_FALSE(IsDebugCommandEntryOpen());
  EXPECT_EQ(frame(true, true, true), 2) << "open: the text field alone";
  EXPECT_TRUE(IsDebugCommandEntryOpen());
  EXPECT_EQ(gMenu.entryBuffer, gFrame.DebugCommand) << "the GUI's text entry types into the line";
  EXPECT_EQ(gMenu.entryKind, ENTRY_KIND_TUNABLE);

  SetConstant("ShowFrameRate", 0.25f);
  struct Case {
    const char* typed;
    int quads;
  };
  for (const Case& c : {Case{"ShowFrameRate", 4}, Case{"ShowFrameRate=1", 4}, Case{"ShowFrameRate,1,2", 4},
                        Case{"NoSuchTunable", 2}, Case{"Show", 2}, Case{"", 2}}) {
    type(c.typed);
    EXPECT_EQ(frame(false, false, false), c.quads) << c.typed;
  }

  // The entry holds the keyboard, so the keys reach neither the game nor the box; Enter hands the
  // line to the debug command handler once, and the box closes with the entry.
  type("ShowFrameRate,1");
  frame(true, true, true);
  EXPECT_TRUE(IsDebugCommandEntryOpen());
  EXPECT_EQ(world().fakes().calls("HandleDebugCommandLine"), 0);
  CommitTextEntry(false);
  EXPECT_EQ(world().fakes().calls("HandleDebugCommandLine"), 1);
  frame(false, false, false);
  EXPECT_FALSE(IsDebugCommandEntryOpen());
  EXPECT_EQ(world().fakes().calls("HandleDebugCommandLine"), 1) << "submitted once";

  // The next frame of the text entry gives the keys back, and they open the box again.
  UpdateTextEntry();
  frame(true, true, true);
  EXPECT_TRUE(IsDebugCommandEntryOpen());
  EXPECT_TRUE(IsKeyboardEntryActive());
}

TEST_F(TunableEditBox, ItClosesWhenTheTextEntryEnds) {
  harness::g_settings["ZYR/DevLinkHost"] = "127.0.0.1";
  frame(true, true, true);
  CommitTextEntry(true);  // Escape
  EXPECT_EQ(frame(false, false, false), 2) << "still drawn the frame it closes";
  EXPECT_FALSE(IsDebugCommandEntryOpen());
  EXPECT_EQ(frame(false, false, false), 0);
  EXPECT_EQ(world().fakes().calls("HandleDebugCommandLine"), 0) << "a cancelled line is not handled";
}

}  // namespace
