/*
 * Draws the story event's map, fills the reward rows of the challenge panel and keeps the timing
 * of the story's messages. The map, the rewards and the message checks start from the current
 * story step, which is -1 when the current mission is not one of the story's. One static state
 * holds the textures, message times, sender name, panel values and the pending temple request, and
 * the game reset clears it. Message start times and the running flag are stored results: they are
 * right only after the functions that compute them have run.
 */
#include "gui/story_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/game_clock.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "frame/svc_hud.h"
#include "frame/svc_render.h"
#include "frame/texture_files.h"
#include "frame/world.h"
#include "gui/challenge_dialog.h"
#include "gui/gui_draw.h"
#include "gui/gui_frame.h"
#include "gui/gui_neighbours.h"
#include "gui/gui_tables.h"
#include "gui/gui_tunables.h"
#include "gui/menu_state.h"
#include "hud/hub_lobby.h"
#include "level/level_neighbours.h"
#include "online/player_data.h"
#include "settlements/cards.h"

namespace {

constexpr int32_t kFirstEvent = 0;
// The groups that count as dialogs, both for the open test and for the fade reset.
constexpr int32_t kDialogGroups[4] = {GUI_GROUP_MENU_PANEL, GUI_GROUP_POWER_INFO, GUI_GROUP_CHALLENGE,
                                      GUI_GROUP_PROMPT};
constexpr int32_t kMultiplierIconCode = 4;
// Entry i has its icon at row 106 + 2i and its price at 107 + 2i, so the four entries take rows
// 106 to 113.
constexpr int32_t kRewardRowFirst = 106;  // icon and price rows alternate, four entries
constexpr uint32_t kBlack = 0x000000u;

struct StoryState {
  CQxTexture* sheet;
  // Set before the first load attempt, so a sheet that fails to load is not tried again until a
  // reset.
  bool sheetLoaded;
  CQxTexture* background;
  // The image name that background was loaded for; a different name in the event table triggers a
  // reload.
  char backgroundName[128];
  float messageStarts[STORY_MESSAGE_ROWS];
  float messagesTotal;
  bool messageRunning;
  char senderName[64];
  ChallengePanelState panel;
  MainTempleRequest mainTemple;
};
StoryState g_story;

// The textures are freed before the state is overwritten, since the assignment drops the only
// pointers kept here. It also clears sheetLoaded, so the next drawing loads the sheet again.
void resetStory() {
  FreeTextureFile(g_story.sheet);
  FreeTextureFile(g_story.background);
  g_story = StoryState{};
  // The reward rows point at this panel's tints and layout only while it fills them.
  for (int32_t row = kRewardRowFirst; row < kRewardRowFirst + 2 * 4; ++row) {
    GuiElements[row].tint = nullptr;
    GuiElements[row].xOffset = nullptr;
  }
}
GAME_RESET_HOOK(StoryMap, resetStory);

const StoryStepRow* stepRow(int32_t step) {
  if (step < 0 || step >= StoryStepCount()) return nullptr;
  return &gBootTables.storySteps[kFirstEvent][step];
}

// A step opens at its own age: with ageId 3, scrapbook level 3 is enough and level 2 is not.
bool reachable(const StoryStepRow& row) { return GetScrapbookLevel() >= row.ageId; }

bool isCardEntry(const MissionReward& e) { return e.kind == 1; }

// ---- drawing ------------------------------------------------------------------------------------
struct MapFrame {
  // Measures of one drawing, all derived from the screen size: unit is pixels per map unit, s the
  // basic icon size, b a tenth of it, F the text scale and top the map's upper edge, which may be
  // negative.
  float w, h, unit, s, b, border, F, top;
  uint32_t A1, A2, white;
  float alpha;
};

// cu and cv count whole cells of the sheet, column first, and are turned into texture coordinates
// here.
void cellQuad(const MapFrame& f, float x, float y, float w, float h, int32_t cu, int32_t cv, uint32_t colour) {
  DrawQuad(x, y, w, h, 0.0f, colour, g_story.sheet, 0, STORY_SHEET_CELL * cu, STORY_SHEET_CELL * cv,
           STORY_SHEET_CELL, STORY_SHEET_CELL, 0.0f, 0.0f);
  (void)f;
}

void ensureTextures() {
  if (!g_story.sheetLoaded) {
    g_story.sheetLoaded = true;
    g_story.sheet = LoadTextureFile(STORY_SHEET_TEXTURE);
  }
  const char* image = gBootTables.storyEvent.image ? gBootTables.storyEvent.image : "";
  // Nothing to do when the name is unchanged and its texture is loaded, or when the name is empty.
  // A background that failed to load passes this test and is tried again on the next drawing.
  if (std::strcmp(image, g_story.backgroundName) == 0 && (g_story.background || !*image)) return;
  if (g_story.background) FreeTextureFile(g_story.background);
  g_story.background = nullptr;
  std::snprintf(g_story.backgroundName, sizeof g_story.backgroundName, "%s", image);
  if (!*image) return;
  char path[192];
  std::snprintf(path, sizeof path, STORY_BACKGROUND_FORMAT, image);
  g_story.background = LoadTextureFile(path);
}

void drawStepLabel(const MapFrame& f, float cx, float y, float size, bool done, const char* age) {
  const float labelY = y - 0.1f * size;
  DrawNineSlice(cx - f.s, labelY - f.s + f.b, 10.0f * f.s, 1.6f * f.s, 0.0f, STORY_SHEET_CELL, STORY_SHEET_CELL,
                STORY_SHEET_CELL, f.border, 0.25f, f.white, g_story.sheet);
  // An unfinished step gets this cell on its label; for a finished one the caller draws the tick
  // at the same spot.
  if (!done) cellQuad(f, cx - f.s * 0.5f, labelY - f.s * 0.5f, f.s, f.s, 6, 0, f.white);
  DrawTextF(gFrame.ThinFont, cx, labelY - 0.4f * f.s, 8.0f * f.s, 0.6f * f.F, 1, f.A1 | kBlack, 0, 0, 0, "%s", age);
}

// The box stands above the step's marker and grows upwards with its rows. It uses the rewards of
// level 0.
void drawRewardBox(const MapFrame& f, int32_t cur, const StoryStepRow& row, float markerTop) {
  const StoryStepRewards r = GetStoryStepRewards(cur, 0);
  // The 2 stands for the step number and the multiplier. The rest must match the iconRow calls
  // below, or the last rows would leave the box: gems alone give 3 rows, a height of 3 * 2.1 = 6.3
  // icon sizes.
  int32_t rows = 2 + (r.gems > 0) + (r.belief > 0) + (r.followers > 0);
  for (int32_t slot : r.slots) rows += slot != -1;
  const float rowH = 2.0f * f.s + f.b;
  const float boxW = 3.0f * f.s, boxH = rowH * static_cast<float>(rows);
  const float left = f.unit * row.x - boxW * 0.5f;
  const float top = markerTop - f.s - boxH;
  DrawNineSlice(left, top, boxW, boxH, STORY_SHEET_CELL, STORY_SHEET_CELL, STORY_SHEET_CELL, STORY_SHEET_CELL,
                f.border, 0.25f, f.white, g_story.sheet);
  DrawTextF(gFrame.ThinFont, left, top + f.b, boxW, f.F, 1, f.A1 | kBlack, 0, 0, 0, "%d", cur + 1);
  float rowTop = top + 2.0f * f.s;
  const uint32_t separator = (static_cast<uint32_t>(f.alpha * 64.0f) << 24) | kBlack;
  // Draws a thin separator and an icon under it, then moves rowTop down, so the order of the calls
  // is the order in the box.
  auto iconRow = [&](int32_t cu, int32_t cv) {
    DrawQuad(left + (boxW - 2.0f * f.s) * 0.5f, rowTop, 2.0f * f.s, f.b, 0.0f, separator, g_story.sheet, 0, 0.1875f,
             0.1875f, 0.0f, 0.0f, 0.0f, 0.0f);
    cellQuad(f, left + (boxW - 2.0f * f.s) * 0.5f, rowTop + f.b, 2.0f * f.s, 2.0f * f.s, cu, cv, f.white);
    rowTop += rowH;
  };
  for (int32_t slot : r.slots)
    if (slot != -1) iconRow(slot == 0 ? 5 : 4, 0);
  if (r.gems > 0) iconRow(2, 1);
  if (r.belief > 0) iconRow(4, 1);
  if (r.followers > 0) iconRow(3, 1);
  cellQuad(f, left, rowTop, 2.0f * f.s, 2.0f * f.s, 5, 1, f.white);
  DrawTextF(gFrame.ThinFont, left, rowTop + 0.3f * 2.0f * f.s, boxW - 2.0f * f.b, 0.6f * f.F, 2, f.A1 | kBlack, 0, 0,
            0, "%d", r.multiplier);
}

}  // namespace

