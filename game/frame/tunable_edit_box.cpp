#include "frame/tunable_edit_box.h"

#include <cstring>

#include "frame/bitmap_font.h"
#include "frame/dev_link.h"
#include "frame/frame_state.h"
#include "frame/keyboard.h"
#include "frame/quad_batch.h"
#include "frame/svc_gui.h"
#include "frame/tunables.h"

namespace {

// The name of a typed line: up to the first '=' or ','.
void nameOf(const char* line, char* name, size_t size) {
  const size_t length = std::strcspn(line, "=,");
  const size_t kept = length < size - 1 ? length : size - 1;
  std::memcpy(name, line, kept);
  name[kept] = '\0';
}

void drawBox(float x, float y, float width, uint32_t inner) {
  DrawQuad(x, y, width, 40, 0, 0x80000000u, nullptr, 0, 0, 0, 1, 1, 0, 0);
  DrawQuad(x + 2, y + 2, width - 4, 36, 0, inner, nullptr, 0, 0, 0, 1, 1, 0, 0);
}

}  // namespace

void DrawTunableEditBox() {
  // The box can set any tunable and grant anything a debug line can: a development aid, off
  // unless the development setting is on.
  if (!IsDevelopmentSettingOn()) return;
  if (WasKeyPressed(KEY_F9) && IsKeyDown(KEY_RIGHT_SHIFT) && IsKeyDown(KEY_CTRL)) {
    if (IsDebugCommandEntryOpen()) SubmitDebugCommandEntry();
    else OpenDebugCommandEntry();
  }
  if (!IsDebugCommandEntryOpen()) return;
  if (!IsKeyboardEntryActive()) gFrame.DebugCommandOpen = false;
  const float width = gFrame.ScreenWidth - 120;
  drawBox(60, 0, width, 0xE0FFFFFFu);
  DrawTextFormatted(gFrame.NormalFont, 66, 6, 1, 0xFF000000u, 0, -1, "%s", gFrame.DebugCommand);
  char name[DEBUG_COMMAND_MAX];
  nameOf(gFrame.DebugCommand, name, sizeof name);
  const float value = GetConstant(name);
  if (value >= AUTOREG_NO_VALUE) return;
  drawBox(60, 40, 0.18f * gFrame.ScreenWidth, 0xE0FFE0C0u);
  DrawTextFormatted(gFrame.NormalFont, 66, 46, 1, 0xFF000000u, 0, -1, "%1.3f", value);
}
