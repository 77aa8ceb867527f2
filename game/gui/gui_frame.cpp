#include "gui/gui_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/svc_hud.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "frame/bitmap_font.h"
#include "gui/challenge_dialog.h"
#include "gui/god_powers.h"
#include "gui/gui_effects.h"
#include "gui/gui_tables.h"
#include "gui/gui_touch.h"
#include "gui/gui_tunables.h"
#include "gui/menu_state.h"
#include "gui/story_map.h"
#include "hud/hub_lobby.h"
#include "hud/hud_coords.h"
#include "hud/hud_manager.h"
#include "hud/shop_catalogue.h"
#include "multiplayer/hub.h"
#include "multiplayer/prompt_dialogs.h"
#include "multiplayer/text_entry.h"
#include "online/player_data.h"
#include "online/player_profile.h"
#include "frame/game_clock.h"
#include "qxcrt/zyr_api.h"
#include "render/sound.h"
#include "settlements/unlocks.h"

namespace {

GuiFrameState g_frame;

constexpr int32_t kExclusive[4] = {GUI_GROUP_MENU_PANEL, GUI_GROUP_POWER_INFO, GUI_GROUP_PROMPT, GUI_GROUP_CHALLENGE};
constexpr int32_t kMessageList = 2;  // the panel lists the wheel reaches: 2 messages, 3 clans
constexpr int32_t kClanList = 3;
constexpr int32_t kNameDialogGroup = PROMPT_GROUP_NAME_HINT;
constexpr int32_t kClanFormGroup = PROMPT_GROUP_CLAN_FIRST;
constexpr float kHostShown = 0.9f;
constexpr int32_t kPromptField = 25;
constexpr int32_t kPromptPlain = 26;
constexpr int32_t kPromptThird = 27;
constexpr int32_t kMessageLines = 1024;
constexpr int32_t kMessageRow = 50;  // the message panel's text

float ease(float value, float target) { return GUI_SCROLL_EASE * target + (1.0f - GUI_SCROLL_EASE) * value; }

const MiracleRow* miracleOf(int32_t kind) {
  for (const MiracleRow& row : gBootTables.miracles)
    if (row.id == kind && (row.title || row.imageId)) return &row;
  return kind >= 0 && kind < MIRACLE_ROWS ? &gBootTables.miracles[kind] : nullptr;
}

// The sheet cell of the kind's picture and whether the alternative picture is the one in use.
bool usesAltImage(int32_t kind) {
  if (!G) return false;
  if (kind == GOD_POWER_TOTEM_ACTIVATE) return !(G->totemFlags & POWER_FLAG_TOTEM_LOWERED);
  if (kind == GOD_POWER_TOTEM) {
    const int32_t p = G->localPlayer;
    return p >= 0 && p < 32 && !(G->totemRaisedMask & (1u << p));
  }
  return false;
}

const char* text(const char* s) { return s ? s : ""; }

void exclusivity() {
  float sum = 0.0f;
  for (int32_t g : kExclusive) sum += GuiGroups[g].target;
  if (sum >= 1.0f && gFrame.Hud && gFrame.Hud->IsActive()) {
    for (int32_t g : kExclusive) GuiGroups[g].target = 0.0f;
    ResetPanelFades();
  } else if (sum > 1.0f) {
    int32_t keep = kExclusive[0];
    for (int32_t g : kExclusive)
      if (GuiGroups[g].visibility > GuiGroups[keep].visibility) keep = g;
    for (int32_t g : kExclusive) GuiGroups[g].target = g == keep ? 1.0f : 0.0f;
  }
}

// The shown key is claimed, not unlocked (no rule unlocks it), so the claims are what remember it.
bool surveyShown() {
  if (IsUnlocked(SURVEY_SHOWN_KEY)) return true;
  const uint32_t key = HashStringId(SURVEY_SHOWN_KEY);
  for (uint32_t i = 0, n = GetClaimedKeyCount(); i < n; ++i)
    if (GetClaimedKeyAt(i) == key) return true;
  return false;
}

void feedbackQuestion() {
  if (IsModalDialogUp() || !IsUnlocked(SURVEY_UNLOCK_KEY) || surveyShown()) return;
  ClaimKeyByName(SURVEY_SHOWN_KEY);
  PromptFeedbackSite();
}

void modalShade() {
  const bool modal = IsModalDialogUp();
  GuiGroups[GUI_GROUP_SHADE].target = modal ? 1.0f : 0.0f;
  if (modal && GuiGroups[GUI_GROUP_POWER_INFO].target < 1.0f) GuiGroups[GUI_GROUP_POWER_BAR].target = 0.0f;
  if (GuiGroups[GUI_GROUP_POWER_BAR].visibility < 0.5f) GuiGroups[GUI_GROUP_POWER_INFO].target = 0.0f;
  if (!g_frame.powerInfoPending) return;
  if (GuiGroups[GUI_GROUP_POWER_BAR].target < 1.0f) {
    g_frame.powerInfoPending = false;  // a dialog sent the bar away first
  } else if (GuiGroups[GUI_GROUP_POWER_BAR].visibility >= 0.5f) {
    g_frame.powerInfoPending = false;
    ShowPowerInfo(g_frame.pendingPowerIndex);
  }
}

void pulse(float dt) {
  g_frame.SelectedPulse += static_cast<float>(g_frame.pulseDirection) * GUI_PULSE_RATE * dt;
  if (g_frame.SelectedPulse >= 1.0f) {
    g_frame.SelectedPulse = 1.0f;
    g_frame.pulseDirection = -1;
  } else if (g_frame.SelectedPulse <= 0.0f) {
    g_frame.SelectedPulse = 0.0f;
    g_frame.pulseDirection = 1;
  }
}

// The title's width in HUD units as its label draws it: at the label's text scale (HUD unit pixels
// times the pose's size), over the pixels a HUD unit spans on screen. Measured at the font's own
// size and divided by the scale instead, the width came out many units wide and pushed every price
// past the screen's edge.
float titleWidth(const char* title) {
  if (!gFrame.NormalFont || !title || !*title) return 0.0f;
  const GuiShape& name = GuiShapes[SLOT_NAME_SHAPE];
  const float size = name.shownPose ? name.shownPose[0].v : 1.0f;
  FontText t{0, 0, HudUnitPixels() * size, 0, 0, -1, -1, title};
  const float pixels = gFrame.NormalFont->MeasureText(t);
  const float unit = std::fabs(HudToScreenX(1.0f, 0.0f) - HudToScreenX(0.0f, 0.0f));
  return unit > 0.0f ? pixels / unit : 0.0f;
}

void slotLooks() {
  SlotLook& look = g_frame.slots;
  const int32_t selected = G ? G->selectedGodPower : -1;
  const bool focusShown = GuiGroups[GUI_GROUP_POWER_INFO].target > 0.0f;
  const int32_t focused = GetGodPowerState().carousel.focused;
  for (int32_t i = 0; i < GUI_POWER_SLOTS; ++i) {
    look.lock[i] = look.shop[i] = SLOT_MARKER_HIDDEN;
    look.icon[i] = SLOT_ICON_WHITE;
    look.frame[i] = SLOT_FRAME_PLAIN;
    g_frame.prices[i][0] = '\0';
    gGuiBindings.slotName[i] = "";
    gGuiBindings.slotPrice[i] = g_frame.prices[i];
    g_frame.titleOffset[i] = 0.0f;
    const int32_t kind = PowerInSlot(i);
    if (kind < 0) {
      look.icon[i] = SLOT_MARKER_HIDDEN;
      continue;
    }
    if (!IsGodPowerAvailable(kind)) {
      if (IsShopGatedPowerBuyable(kind) && IsShopOpen()) look.shop[i] = SLOT_MARKER_SHOWN;
      else if (LooksGodPowerLocked(kind)) look.lock[i] = SLOT_MARKER_SHOWN;
      look.icon[i] = SLOT_ICON_UNAVAILABLE;
    }
    const bool isSelected = kind == selected;
    if (isSelected)
      look.icon[i] = LerpColour(kind == 0 ? SLOT_SELECTED_DIM_SCULPT : SLOT_SELECTED_DIM, SLOT_ICON_WHITE,
                                static_cast<int32_t>(g_frame.SelectedPulse * 256.0f));
    if (focusShown && PowerBarPage() + i == focused) look.frame[i] = SLOT_FRAME_FOCUSED;
    const MiracleRow* row = miracleOf(kind);
    const bool alt = usesAltImage(kind);
    const int32_t cell = row ? (alt ? row->altImageId : row->imageId) : 0;
    const int32_t safeCell = cell < 0 ? 0 : cell;
    gGuiBindings.slotIconU[i] = static_cast<float>(safeCell % SLOT_ICON_COLUMNS + (isSelected ? 1 : 0)) * SLOT_ICON_CELL;
    gGuiBindings.slotIconV[i] = static_cast<float>(safeCell / SLOT_ICON_COLUMNS) * SLOT_ICON_CELL;
    const float price = GodPowerPrice(kind);
    if (price != 0.0f) FormatCost(price, g_frame.prices[i], sizeof g_frame.prices[i]);
    const char* title = row ? (isSelected ? row->activeTitle : alt ? row->altTitle : row->title) : nullptr;
    gGuiBindings.slotName[i] = text(title);
    g_frame.titleOffset[i] = titleWidth(title) + SLOT_TITLE_GAP;
  }
  // The first and the last slot fade as the bar scrolls past them.
  // The eased bar comes to rest a float's hair short of a whole slot, which read as a fade of a
  // hair: the truncated alpha turned a locked icon's 0x80 into 0x7F. A fade under a thousandth of a
  // slot is none.
  float f = std::clamp(g_frame.powerBarRemainder / GUI_POWER_SLOT_PITCH, 0.0f, 1.0f);
  if (f < 1.0e-3f) f = 0.0f;
  if (f > 1.0f - 1.0e-3f) f = 1.0f;
  const float factors[2] = {1.0f - f, f};
  const int32_t ends[2] = {0, GUI_POWER_SLOTS - 1};
  for (int32_t k = 0; k < 2; ++k) {
    const int32_t i = ends[k];
    look.icon[i] = ScaleAlpha(look.icon[i], factors[k]);
    look.lock[i] = ScaleAlpha(look.lock[i], factors[k]);
    look.shop[i] = ScaleAlpha(look.shop[i], factors[k]);
    look.frame[i] = ScaleAlpha(look.frame[i], factors[k]);
  }
  // The last slot's frame, name and price stay on the screen while its picture fades out, and a
  // picture of no alpha takes no tap: the tap would fall through to the slot's info area, so its
  // power could never be chosen there. Its faded picture keeps the least alpha that still takes one.
  constexpr uint32_t kLeastAlpha = 1u << 24;
  const int32_t last = GUI_POWER_SLOTS - 1;
  if (PowerInSlot(last) >= 0 && (look.icon[last] >> 24) == 0) look.icon[last] |= kLeastAlpha;
  for (int32_t i = 0; i < GUI_POWER_SLOTS; ++i) {
    gGuiBindings.slotTint[i] = look.icon[i];
    // A marker takes the glow's place: drawn over it, the icon's dimming would read as the glow's.
    const bool locked = (look.lock[i] >> 24) != 0 && (look.lock[i] >> 24) >= (look.shop[i] >> 24);
    const bool forSale = !locked && (look.shop[i] >> 24) != 0;
    gGuiBindings.slotMarkerU[i] = locked ? SLOT_LOCK_CELL_U : forSale ? SLOT_SHOP_CELL_U : 0.0f;
    gGuiBindings.slotMarkerV[i] = locked ? SLOT_LOCK_CELL_V : forSale ? SLOT_SHOP_CELL_V : 0.0f;
    gGuiBindings.slotMarkerTint[i] = locked ? look.lock[i] : forSale ? look.shop[i] : SLOT_GLOW;
    gGuiBindings.slotPriceX[i] = g_frame.titleOffset[i];
  }
}

// A text entry outlives its dialog only while something else (a menu, the tunable box) holds it.
void abandonOrphanedEntry() {
  if (!IsKeyboardEntryActive() || IsMenuOpen() || gMenu.entryKind == ENTRY_KIND_TUNABLE) return;
  auto shown = [](int32_t g) { return GuiGroups[g].target > 0.0f || GuiGroups[g].visibility >= kHostShown; };
  if (shown(GUI_GROUP_MESSAGE_INPUT) || IsChatPanelShown() || shown(kClanFormGroup) || shown(kNameDialogGroup) ||
      GuiGroups[GUI_GROUP_PROMPT].target > 0.0f)
    return;
  switch (gMenu.entryKind) {
    case ENTRY_CHAT: GuiGroups[GUI_GROUP_MESSAGE_INPUT].target = 0.0f; break;
    case ENTRY_NAME: break;
    default: OpenMenu6(); break;
  }
  CommitTextEntry(true);
}

void cursor() {
  if (GuiGroups[GUI_GROUP_MESSAGE_INPUT].visibility >= 1.0f) {
    const auto alpha = static_cast<uint32_t>(std::fmod(GetGameTime(), 0.5f) * 255.0f + 127.0f) & 0xFFu;
    g_frame.cursorColour = CURSOR_COLOUR | alpha << 24;
  } else {
    g_frame.cursorColour = 0;
  }
}

void panelEvents(float dt) {
  PanelThresholdEvent(GUI_GROUP_MENU_PANEL, 9, 10, 11, 0);
  PanelThresholdEvent(GUI_GROUP_POWER_INFO, 14, 15, 16, 17);
  const int32_t challenge = PanelThresholdEvent(GUI_GROUP_CHALLENGE, 21, 22, 23, 0);
  if (challenge == 0) {
    g_frame.challengeTimerRunning = true;
    g_frame.challengeTimer = GUI_CHALLENGE_PANEL_SECONDS;
  } else if (challenge == 1) {
    g_frame.challengeTimerRunning = false;
    g_frame.challengeTimer = 0.0f;
  }
  if (g_frame.challengeTimerRunning && g_frame.challengeTimer > 0.0f)
    g_frame.challengeTimer = std::max(0.0f, g_frame.challengeTimer - dt);
  const int32_t prompt = PanelThresholdEvent(GUI_GROUP_PROMPT, kPromptField, kPromptPlain, kPromptThird, 0);
  if (prompt == 0) {
    const int32_t kind = GetPromptKind();
    const bool field = kind == 1 || (kind >= 5 && kind <= 7);
    GuiGroups[kPromptField].target = field ? 1.0f : 0.0f;
    GuiGroups[kPromptPlain].target = kind == 2 || field ? 0.0f : 1.0f;
  } else if (prompt == 1) {
    for (int32_t g : {kPromptField, kPromptPlain, kPromptThird}) GuiGroups[g].target = 0.0f;
  }
}

void powerInfoPanel() {
  if (GuiGroups[GUI_GROUP_POWER_INFO].target == 0.0f) return;
  StepCarouselTransition(GUI_CAROUSEL_STEP);
  const GodPowerState& s = GetGodPowerState();
  // The focused card and the next one slide and fade with the carousel's first two places; the
  // next card's rows already stand a place further on, so it takes its place's move from rest.
  for (int32_t i = 0; i < 2; ++i) {
    gGuiBindings.powerCardX[i] = s.carousel.slots[i].position - 2.0f * static_cast<float>(i);
    gGuiBindings.powerCardTint[i] = s.carousel.slots[i].colour;
  }
  const int32_t focused = s.carousel.focused;
  if (focused < 0 || focused >= s.powerBarCount) return;
  const int32_t kind = s.powerBar[focused];
  const MiracleRow* row = miracleOf(kind);
  const bool alt = usesAltImage(kind);
  const int32_t cell = std::max(0, row ? (alt ? row->altImageId : row->imageId) : 0);
  gGuiBindings.powerInfoIconU = static_cast<float>(cell % SLOT_ICON_COLUMNS) * SLOT_ICON_CELL;
  gGuiBindings.powerInfoIconV = static_cast<float>(cell / SLOT_ICON_COLUMNS) * SLOT_ICON_CELL;
  gGuiBindings.powerInfoIconTint = IsGodPowerAvailable(kind) ? SLOT_ICON_WHITE : SLOT_ICON_UNAVAILABLE;
  gGuiBindings.powerTitle = text(row ? (alt ? row->altTitle : row->title) : nullptr);
  gGuiBindings.powerDescription = text(row ? row->description : nullptr);
  // A power not unlocked has no price to pay and nothing to cast: its padlock stands where the
  // price would, as on its slot, and CAST! goes (a click on it would do nothing).
  g_frame.powerInfoLocked = ShowsPowerLock(kind);
  gGuiBindings.castTint = g_frame.powerInfoLocked ? SLOT_MARKER_HIDDEN : SLOT_ICON_WHITE;
  g_frame.powerInfoPrice[0] = '\0';
  const float price = GodPowerPrice(kind);
  if (price != 0.0f && !g_frame.powerInfoLocked) FormatCost(price, g_frame.powerInfoPrice, sizeof g_frame.powerInfoPrice);
  gGuiBindings.powerPrice = g_frame.powerInfoPrice;
  // The next power of the bar, or a clear card after the last one.
  const bool hasNext = focused + 1 < s.powerBarCount;
  const int32_t nextKind = hasNext ? s.powerBar[focused + 1] : 0;
  const MiracleRow* next = hasNext ? miracleOf(nextKind) : nullptr;
  gGuiBindings.powerAltTitle = text(next ? (usesAltImage(nextKind) ? next->altTitle : next->title) : nullptr);
  gGuiBindings.powerAltDescription = text(next ? next->description : nullptr);
  if (!hasNext) gGuiBindings.powerCardTint[1] = 0;
}

// How the message panel lays its text out, as its label box draws it: the box's text scale (the
// second font when it is below 0), the width between its two corners and the height of a line in
// HUD units, from which the lines the box shows at once.
struct MessageBoxLayout {
  BitmapFont* font;
  float scale;
  float width;
  float lineHeight;
  int32_t visibleLines;
};

MessageBoxLayout messageBoxLayout() {
  const GuiElement& row = GuiElements[kMessageRow];
  const GuiVertex* pose = GuiShapes[row.shape].shownPose;
  MessageBoxLayout box{};
  const float scale = pose[0].v;
  box.font = scale < 0.0f ? gFrame.ThinFont : gFrame.NormalFont;
  box.scale = HudUnitPixels() * std::fabs(scale);
  box.width = std::fabs(HudToScreenX(pose[1].x, row.anchorX) - HudToScreenX(pose[0].x, row.anchorX));
  const float spacing = pose[1].u != 0.0f ? std::fabs(pose[1].u) : 1.0f;
  const float unit = std::fabs(HudToScreenY(1.0f, row.anchorY) - HudToScreenY(0.0f, row.anchorY));
  box.lineHeight = unit > 0.0f ? box.scale * spacing * GUI_LINE_PIXELS / unit : 0.0f;
  const float height = pose[1].y - pose[0].y;
  box.visibleLines = box.lineHeight > 0.0f ? std::max(1, static_cast<int32_t>(height / box.lineHeight)) : 1;
  return box;
}

bool messagePanelReached() {
  const int32_t step = CurrentStoryStep();
  if (step < 0 || step >= STORY_STEP_ROWS) return false;
  return GetScrapbookLevel() >= gBootTables.storySteps[0][step].ageId;
}

void clearMessagePanel() {
  g_frame.MessagePanelText[0] = '\0';
  g_frame.messageLength = 0;
  g_frame.messageLines = 0;
  g_frame.storyTimerRunning = false;
}

void append(int32_t* used, const char* format, const char* value) {
  if (*used >= MESSAGE_PANEL_TEXT_MAX - 1) return;
  const int n = std::snprintf(g_frame.MessagePanelText + *used, static_cast<size_t>(MESSAGE_PANEL_TEXT_MAX - *used),
                              format, value);
  if (n > 0) *used = std::min(MESSAGE_PANEL_TEXT_MAX - 1, *used + n);
}

// The story's messages run on the panel's clock: it advances only while the panel is fully shown,
// and the level's story applies once the clock has passed the messages' total.
void storyTimer() {
  const auto now = static_cast<int64_t>(zyrTimerGetUTC());
  const int64_t elapsed = g_frame.storyTimerLastMs != 0 ? now - g_frame.storyTimerLastMs : 0;
  g_frame.storyTimerLastMs = now;
  double& clock = GetPlayerData().missionElapsedTime;
  // The current step's messages, read now: the step changes when a mission is done.
  ComputeStoryMessageTimes();
  const float total = StoryMessagesTotal();
  g_frame.storyTimerRunning = total > 0.0f && !(clock * StoryMessageSpeed > total);
  // Fully shown is the panel opened and its fade settled: the ease approaches 1 from below and may
  // settle a rounding step short of it, where a test for exactly 1 would hold the story for ever.
  const GuiGroup& panel = GuiGroups[GUI_GROUP_RIGHT_PANEL];
  const bool shown = panel.target == 1.0f && IsGuiGroupSettled(GUI_GROUP_RIGHT_PANEL);
  if (!g_frame.storyTimerRunning || !shown || elapsed <= 0) return;
  clock += static_cast<double>(elapsed) * 0.001;
  if (clock * StoryMessageSpeed > total) {
    g_frame.storyTimerRunning = false;
    ApplyStoryLevel();
  }
}

// The mission's rules at the level, a line each, in the message box under the mission's name.
void showMissionText(const MapInfo& info, int32_t level) {
  char body[512];
  int32_t used = 0;
  body[0] = '\0';
  for (const char* line : info.ruleDescription[level]) {
    if (!line || !*line || used >= static_cast<int32_t>(sizeof body) - 1) continue;
    const int n = std::snprintf(body + used, sizeof body - static_cast<size_t>(used), "%s\n", line);
    if (n > 0) used = std::min(static_cast<int32_t>(sizeof body) - 1, used + n);
  }
  ShowMessageBoxText(info.name, body);
}

}  // namespace

