// A prompt or dialog leaves nothing behind: once it is answered or closed and has faded, every GUI
// group's target and visibility is what it was before it was shown, whichever of its buttons
// answered it.
#include <functional>
#include <string>
#include <vector>

#include "frame/world.h"
#include "gui/challenge_dialog.h"
#include "gui/god_powers.h"
#include "gui/menus.h"

#include "gui/gui_frame.h"
#include "gui/gui_tables.h"
#include "gui/gui_touch.h"
#include "gui/menu_state.h"
#include "gui_fixture.h"
#include "multiplayer/prompt_dialogs.h"

namespace {

class PromptClose : public guitest::GuiWorldTest {
 protected:
  // The frames of the GUI's own update that move the groups and run the panels' events.
  static void frames(int n) {
    for (int i = 0; i < n; ++i) {
      EaseGuiGroups();
      UpdateGuiState(1.0f / 60.0f);
    }
  }
  static std::vector<GuiGroup> groups() { return std::vector<GuiGroup>(GuiGroups, GuiGroups + GUI_GROUP_COUNT); }
};

TEST_F(PromptClose, EveryPromptAnsweredByEachOfItsButtonsLeavesEveryGroupAsItWas) {
  struct Case {
    int32_t kind;
    int32_t command;
  };
  // The name prompts' single button (their OK, command 48) and the others' answers: the first
  // button (47), the second (49: the feedback question's NO, the invitation's NOT NOW) and the
  // cancel (48).
  const Case cases[] = {{5, GUI_CMD_PROMPT_CANCEL}, {7, GUI_CMD_PROMPT_CANCEL}, {3, GUI_CMD_PROMPT_FIRST},
                        {3, GUI_CMD_PROMPT_SECOND}, {8, GUI_CMD_PROMPT_SECOND}, {3, GUI_CMD_PROMPT_CANCEL},
                        {1, GUI_CMD_PROMPT_CANCEL}};
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + ", command " + std::to_string(c.command));
    frames(300);
    const std::vector<GuiGroup> before = groups();
    ShowHubPrompt(c.kind);
    frames(120);
    ASSERT_GT(GuiGroups[GUI_GROUP_PROMPT].visibility, 0.9f);
    HandleGuiCommand(c.command, 0);
    frames(300);
    for (int32_t g = 0; g < GUI_GROUP_COUNT; ++g) {
      EXPECT_EQ(GuiGroups[g].target, before[g].target) << "group " << g;
      EXPECT_NEAR(GuiGroups[g].visibility, before[g].visibility, 0.01f) << "group " << g;
    }
  }
}

// The dialogs a player opens and closes at home, each by its own way in and out: the power
// information panel (the bar's tab, a slot's "i", its "x", the tab again), the pause menu (Escape, Continue), the challenge gate
// that a town too small for the mission meets (its prompt, "BACK TO HOMEWORLD"), the invitation
// (NOT NOW) and the clan prompt (cancel).
TEST_F(PromptClose, EveryDialogClosedLeavesEveryGroupAsItWas) {
  constexpr int32_t kMission = 3;
  constexpr int32_t kPowerInfoClose = 70;  // the power information panel's "x" [-61]
  constexpr int32_t kPowerBarToggle = 1;   // the bar's tab [-62]
  struct Case {
    const char* name;
    std::function<void()> open, close;
  };
  const Case cases[] = {
      {"power information panel",
       [] {
         SortPowerBar();
         HandleGuiCommand(GUI_CMD_GROUP_TOGGLE, kPowerBarToggle);
         frames(60);
         HandleGuiCommand(GUI_CMD_SLOT_INFO_FIRST + 1, -1);
       },
       [] {
         HandleGuiCommand(GUI_CMD_GROUP_CLOSE, kPowerInfoClose);
         frames(60);
         HandleGuiCommand(GUI_CMD_GROUP_TOGGLE, kPowerBarToggle);
       }},
      {"pause menu", [] { GuiGroups[GUI_GROUP_MENU_PANEL].target = 1.0f; }, [] { HandleMenuAction(114); }},
      {"challenge gate",
       [] {
         G->missionMap = kMission;
         G->mapInfo[kMission].minFollowers[0] = G->populationCount + 1;
         G->mapInfo[kMission].maxFollowers[0] = G->populationCount + 5;
         OpenChallengeDialog(30.0f);
         UpdateChallengeDialog(1.0f / 60.0f);  // the main draw's step, which finds the town too small
       },
       [] { HandleGuiCommand(GUI_CMD_PROMPT_CANCEL, 0); }},
      {"invitation", [] { ShowHubPrompt(8); }, [] { HandleGuiCommand(GUI_CMD_PROMPT_CANCEL, 0); }},
      {"clan prompt", [] { ShowHubPrompt(6); }, [] { HandleGuiCommand(GUI_CMD_PROMPT_CANCEL, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frames(300);
    const std::vector<GuiGroup> before = groups();
    c.open();
    frames(120);
    const std::vector<GuiGroup> open = groups();
    bool changed = false;
    for (int32_t g = 0; g < GUI_GROUP_COUNT; ++g) changed = changed || open[g].target != before[g].target;
    ASSERT_TRUE(changed) << "it never opened";
    c.close();
    frames(300);
    for (int32_t g = 0; g < GUI_GROUP_COUNT; ++g) {
      EXPECT_EQ(GuiGroups[g].target, before[g].target) << "group " << g;
      EXPECT_NEAR(GuiGroups[g].visibility, before[g].visibility, 0.01f) << "group " << g;
    }
  }
}

}  // namespace