// ---- steps and rewards -----------------------------------------------------------------------------

int32_t StoryStepCount() {
  // The table's count is clamped to the rows the array holds, so loops up to this count stay
  // inside storySteps.
  return std::clamp(gBootTables.storyStepCount[kFirstEvent], 0, STORY_STEP_ROWS);
}

// Callers test the result for >= 0: a step out of range or a mission past the map table gives -1.
int32_t StoryStepMission(int32_t step) {
  if (step < 0 || step >= StoryStepCount()) return -1;
  const int32_t mission = GetListedMission(step);
  return mission < MAP_INFO_COUNT ? mission : -1;
}

int32_t CurrentStoryStep() {
  const int32_t step = FindCurrentMission();
  return step >= 0 && step < StoryStepCount() ? step : -1;
}

// Sorts a reward entry into state 0, state 1 or -1 for nothing to show. A card that pays gems,
// belief or followers also returns -1, because its amounts are shown instead; only a card without
// them returns its own kind. The three outputs may be null and are zero for entries that are not
// cards.
int32_t GetChallengeState(const MissionReward& entry, int32_t* gems, int32_t* belief, int32_t* followers) {
  int32_t g = 0, b = 0, f = 0;
  int32_t state = -1;
  switch (entry.kind) {
    case 1: {
      const int32_t kind = GetCardRewards(entry.cardHash, &g, &b, &f);
      state = g > 0 || b > 0 || f > 0 ? -1 : kind;
      break;
    }
    case 2:
      state = 0;
      break;
    case 3:
    case 5:
    case 6:
      state = 1;
      break;
    default:
      break;
  }
  if (gems) *gems = g;
  if (belief) *belief = b;
  if (followers) *followers = f;
  return state;
}

