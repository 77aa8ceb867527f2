#include "hud/refusal_line.h"

#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "hud/hud_manager.h"
#include "hud/hud_values.h"

const char* const REFUSAL_SCULPT_NO_BELIEF = "Not enough belief to shape the land.";
const char* const REFUSAL_DOUBLE_CLICK_LOCKED = "Double-click shaping is not unlocked yet.";
const char* const REFUSAL_OUTSIDE_INFLUENCE = "Only land near your followers can be shaped.";
const char* const REFUSAL_POWER_NO_BELIEF = "Not enough belief for this power.";
const char* const REFUSAL_POWER_NO_GEMS = "Not enough gems for this power.";
const char* const REFUSAL_BOOST_NO_GEMS = "Not enough gems to finish this now.";
const char* const REFUSAL_CARD_WAITS = "The card waits: click it, then Close.";
const char* const REFUSAL_TEMPLE_UNFINISHED = "Your followers have not finished this temple yet.";
const char* const REFUSAL_SCULPT_PANNED = "Drag along the edge to shape it";
const char* const REFUSAL_SMART_HOMES = "Homes stand in the way: double-click land beside them.";
const char* const REFUSAL_SMART_NO_STEP = "Double-click beside a step of the land to move it.";
const char* const REFUSAL_RESULTS_WAIT = "Back or Rewards takes you home.";
const char* const REFUSAL_POWER_NOT_HERE = "Powers act on your land: close this screen first.";

void RefusalLine::Show(movie::Value& root, const char* text) {
  LogPrint(LOG_FLASH, "Refusal line: %s", text);
  shown = text;
  left = REFUSAL_LINE_SECONDS;
  movie::Value line = HudMemberPath(root, {"mov_Refusal"});
  HudInvoke(line, "SHOW_Refusal", {movie::Value(text)});
}

void RefusalLine::Update(movie::Value& root, float dt) {
  if (!(left > 0.0f)) return;
  left -= dt;
  if (left > 0.0f) return;
  left = 0.0f;
  shown = nullptr;
  movie::Value line = HudMemberPath(root, {"mov_Refusal"});
  HudInvoke(line, "HIDE_Refusal");
}

void ShowRefusalLine(const char* text) {
  if (gFrame.Hud) {
    gFrame.Hud->refusalLine.Show(gFrame.Hud->root, text);
    return;
  }
  LogPrint(LOG_FLASH, "Refusal line: %s", text);
}