float SlotLabelWidth(const char* text) { return titleWidth(text); }

bool ShowsPowerLock(int32_t kind) {
  return !IsGodPowerAvailable(kind) && !(IsShopGatedPowerBuyable(kind) && IsShopOpen()) && LooksGodPowerLocked(kind);
}

// Drawn as the price's row is drawn (its place, the card's slide and fade, the GUI's dim), with the
// panel's fade in its alpha: the padlock's shape has one pose, which no fade changes.
void DrawPowerInfoLock() {
  if (!g_frame.powerInfoLocked) return;
  GuiElement lock = GuiElements[POWER_PRICE_ROW];
  lock.shape = POWER_LOCK_SHAPE;
  lock.label = &gGuiBindings.uiSheet;
  lock.tint = &gGuiBindings.powerLockTint;
  gGuiBindings.powerLockTint = ScaleAlpha(gGuiBindings.powerCardTint[0], GuiElementMorph(lock));
  DrawGuiElement(lock);
}

const GuiFrameState& GetGuiFrameState() { return g_frame; }

void OpenPowerInfoWithTheBar(int32_t index) {
  GuiGroups[GUI_GROUP_POWER_BAR].target = 1.0f;
  g_frame.powerInfoPending = true;
  g_frame.pendingPowerIndex = index;
}