StoryStepRewards GetStoryStepRewards(int32_t step, int32_t level) {
  StoryStepRewards r{};
  // Zero is a real state, so empty slots must be marked with -1; those past the counted rewards
  // keep it.
  for (int32_t& slot : r.slots) slot = -1;
  const int32_t mission = StoryStepMission(step);
  r.multiplier = mission >= 0 ? GetMissionLevelMultiplier(mission, level) : 0;
  const MissionReward* entries = MissionRewards(mission, level);
  if (!entries) return r;
  const int32_t n = CountedRewardSlots(entries);
  for (int32_t i = 0; i < n; ++i) {
    int32_t g = 0, b = 0, f = 0;
    r.slots[i] = GetChallengeState(entries[i], &g, &b, &f);
    if (isCardEntry(entries[i])) {
      r.gems += g;
      r.belief += b;
      r.followers += f;
    }
  }
  return r;
}

const ChallengePanelState& GetChallengePanel() { return g_story.panel; }

// Refills the panel from the current mission and level. The GUI rows hold pointers into the panel
// state, so later changes to tints and offset reach them without another call.
void UpdateChallengePanel(float, int32_t layout) {
  ChallengePanelState& p = g_story.panel;
  const int32_t mission = CurrentMission(), level = CurrentLevel();
  const MissionReward* entries = MissionRewards(mission, level);
  const int32_t* choice = MissionLevelChoice(mission, level);
  const int32_t n = entries ? CountedRewardSlots(entries) : 0;
  int32_t active = 0;
  for (int32_t i = 0; i < REWARD_SLOTS; ++i) {
    const bool on = entries && entries[i].kind != 0 && i < n;
    active += on;
    // An entry is bright while the choice does not exceed its threshold: with a threshold of 3,
    // choice 3 is white and choice 4 is faint. The unsigned comparison turns a negative choice
    // into a huge number, so "no choice" does not light up ordinary entries.
    const bool white = on && choice && static_cast<uint32_t>(*choice) <= static_cast<uint32_t>(entries[i].threshold);
    p.tints[i] = on ? (white ? 0xFFFFFFFFu : 0x30FFFFFFu) : 0x00FFFFFFu;
    gGuiBindings.rewardPrice[i] = "";
    // Icons come in pairs, bright then dim, and r picks the second of the pair for entries that
    // are off or not white.
    const int32_t r = on && white ? 0 : 1;
    int32_t g = 0, b = 0, f = 0;
    const int32_t state = entries ? GetChallengeState(entries[i], &g, &b, &f) : -1;
    int32_t c = REWARD_ICON_NONE;
    // One icon per entry, the first match winning: a card with both gems and belief shows gems. An
    // entry past the counted ones may still get a code here, but its tint has zero alpha.
    if (g > 0) c = 2 + r;
    else if (b > 0) c = r;
    else if (f > 0) c = 4 + r;
    else if (state != -1) c = 10 + r;
    p.iconCodes[i] = c;
    gGuiBindings.rewardIconU[i] = static_cast<float>(c % REWARD_ICON_COLUMNS) * REWARD_ICON_CELL_W;
    gGuiBindings.rewardIconV[i] = static_cast<float>(c / REWARD_ICON_COLUMNS) * REWARD_ICON_CELL_H;
    GuiElement& icon = GuiElements[kRewardRowFirst + 2 * i];
    icon.tint = &p.tints[i];
    icon.xOffset = &p.layoutOffset;
    GuiElements[kRewardRowFirst + 2 * i + 1].xOffset = &p.layoutOffset;
  }
  std::snprintf(p.multiplierText, sizeof p.multiplierText, "%dx",
                mission >= 0 ? GetMissionLevelMultiplier(mission, level) : 0);
  p.multiplierIconU = static_cast<float>(kMultiplierIconCode % REWARD_ICON_COLUMNS) * REWARD_ICON_CELL_W;
  p.multiplierIconV = static_cast<float>(kMultiplierIconCode / REWARD_ICON_COLUMNS) * REWARD_ICON_CELL_H;
  const float k = layout ? REWARD_LAYOUT_SPACING_GUI : REWARD_LAYOUT_SPACING_OTHER;
  // Centres the active entries: each one beyond the first moves the row left by half a spacing.
  // One entry gives -0.6, three give -k - 0.6. It needs the final count, so it comes after the
  // loop.
  p.layoutOffset = 0.5f * k * (1.0f - static_cast<float>(active)) - 0.6f;
}

