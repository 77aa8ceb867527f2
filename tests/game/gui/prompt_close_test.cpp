// A prompt leaves nothing behind: once it is answered and has faded, every GUI group's target and
// visibility is what it was before the prompt was shown, whichever of its buttons answered it.
#include <string>
#include <vector>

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
  // button (47) and the cancel (48).
  const Case cases[] = {{5, GUI_CMD_PROMPT_CANCEL}, {7, GUI_CMD_PROMPT_CANCEL}, {3, GUI_CMD_PROMPT_FIRST},
                        {3, GUI_CMD_PROMPT_CANCEL}, {1, GUI_CMD_PROMPT_CANCEL}};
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

}  // namespace