void ResetMessagePanelStory() {
  clearMessagePanel();
  g_frame.storyTimerLastMs = 0;
}

void ResetGuiFrame() {
  g_frame = GuiFrameState{};
  g_frame.pulseDirection = 1;
  g_frame.textFieldHeight = 1.0f;
}
GAME_RESET_HOOK(GuiFrame, ResetGuiFrame);

int32_t PowerBarPage() { return g_frame.powerBarPage; }

int32_t PowerInSlot(int32_t slot) {
  const GodPowerState& s = GetGodPowerState();
  const int32_t index = g_frame.powerBarPage + slot;
  if (slot < 0 || slot >= GUI_POWER_SLOTS || index < 0 || index >= s.powerBarCount) return -1;
  return s.powerBar[index];
}

void UpdateGuiScrolls(float frameTime) {
  g_frame.powerBarPosition = ease(g_frame.powerBarPosition, GetGodPowerState().listScroll);
  const float scrolled = std::max(0.0f, -g_frame.powerBarPosition);
  g_frame.powerBarPage = static_cast<int32_t>(std::floor(scrolled / GUI_POWER_SLOT_PITCH));
  g_frame.powerBarRemainder = scrolled - static_cast<float>(g_frame.powerBarPage) * GUI_POWER_SLOT_PITCH;
  gGuiBindings.powerBarScroll = -g_frame.powerBarRemainder;

  g_frame.messageScroll = std::min(0.0f, ease(g_frame.messageScroll, GetPanelListScroll(kMessageList)));
  gGuiBindings.messagePanelY = g_frame.messageScroll * g_frame.messageLineHeight;
  g_frame.clanListScroll = std::min(0.0f, ease(g_frame.clanListScroll, GetPanelListScroll(kClanList)));
  int32_t lines = 1;
  for (const char* c = GetChatLineBuffer(); *c; ++c)
    if (*c == '\r' || *c == '\n') ++lines;
  g_frame.textFieldHeight = ease(g_frame.textFieldHeight, static_cast<float>(lines));
  UpdateGuiState(frameTime);
}