// ---- the map ------------------------------------------------------------------------------------------

void DrawStoryEventPanel(float alpha) {
  if (GuiDrawingSkipped()) return;
  MapFrame f{};
  // A NaN or infinite alpha counts as 0, and the clamp keeps the products below within one byte
  // before they are shifted into the alpha position.
  f.alpha = std::clamp(std::isfinite(alpha) ? alpha : 0.0f, 0.0f, 1.0f);
  f.A1 = static_cast<uint32_t>(f.alpha * 255.0f) << 24;
  f.A2 = static_cast<uint32_t>(f.alpha * 64.0f) << 24;
  f.white = f.A1 | 0xFFFFFFu;
  f.w = gFrame.ScreenWidth;
  f.h = gFrame.ScreenHeight;
  // Table positions are on a map 1024 units wide, drawn as a square as wide as the screen and
  // centred vertically. At 1920 x 1080 a unit is 1.875 pixels and top is -420, so y 512 lands at
  // 960 - 420 = 540, mid-screen.
  f.unit = f.w / 1024.0f;
  f.s = 0.015f * f.w;
  f.b = 0.1f * f.s;
  f.border = 0.5f * f.s;
  f.F = 0.00078125f * f.h;
  f.top = (f.h - f.w) * 0.5f;
  ensureTextures();
  const int32_t cur = CurrentStoryStep();
  const int32_t count = StoryStepCount();
  DrawQuad(0.0f, f.top, f.w, f.w, 0.0f, f.white, g_story.background, 0, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
  DrawTextF(gFrame.ThinFont, 2.0f * f.s, 2.0f * f.s, f.w - 20.0f * f.s, 1.2f * f.F, 0, f.A1, 0, 0, 0, "%s %d/%d",
            gBootTables.storyEvent.name ? gBootTables.storyEvent.name : "", cur + 1, count);
  float curTop = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    const StoryStepRow& row = gBootTables.storySteps[kFirstEvent][i];
    const float x = f.unit * row.x, y = f.unit * row.y + f.top;
    // With no current step cur is -1, so no step is drawn as done and the title shows 0 of the
    // count.
    const bool done = i < cur;
    int32_t cu = 0;
    float size = (i == count - 1 ? StoryFinalScale : StoryStarScale) * f.s;
    // Only normal steps change their picture when done; advance steps have their own cell and
    // size, and other types keep cell 0.
    if (row.challengeType == StoryStepNormalHash) {
      cu = done ? 1 : 0;
    } else if (row.challengeType == StoryStepAdvanceHash) {
      cu = 3;
      size = StoryAdvanceScale * f.s;
    }
    float angle = 0.0f;
    // Only the current step wobbles, and only once its age is reached.
    if (i == cur && !done && reachable(row)) angle = std::sin(GetGameTime() * StoryStarWobbleSpeed) * StoryStarWobbleSize;
    DrawRotatedQuad(x + size * 0.5f, y + size * 0.5f, size, size, 0.0f, f.white, g_story.sheet, 0, angle,
                    STORY_SHEET_CELL * cu, 0.0f, STORY_SHEET_CELL, STORY_SHEET_CELL, 0.0f, 0.0f);
    const float cx = x + size * 0.5f;
    // The tick sits on the step's label: a step without an age text has neither.
    if (row.age && *row.age) {
      drawStepLabel(f, cx, y, size, done, row.age);
      if (done) cellQuad(f, cx - f.s * 0.5f, y - 0.1f * size - f.s * 0.5f, f.s, f.s, 2, 0, f.white);
    }
    if (i == cur) curTop = y;
  }
  const StoryStepRow* row = stepRow(cur);
  // Drawn after the loop so that the box covers neighbouring markers instead of being covered by
  // them.
  if (cur >= 0 && row && reachable(*row)) drawRewardBox(f, cur, *row, curTop);
  FlushQuads();
}

