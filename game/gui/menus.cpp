#include "gui/menus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/bitmap_font.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/splash_pages.h"
#include "frame/svc_multiplayer.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "frame/world_update_state.h"
#include "gui/gui_effects.h"
#include "gui/gui_neighbours.h"
#include "gui/gui_touch.h"
#include "gui/gui_settings.h"
#include "gui/gui_tables.h"
#include "gui/map_editor.h"
#include "gui/menu_state.h"
#include "hud/hud_coords.h"
#include "hud/hud_manager.h"
#include "hud/refusal_line.h"
#include "multiplayer/prompt_dialogs.h"
#include "terrain/level_start.h"
#include "online/analytics.h"
#include "online/analytics_events.h"
#include "online/player_profile.h"
#include "qxcrt/qxcrt.h"
#include "render/sound.h"

namespace {

constexpr MenuItem row(const char* label, int32_t action, int32_t* value = nullptr,
                       const char* const* options = nullptr) {
  return MenuItem{MENU_STACKED, MENU_STACKED, MENU_STACKED, MENU_STACKED, label, action, value, options, 0};
}
constexpr MenuItem placed(float x, float y, float width, float height, const char* label, int32_t action) {
  return MenuItem{x, y, width, height, label, action, nullptr, nullptr, 0};
}
constexpr MenuItem kGap = row("", MENU_ROW_TEXT);
constexpr MenuItem kEnd = row(nullptr, 0);

constexpr const char* kVolumeOptions[] = {"Off", "1", "2", "3", "4", "Max", nullptr};
constexpr const char* kMusicOptions[] = {"Off", "On", nullptr};

constinit MenuItem kNoMenu[] = {kEnd};
constinit MenuItem kPauseHome[] = {row("Continue", 114), row("How to Play", 84), row("Design Notes", 85),
                                   row("Options", 14),   row("Feedback", 88),    kGap,
                                   row("Quit", 86),      kEnd};
// Both versus modes share one list.
constinit MenuItem kPauseVersus[] = {row("Continue", 114), row("Go To Homeworld", 1), row("How to Play", 84),
                                     row("Design Notes", 85), row("Options", 14),      row("Feedback", 88),
                                     kGap,                  row("Quit", 86),          kEnd};
constinit MenuItem kOptions[] = {row("Set SFX Volume", MENU_ROW_OPTION, &gGuiSettings.SfxVolume, kVolumeOptions),
                                 row("Set Dialogue Volume", MENU_ROW_OPTION, &gGuiSettings.DialogVolume,
                                     kVolumeOptions),
                                 row("Music", MENU_ROW_OPTION, &gGuiSettings.MusicVolume, kMusicOptions),
                                 row("Set Resolution", 15),
                                 row("Toggle Full Screen", 16),
                                 row("Keyboard", 98),
                                 row("Game Options", 97),
                                 kGap,
                                 row("Back", 115),
                                 kEnd};
constinit MenuItem kClan[] = {row(gMenu.profileRow, MENU_ROW_TEXT), kGap, row("Create a Clan", 19),
                              row("Join a Clan", 18), kGap, row("Done", 115), kEnd};
// Built at run time from the display modes (BuildResolutionList).
constinit MenuItem kResolution[MENU_ITEMS_MAX] = {row("Back", 116), kEnd};
constinit MenuItem kConfirmResolution[] = {row("Confirm screen resolution", MENU_ROW_TEXT),
                                           kGap,
                                           row(gMenu.countdownLine, MENU_ROW_TEXT),
                                           kGap,
                                           row("Confirm Resolution", 35),
                                           row("Revert Resolution", 36),
                                           kEnd};
// The gaps leave the room in which the clan list's elements show the list.
constinit MenuItem kClanList[] = {kGap, kGap, kGap, kGap, kGap, kGap, kGap, kGap, kGap,
                                  row("Join", 83), row("Cancel", 117), kEnd};
constinit MenuItem kQuit[] = {row("Quit?", MENU_ROW_TEXT), kGap, row("Are you sure?", MENU_ROW_TEXT), kGap,
                              row("Yes", 87), row("No", 115), kEnd};
constinit MenuItem kGameOptions[] = {row("Thy Name Is...", 95), row("Name your People", 96), kGap, row("Back", 118),
                                     kEnd};
constinit MenuItem kMapEditor[] = {placed(0.8f, 0.9f, 0.2f, 0.1f, "Done", 92),
                                   placed(0.8f, 0.8f, 0.2f, 0.1f, "Save", 93), kEnd};
// The gaps reserve the room in which the keyboard page is drawn.
constinit MenuItem kKeyboard[] = {row("Back", 118), kGap, kGap, kGap, kGap, kGap, kGap, kGap,
                                  kGap,             kGap, kGap, kGap, kGap, kGap, kEnd};
constinit MenuItem kHomeworld[] = {row("Quit to Homeworld?", MENU_ROW_TEXT), kGap, row("Are you sure?", MENU_ROW_TEXT),
                                   kGap, row("Yes", 112), row("No", 115), kEnd};

void resetMenuRows() {
  for (int32_t id = 0; id < MENU_COUNT; ++id)
    for (MenuItem* item = MenuTable[id]; item->label; ++item) item->arrowHot = 0;
}

void closePanel() { GuiGroups[GUI_GROUP_MENU_PANEL].target = 0.0f; }
void openPanel() { GuiGroups[GUI_GROUP_MENU_PANEL].target = 1.0f; }
void postClick() { SoundPostEvent(SOUND_MENU_CLICK, nullptr, 0, SOUND_ONESHOT_OBJECT, 0); }

float screenWidth() { return gFrame.ScreenWidth; }
float screenHeight() { return gFrame.ScreenHeight; }
float rowHeight() { return MENU_ROW_PIXELS * gMenu.MenuScale; }
float textScale() { return MENU_TEXT_SCALE * gMenu.MenuScale; }
// The design's scale, min(width, height) / 640, fits the rows to the menu panel on a screen as
// wide as 16:9 or wider. On a narrower one the panel, drawn in HUD units, which follow the width
// there, is smaller than those rows (at 800 x 600 the option arrows and the first and last rows
// stood on or past its frame): the scale then follows the width as the HUD does, as if the screen
// were 16:9. The arrows' pixel offsets and zones fit the panel of the default window and larger
// ones; on a smaller screen they shrink with the scale.
void updateMenuScale() {
  gMenu.MenuScale = std::min(screenWidth() * MENU_WIDE_HEIGHT_PER_WIDTH, screenHeight()) / MENU_REFERENCE_SIDE;
  gMenu.MenuArrowScale = std::min(1.0f, gMenu.MenuScale / MENU_DEFAULT_WINDOW_SCALE);
}
float arrowPixels(float pixels) { return pixels * gMenu.MenuArrowScale; }

int32_t optionCount(const MenuItem& item) {
  int32_t n = 0;
  while (item.options && item.options[n]) ++n;
  return n;
}
// The option index as drawn: a value from outside the menus never reads past the list.
int32_t optionIndex(const MenuItem& item) {
  const int32_t count = optionCount(item);
  if (!item.value || count == 0) return 0;
  return std::clamp(*item.value, 0, count - 1);
}

// The box the arrows frame: centred on the row, as wide as the label, the widest option and ">".
void optionBox(const MenuItem& item, const MenuRowRect& rect, float* left, float* right) {
  const float scale = textScale();
  float widest = 0.0f;
  for (int32_t i = 0; item.options[i]; ++i) widest = std::max(widest, MeasureMenuText(item.options[i], scale));
  const float width = MeasureMenuText(item.label, scale) + widest + MeasureMenuText(">", scale);
  const float centre = rect.x + rect.width * 0.5f;
  *left = centre - width * 0.5f;
  *right = centre + width * 0.5f;
}

// The top of the first stacked row: the stack centred between the menu panel's edges.
float stackTop(const MenuItem* list) {
  int32_t stacked = 0;
  for (int32_t i = 0; list[i].label; ++i) stacked += list[i].x == MENU_STACKED;
  const float top = HudToScreenY(MENU_PANEL_TOP_HUD, 0.5f);
  const float bottom = HudToScreenY(MENU_PANEL_BOTTOM_HUD, 0.5f);
  return top + (bottom - top - static_cast<float>(stacked) * rowHeight()) * 0.5f;
}

// A stacked row takes the full width, one row height below the stacked rows before it; a
// positioned row keeps its own rectangle.
MenuRowRect rowRect(const MenuItem* list, int32_t row, float firstTop) {
  const MenuItem& item = list[row];
  const float w = screenWidth(), h = screenHeight();
  if (item.x != MENU_STACKED) return MenuRowRect{item.x * w, item.y * h, item.width * w, item.height * h};
  int32_t before = 0;
  for (int32_t i = 0; i < row; ++i) before += list[i].x == MENU_STACKED;
  return MenuRowRect{0.0f, firstTop + static_cast<float>(before) * rowHeight(), w, rowHeight()};
}

// The nearest-centred row under the point whose action is not plain text; -1 when none.
int32_t hitTestRows(const MenuItem* list, float x, float y) {
  updateMenuScale();
  const float firstTop = stackTop(list);
  int32_t best = -1;
  float bestDistance = 0.0f;
  for (int32_t i = 0; list[i].label; ++i) {
    if (list[i].action == MENU_ROW_TEXT) continue;
    const MenuRowRect r = rowRect(list, i, firstTop);
    if (x < r.x || x >= r.x + r.width || y < r.y || y >= r.y + r.height) continue;
    const float dx = x - (r.x + r.width * 0.5f);
    const float dy = y - (r.y + r.height * 0.5f);
    const float distance = dx * dx + dy * dy;
    if (best < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

// An arrow click: the value one step along, never leaving its list; saved (which applies it).
void stepOption(MenuItem& item, int32_t step) {
  const int32_t count = optionCount(item);
  if (!item.value || count == 0) return;
  // From the index as shown, so a value from outside the list steps back into it.
  *item.value = std::clamp(optionIndex(item) + step, 0, count - 1);
  SaveGuiSettings();
}

void drawText(float x, float y, float scale, uint32_t colour, const char* text) {
  BitmapFont* font = gFrame.NormalFont;
  if (!font || !text) return;
  FontText t{x, y, scale, colour, 0, -1, -1, text};
  font->DrawText(t);
}

uint32_t rowColour(const MenuItem& item, bool hovered) {
  if (hovered) return item.options ? MENU_COLOUR_HOVER_OPTION : MENU_COLOUR_HOVER;
  if (item.action == MENU_ROW_TEXT) return MENU_COLOUR_TEXT_ROW;
  if (!item.options && item.value) {
    if (*item.value == 1) return MENU_COLOUR_MARK_1;
    if (*item.value == 2) return MENU_COLOUR_MARK_2;
  }
  return MENU_COLOUR_PLAIN;
}

// The option row's text and arrows; marks the arrow under the pointer of the hovered row.
void drawOptionRow(MenuItem& item, const MenuRowRect& rect, float textY, uint32_t colour, uint32_t alpha,
                   bool hovered) {
  const float scale = textScale();
  char text[256];
  std::snprintf(text, sizeof text, "%s: %s", item.label, item.options[optionIndex(item)]);
  drawText(rect.x + (rect.width - MeasureMenuText(text, scale)) * 0.5f, textY, scale, colour, text);

  float left = 0.0f, right = 0.0f;
  optionBox(item, rect, &left, &right);
  const int32_t index = optionIndex(item);
  const float px = gMenu.pointerX;
  item.arrowHot = 0;
  uint32_t leftColour = MENU_ARROW_WHITE, rightColour = MENU_ARROW_WHITE;
  // An arrow at its end is grey and its zone is not tested, so a click there changes nothing.
  if (index == 0) {
    leftColour = MENU_ARROW_GREY;
  } else if (hovered && px >= left - arrowPixels(MENU_ARROW_ZONE_FAR) && px <= left - arrowPixels(MENU_ARROW_ZONE_NEAR)) {
    leftColour = MENU_ARROW_HOT;
    item.arrowHot |= MENU_ARROW_LEFT;
  }
  if (index >= optionCount(item) - 1) {
    rightColour = MENU_ARROW_GREY;
  } else if (hovered && px >= right + arrowPixels(MENU_ARROW_ZONE_NEAR) && px <= right + arrowPixels(MENU_ARROW_ZONE_FAR)) {
    rightColour = MENU_ARROW_HOT;
    item.arrowHot |= MENU_ARROW_RIGHT;
  }
  const uint32_t fade = alpha << 24 | 0x00FFFFFFu;
  drawText(left - arrowPixels(MENU_ARROW_OFFSET), textY, scale, leftColour & fade, "<");
  drawText(right + arrowPixels(MENU_ARROW_OFFSET) - MeasureMenuText(">", scale), textY, scale, rightColour & fade, ">");
}

// The panel's eased fade as the alpha of the menu texts.
uint32_t menuAlpha() {
  const GuiShape& panel = GuiShapes[MENU_PANEL_SHAPE];
  const float visibility = GuiGroups[GUI_GROUP_MENU_PANEL].visibility;
  const int32_t weight = std::clamp(static_cast<int32_t>(visibility * 256.0f), 0, 256);
  return LerpColour(panel.hiddenPose[0].colour, panel.shownPose[0].colour, weight) >> 24;
}

}  // namespace

MenuItem* const MenuTable[MENU_COUNT] = {
    kNoMenu,      kPauseHome, kPauseVersus, kPauseVersus, kNoMenu,            kOptions,  kClan,
    kResolution,  kConfirmResolution, kClanList, kNoMenu, kNoMenu,            kNoMenu,   kQuit,
    kGameOptions, kMapEditor, kNoMenu,      kKeyboard,    kHomeworld,
};

namespace {
GAME_RESET_HOOK(MenuRows, resetMenuRows);
}  // namespace

MenuItem* CurrentMenuList() {
  const int32_t menu = gMenu.CurrentMenu;
  return menu >= 0 && menu < MENU_COUNT ? MenuTable[menu] : MenuTable[MENU_NONE];
}

int32_t MenuRowCount(const MenuItem* list) {
  int32_t n = 0;
  while (list && list[n].label) ++n;
  return n;
}

MenuRowRect LayOutMenuRow(const MenuItem* list, int32_t row) {
  updateMenuScale();
  return rowRect(list, row, stackTop(list));
}

float MeasureMenuText(const char* text, float scale) {
  BitmapFont* font = gFrame.NormalFont;
  if (!font || !text) return 0.0f;
  float width = 0.0f;
  for (const char* p = text; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      while ((static_cast<unsigned char>(p[1]) & 0xC0) == 0x80) ++p;
      c = '#';
    } else if (c == 126 || c == 127) {
      c = '#';
    }
    width += font->CharAdvance(c, 0, scale);
  }
  return width;
}

void DrawMenus() {
  // The panel's open and close reach the menu before it is drawn, with or without the GUI's draw.
  SyncMenuWithPanel();
  // A hub prompt that waited for a busy screen shows on the first free frame.
  DrainHubPromptQueue();
  if (gMenu.CurrentMenu == MENU_CONFIRM_RESOLUTION) StepRevertCountdown();
  updateMenuScale();
  MenuItem* list = CurrentMenuList();
  const uint32_t alpha = menuAlpha();
  const float firstTop = stackTop(list);
  float firstStackedText = 0.0f;
  int32_t stacked = 0;
  for (int32_t i = 0; list[i].label; ++i) {
    MenuItem& item = list[i];
    const MenuRowRect rect = rowRect(list, i, firstTop);
    const bool isStacked = item.x == MENU_STACKED;
    const float textY = rect.y + (isStacked ? rowHeight() * 0.25f : 0.0f);
    if (isStacked && stacked++ == 0) firstStackedText = textY;
    const bool hovered = i == gMenu.HoveredMenuItem;
    const uint32_t colour = alpha << 24 | rowColour(item, hovered);
    item.arrowHot = 0;
    if (item.options) {
      drawOptionRow(item, rect, textY, colour, alpha, hovered);
    } else {
      const float scale = textScale();
      drawText(rect.x + (rect.width - MeasureMenuText(item.label, scale)) * 0.5f, textY, scale, colour, item.label);
    }
  }
  if (gMenu.CurrentMenu == MENU_KEYBOARD) DrawKeyboardHelp(firstStackedText, rowHeight(), stacked);
  if (gMenu.CurrentMenu != MENU_CLAN_LIST) GuiGroups[GUI_GROUP_CLAN_LIST].target = 0.0f;
}

bool HandleWorldClickGui(float x, float y, int32_t kind, int32_t arg, float wheel) {
  if (IsMessageBoxOpen()) {
    if (kind == MENU_POINTER_PRESS) TakeMessageBoxRequest();
    return true;
  }
  gMenu.pointerX = x;
  gMenu.pointerY = y;
  if (IsTwoButtonQuestionUp()) {
    TwoButtonQuestionPointer(x, y, kind, arg, wheel);
    return true;
  }
  MenuItem* list = CurrentMenuList();
  const int32_t hit = hitTestRows(list, x, y);
  if (kind == MENU_POINTER_WHEEL && gMenu.CurrentMenu == MENU_RESOLUTION) ScrollResolutionList(wheel < 0.0f ? 1 : -1);
  if (hit >= 0) {
    if (kind == MENU_POINTER_RELEASE && hit == gMenu.HoveredMenuItem) {
      MenuItem& item = list[hit];
      if (item.options && (item.arrowHot & MENU_ARROW_LEFT)) stepOption(item, -1);
      else if (item.options && (item.arrowHot & MENU_ARROW_RIGHT)) stepOption(item, +1);
      else HandleMenuAction(item.action);
    }
  } else if (EditorPointerInput(x, y, kind, arg, wheel)) {
    return true;
  }
  gMenu.HoveredMenuItem = kind == MENU_POINTER_RELEASE ? -1 : hit;
  const bool touched = HandleGuiElementTouch(x, y, kind, wheel);
  return IsMenuOpen() || hit >= 0 || touched;
}

void HandleMenuAction(int32_t action) {
  postClick();
  switch (action) {
    case 1:
      gMenu.CurrentMenu = MENU_HOMEWORLD;
      break;
    case 13:
      if (GetPlayerDisplayName().empty()) {
        // The clan menu shows the player's name: ask for one first and come back here.
        gMenu.CurrentMenu = MENU_NONE;
        closePanel();
        gMenu.PendingMenuAction = 13;
        ShowOrQueueHubPrompt(5);
      } else {
        gMenu.CurrentMenu = MENU_CLAN;
        RefreshClanMenuTexts();
      }
      break;
    case 14:
    case 35:
    case 116:
    case 118:
      gMenu.CurrentMenu = MENU_OPTIONS;
      break;
    case 15:
      gMenu.CurrentMenu = MENU_RESOLUTION;
      break;
    case 16:
      // Entering full screen resizes the window to the chosen mode; the revert puts it back.
      gMenu.RevertWidth = static_cast<int32_t>(gFrame.ScreenWidth);
      gMenu.RevertHeight = static_cast<int32_t>(gFrame.ScreenHeight);
      ApplyDisplayMode();
      ConfirmFullscreenChange(REVERT_FULLSCREEN);
      break;
    case 18:
      gMenu.CurrentMenu = MENU_CLAN_LIST;
      RefreshClanMenuTexts();
      BuildClanListText(true);
      break;
    case 19:
      closePanel();
      gMenu.CurrentMenu = MENU_NONE;
      ShowOrQueueHubPrompt(6);
      break;
    case 33:
      ScrollResolutionList(-1);
      break;
    case 34:
      ScrollResolutionList(1);
      break;
    case 36:
      RevertDisplayChange();
      gMenu.CurrentMenu = MENU_OPTIONS;
      break;
    case 83: {
      const ProfileText clan = GetClanName(GetSelectedClanIndex());
      qxcrt::printf("Joining clan %s\n", clan.c_str());
      GuiGroups[GUI_GROUP_CLAN_LIST].target = 0.0f;
      gMenu.CurrentMenu = MENU_CLAN;
      RefreshClanMenuTexts();
      break;
    }
    case 84:
      closePanel();
      ShowSplashPages(0);
      break;
    case 85:
      closePanel();
      ShowDesignNotesPages();
      break;
    case 86:
      gMenu.CurrentMenu = MENU_QUIT;
      break;
    case 87:
      RequestGameQuit(0);
      break;
    case 88:
      closePanel();
      PromptFeedbackSite();
      break;
    case 92:
      gMenu.MapEditorMode = false;
      gMenu.CurrentMenu = MENU_NONE;
      break;
    case 93:
      SaveStreamedLevel();
      break;
    case 95:
      closePanel();
      gMenu.CurrentMenu = MENU_NONE;
      gMenu.PendingMenuAction = 97;
      ShowOrQueueHubPrompt(5);
      break;
    case 96:
      closePanel();
      gMenu.CurrentMenu = MENU_NONE;
      gMenu.PendingMenuAction = 97;
      ShowOrQueueHubPrompt(7);
      break;
    case 97:
      gMenu.CurrentMenu = MENU_GAME_OPTIONS;
      break;
    case 98:
      gMenu.CurrentMenu = MENU_KEYBOARD;
      break;
    case 112:
      if (IsSessionJoinRequested()) {
        LogPrint(LOG_NETWORK, "[%i] en_TriggerGoToHomeworldConfirm", GetLocalPlayerNr());
        LeaveSession();
      }
      closePanel();
      if (G) G->playerAllegiance = 0;
      LogPrint(LOG_NETWORK, "G.player allegience set back to 0");
      FinishLevel(false);
      AnalyticsMissionAbandoned();
      TrackMetric("menu:startgame", G ? static_cast<float>(G->gameMode) : 0.0f, 0);
      break;
    case 114:
      closePanel();
      break;
    case 115:
      OpenStartMenu();
      break;
    case 117:
      GuiGroups[GUI_GROUP_CLAN_LIST].target = 0.0f;
      gMenu.CurrentMenu = MENU_CLAN;
      RefreshClanMenuTexts();
      break;
    default:
      if (action >= MENU_ACTION_RESOLUTION_FIRST && action < MENU_ACTION_RESOLUTION_FIRST + RESOLUTION_ROWS)
        SelectResolutionRow(action);
      break;
  }
}

void MenuBack() {
  if (IsMenuOpen()) {
    for (const MenuItem* item = CurrentMenuList(); item->label; ++item)
      if (item->action > 113) {
        HandleMenuAction(item->action);
        return;
      }
    closePanel();
    return;
  }
  if (CloseTopDialog()) return;
  if (gFrame.Hud && gFrame.Hud->CloseTopPanel()) return;
  // A panel of the match's flow (a search for a friend, the wait for a reply, an invitation, a
  // message) takes Escape as its Cancel: a menu opened over it would leave it up unseen.
  if (CancelMultiplayerWaitByKey()) return;
  if (gFrame.Hud && gFrame.Hud->scrapbook.state != 0) {
    ScrapbookHandleRequest(2);
    return;
  }
  // A mission's results hold the screen until one of their buttons takes the game home: the menu
  // would open behind them, unseen, so Escape says which.
  if (gFrame.Hud && gFrame.Hud->focusPanel == HUD_FOCUS_RESULTS) {
    ShowRefusalLine(REFUSAL_RESULTS_WAIT);
    return;
  }
  openPanel();
}

void OpenScrapbookKey() {
  CloseTopDialog();
  closePanel();
  ScrapbookHandleRequest(1);
}

bool CloseTopDialog() {
  if (TakeMessageBoxRequest()) return true;
  GuiGroup* groups = GuiGroups;
  if (groups[GUI_GROUP_POWER_INFO].target > 0.0f) {
    groups[GUI_GROUP_POWER_INFO].target = 0.0f;
  } else if (groups[GUI_GROUP_MENU_PANEL].target > 0.0f) {
    groups[GUI_GROUP_MENU_PANEL].target = 0.0f;
  } else if (groups[GUI_GROUP_PROMPT].target > 0.0f) {
    // The player leaves the hub: this side leaves its lobby too, rather than wait there to be told
    // that the other player left.
    if (GetPromptKind() == 2) RequestMultiplayerLeave();
    DismissPrompt();
  } else if (groups[GUI_GROUP_CHALLENGE].target > 0.0f) {
    groups[GUI_GROUP_CHALLENGE].target = 0.0f;
  } else if (groups[GUI_GROUP_RIGHT_PANEL].target > 0.0f) {
    groups[GUI_GROUP_RIGHT_PANEL].target = 0.0f;
  } else {
    return false;
  }
  return true;
}

void OpenClanMenu() {
  openPanel();
  HandleMenuAction(13);
}

void RefreshClanMenuTexts() {
  const ProfileText name = GetProfileName();
  std::snprintf(gMenu.profileRow, sizeof gMenu.profileRow, "%s", name.c_str());
}