void UpdateGuiState(float frameTime) {
  DrainHubPromptQueue();
  exclusivity();
  CloseOrphanedPromptPanels();
  feedbackQuestion();
  modalShade();
  pulse(frameTime);
  slotLooks();
  abandonOrphanedEntry();
  cursor();
  panelEvents(frameTime);
  powerInfoPanel();
  UpdateMessagePanel();
}

int32_t UpdateMessagePanel() {
  // The panel opens at the story temple: its title names the mission the story leads to.
  gGuiBindings.rightPanelTitle = GetCurrentMissionTitle();
  g_frame.messagePanelActive = messagePanelReached();
  if (!g_frame.messagePanelActive) {
    clearMessagePanel();
    return 0;
  }
  int32_t used = 0;
  g_frame.MessagePanelText[0] = '\0';
  for (const ChatMessage& m : GetMessageLog()) {
    if (m.text.empty()) continue;
    const int32_t player = FindDefaultPlayer(m.sender.c_str());
    if (player >= 0) {
      char icon[24];  // "<icon:" and the widest int
      std::snprintf(icon, sizeof icon, "<icon:%d>", player + 1);
      append(&used, "%s", icon);
    }
    append(&used, "<name>%s\n", m.sender.c_str());
    append(&used, "%s\n", m.text.c_str());
  }
  // Scrolled to its end (or with nothing to scroll yet), the panel follows what arrives; scrolled
  // up, it stays where the player put it.
  const bool atEnd = GetPanelListScroll(kMessageList) <= -gMenu.panelExtent[kMessageList - 2];
  const bool grown = used > g_frame.messageLength;
  g_frame.messageLength = used;
  gGuiBindings.sharedText = g_frame.MessagePanelText;
  storyTimer();

  const MessageBoxLayout box = messageBoxLayout();
  static int32_t lengths[kMessageLines];
  static const char* starts[kMessageLines];
  const int32_t lines = WrapText(g_frame.MessagePanelText, box.font != nullptr, box.font, box.width, box.scale, lengths,
                                 starts);
  g_frame.messageLines = lines;
  g_frame.messageLineHeight = box.lineHeight;
  // The list scrolls in lines, as far as brings its last line to the bottom of the box.
  SetPanelListExtent(kMessageList, static_cast<float>(std::max(0, lines - box.visibleLines)));
  if (grown && atEnd) {
    SoundPostEvent(SOUND_NEW_MESSAGE, nullptr, 0, SOUND_ONESHOT_OBJECT, 0);
    ScrollPanelListToEnd(kMessageList);
  }
  return lines;
}

void ShowHubMissionText() {
  int32_t mode = 0;
  const int32_t mission = GetSelectedMission(&mode);
  if (mission < 0 || mission >= HUB_MISSIONS_MAX || mode < 0 || mode >= HUB_MODES) return;
  const int32_t level = gHubMissions.missions[mission].levels[mode];
  if (!G || level < 0 || level >= MAP_INFO_COUNT) return;
  showMissionText(G->mapInfo[level], std::clamp(gHubMissions.speed, 0, DIFFICULTY_COUNT - 1));
}

void ShowStoryMissionText() {
  const int32_t mission = CurrentMission(), level = CurrentLevel();
  if (!G || mission < 0 || mission >= MAP_INFO_COUNT || level < 0 || level >= DIFFICULTY_COUNT) return;
  showMissionText(G->mapInfo[mission], level);
}