// ---- story messages ----------------------------------------------------------------------------------

void ComputeStoryMessageTimes() {
  float at = 0.0f;
  for (int32_t i = 0; i < STORY_MESSAGE_ROWS; ++i) {
    g_story.messageStarts[i] = at;
    const float d = gBootTables.storyMessages[i].interval;
    if (std::isfinite(d)) at += d;
  }
  g_story.messagesTotal = at;
}

float StoryMessageStart(int32_t row) {
  return row >= 0 && row < STORY_MESSAGE_ROWS ? g_story.messageStarts[row] : 0.0f;
}
float StoryMessagesTotal() { return g_story.messagesTotal; }

// Past the first step the text counts as done, and without a current step it does not. On the
// first step the clock times the message speed must pass the end of message 0: with an interval of
// 4 and a speed of 2, that is after 2 seconds.
bool IsStoryTextDone() {
  const int32_t step = CurrentStoryStep();
  if (step > 0) return true;
  if (step < 0) return false;
  ComputeStoryMessageTimes();
  const float firstEnd = g_story.messageStarts[1];
  return StoryMessageSpeed * static_cast<float>(GetPlayerData().missionElapsedTime) > firstEnd;
}

void UpdateStoryMessageState() {
  ComputeStoryMessageTimes();
  const double clock = GetPlayerData().missionElapsedTime;
  // A clock of exactly zero means the story has not started, so the messages are not running then.
  g_story.messageRunning = clock != 0.0 && clock < static_cast<double>(g_story.messagesTotal);
}

bool IsStoryMessageRunning() { return g_story.messageRunning; }

bool IsStoryMessageShowing() { return g_story.messageRunning && GuiGroups[GUI_GROUP_RIGHT_PANEL].target == 1.0f; }

void ApplyStoryLevel() {
  g_story.senderName[0] = '\0';
  // Searched from the end, so the last message that names a sender decides; with none the name
  // stays empty.
  for (int32_t i = STORY_MESSAGE_ROWS - 1; i >= 0; --i) {
    const char* sender = gBootTables.storyMessages[i].sender;
    if (sender && *sender) {
      std::snprintf(g_story.senderName, sizeof g_story.senderName, "%s", sender);
      break;
    }
  }
  // The invitation names whoever sends it: the story's sender goes where every invitation reads
  // its name from, before the anchoring below may show it.
  SetOpponentName(StorySenderName());
  if (!G) return;
  // storyStep holds a temple's m_id here, as RequestMainTempleScreen stored it, not an index into
  // the list.
  const int32_t number = GetPlayerData().storyStep;
  bool placed = false;
  for (Temple* t = G->temples.First(); t; t = G->temples.Next(t)) {
    if (t->m_id != number) continue;
    t->PlaceMissionEvent();
    placed = true;
  }
  // No temple started the story (a world saved before any was tapped, or one whose temple is gone):
  // the mission is still offered, at whichever story temple stands.
  if (!placed) BeginMissionPrompt();
}

void BeginMissionPrompt() {
  if (!G) return;
  for (Temple* t = G->temples.First(); t; t = G->temples.Next(t)) t->PlaceMissionEvent();
}

const char* StorySenderName() { return g_story.senderName; }

// Adds up the targets, not the eased visibility, so a dialog counts as open as soon as its target
// is 1 and stops counting once it is set to 0.
bool IsAnyDialogGroupOpen() {
  float sum = 0.0f;
  for (int32_t g : kDialogGroups) sum += GuiGroups[g].target;
  return sum >= 1.0f;
}

bool IsPowerPanelOpen() { return GuiGroups[GUI_GROUP_POWER_INFO].target > 0.0f; }

// The running flag is cleared along with the clock, so readers see the change before the next
// update.
void ResetStoryState() {
  GetPlayerData().missionElapsedTime = 0.0;
  g_story.messageRunning = false;
  ResetMessagePanelStory();
}

// Only the visibility is cleared; a group whose target is still up keeps that target.
void ResetPanelFades() {
  for (int32_t g : kDialogGroups) GuiGroups[g].visibility = 0.0f;
}

// temple is an index into the world's temples. A negative time leaves the story clock and the
// request's old time as they are, but the request is still marked pending and the temple still
// recorded.
void RequestMainTempleScreen(int32_t temple, double elapsedSeconds) {
  MainTempleRequest& r = g_story.mainTemple;
  r.pending = true;
  r.temple = temple;
  // The request's running time is the story's clock: a time given starts the story's messages
  // from there (zero tells them again, and their end offers the mission once more).
  if (elapsedSeconds >= 0.0) {
    r.elapsedSeconds = elapsedSeconds;
    if (elapsedSeconds == 0.0) ResetStoryState();
    else GetPlayerData().missionElapsedTime = elapsedSeconds;
  }
  // The story's message starts at this temple: the mission it ends in is anchored here.
  const Temple* t = G && temple >= 0 ? G->temples.At(temple) : nullptr;
  // Stores the temple's m_id rather than its index, because ApplyStoryLevel finds the temple again
  // by that number. Without a world or a valid temple the old value stays.
  if (t) GetPlayerData().storyStep = t->m_id;
}
