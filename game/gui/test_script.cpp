#include "gui/test_script.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "flash/scaleform_player.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/world.h"
#include "frame/svc_graphics.h"
#include "gui/gui_tables.h"
#include "gui/gui_touch.h"
#include "gui/menus.h"
#include "hud/hub_lobby.h"
#include "hud/hud_manager.h"
#include "hud/hud_coords.h"
#include "input/camera.h"
#include "input/scripted_key.h"
#include "multiplayer/session.h"
#include "flash/movie.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

constexpr int kSettingBytes = 256;
constexpr char kDrive[] = "ram://";

struct ScriptRun {
  int32_t next = 0;
  int32_t waitLogged = -1;  // the line whose wait reason was logged last
  int64_t lastRanMs = 0;    // when the line before ran, or the script was read
  int32_t dragStep = -1;    // frames since the current drag's press; -1 while none is under way
  TestScript script;
};
bool g_settingRead = false;
// Only while a script is on. Its lines take 96 KB of the game's heap, so a run without a script
// pays nothing.
ScriptRun* g_run = nullptr;

void freeRun() {
  if (!g_run) return;
  g_run->~ScriptRun();
  qxcrt::free(g_run);
  g_run = nullptr;
}

// Reads the named file of the writable folder whole; false when absent, unreadable or too long.
bool readScript(const char* name, char* text, size_t capacity, size_t* size) {
  char path[sizeof kDrive + TEST_SCRIPT_NAME_MAX];
  std::snprintf(path, sizeof path, "%s%s", kDrive, name);
  qxcrt::FILE* file = qxcrt::fopen(path, "rb");
  if (!file) return false;
  *size = qxcrt::fread(text, 1, capacity, file);
  qxcrt::fclose(file);
  return true;
}

void load() {
  char name[kSettingBytes] = {};
  if (zyrConfigGetString("ZYR", "TestScript", name) != 0 || name[0] == '\0') return;
  if (!IsTestScriptName(name)) {
    LogPrint(LOG_FRAMEWORK, "TestScript: \"%s\" is not a file name of the writable folder; the script is off", name);
    return;
  }
  // One byte more than a script may hold tells an overlong file from a full one.
  const size_t capacity = TEST_SCRIPT_BYTES_MAX + 1;
  char* text = static_cast<char*>(qxcrt::malloc(capacity));
  void* block = qxcrt::malloc(sizeof(ScriptRun));
  if (!text || !block) {
    qxcrt::free(text);
    qxcrt::free(block);
    LogPrint(LOG_FRAMEWORK, "TestScript: no memory for \"%s\"; the script is off", name);
    return;
  }
  g_run = new (block) ScriptRun();
  size_t size = 0;
  char error[TEST_SCRIPT_ERROR_MAX + 32];
  if (!readScript(name, text, capacity, &size)) {
    LogPrint(LOG_FRAMEWORK, "TestScript: cannot read \"%s\"; the script is off", name);
    freeRun();
  } else if (!ParseTestScript(text, size, &g_run->script, error, sizeof error)) {
    LogPrint(LOG_FRAMEWORK, "TestScript: %s: %s; the script is off", name, error);
    freeRun();
  } else {
    g_run->lastRanMs = zyrTimerGetMs();
    LogPrint(LOG_FRAMEWORK, "TestScript: %s: %d lines", name, static_cast<int>(g_run->script.count));
  }
  qxcrt::free(text);
}

movie::Movie* hudMovie() { return gFrame.Player ? gFrame.Player->GetMovie() : nullptr; }

double numberMember(movie::Value& clip, const char* name) {
  movie::Value v;
  return clip.GetMember(name, &v) && v.IsNumber() ? v.GetNumber() : 0.0;
}

// Walks the clip's path from "root": false when a part is missing or hidden; otherwise its
// rectangle on the stage.
bool clipOnStage(const char* path, float* x, float* y, float* w, float* h) {
  movie::Movie* m = hudMovie();
  if (!m) return false;
  char prefix[TEST_SCRIPT_CLIP_MAX];
  const size_t length = std::strlen(path);
  float gx = 0, gy = 0;
  movie::Value clip;
  for (size_t end = 4; end <= length; ++end) {
    if (end < length && path[end] != '.') continue;
    std::memcpy(prefix, path, end);
    prefix[end] = '\0';
    if (!m->GetVariable(&clip, prefix)) return false;
    movie::Value visible;
    if (clip.GetMember("visible", &visible) && visible.IsBool() && !visible.GetBool()) return false;
    gx += static_cast<float>(numberMember(clip, "x"));
    gy += static_cast<float>(numberMember(clip, "y"));
  }
  *x = gx;
  *y = gy;
  *w = static_cast<float>(numberMember(clip, "width"));
  *h = static_cast<float>(numberMember(clip, "height"));
  return true;
}

// True when one clip is the other or contains it.
bool sameBranch(const movie::MovieDesc& desc, int a, int b) {
  for (int c = a; c >= 0; c = desc.clips[c].parent)
    if (c == b) return true;
  for (int c = b; c >= 0; c = desc.clips[c].parent)
    if (c == a) return true;
  return false;
}

// The card flow ignores a click on its card while the card is still being brought on; a player
// waits for it, and so does the line.
bool cardTakesClick(const movie::Movie& m, const movie::MovieDesc& desc, int target) {
  if (!gFrame.Hud) return true;
  const Scrapbook& book = gFrame.Hud->scrapbook;
  const movie::Node* card = book.newCards.cardGet.GetNode();
  if (!card) return true;
  for (int c = target; c >= 0; c = desc.clips[c].parent)
    if (m.ClipNode(c) == card) return book.CardTakesClick();
  return true;
}

// A press and release at the clip's centre, through the movie player's pointer callback, once
// the press would reach a click reaction of the clip itself, of a clip inside it or of one it is
// inside, and not one of a clip in front of it (or none, a clip not yet enabled).
bool pressClip(const char* path) {
  float x, y, w, h;
  movie::Movie* m = hudMovie();
  if (!m || !clipOnStage(path, &x, &y, &w, &h)) return false;
  const movie::MovieDesc& desc = m->GetDefinition()->GetDesc();
  const movie::StageMapping map = movie::MapStage(m->GetViewport(), desc.stageWidth, desc.stageHeight);
  zyrPointerButtonEvent e{};
  e.button = 0;
  e.x = static_cast<int32_t>(map.offsetX + (x + w * 0.5f) * map.scale);
  e.y = static_cast<int32_t>(map.offsetY + (y + h * 0.5f) * map.scale);
  const int target = desc.FindClip(path, std::strlen(path));
  const int hit = m->HitClip(static_cast<float>(e.x), static_cast<float>(e.y));
  if (hit < 0 || !sameBranch(desc, hit, target) || !cardTakesClick(*m, desc, target)) return false;
  e.pressed = 1;
  CQxScaleformPlayer::PointerButtonCallback(&e, gFrame.Player);
  e.pressed = 0;
  CQxScaleformPlayer::PointerButtonCallback(&e, gFrame.Player);
  return true;
}

// The screen point of an element's current pose, undoing the far-edge mirroring of its anchors.
void elementCentre(const GuiElement& e, float* x, float* y) {
  const float t = e.group >= 0 && e.group < GUI_GROUP_COUNT ? GuiGroups[e.group].visibility : 0.0f;
  const GuiBounds b = e.GetBounds(t);
  float hx = (b.minX + b.maxX) * 0.5f, hy = (b.minY + b.maxY) * 0.5f;
  if (e.anchorX == 1.0f) hx = -hx;
  if (e.anchorY == 1.0f) hy = -hy;
  *x = HudToScreenX(hx, e.anchorX);
  *y = HudToScreenY(hy, e.anchorY);
}

// A tap on the first element that carries the command and takes touches now; false when none
// does or the tap found another element on top of it.
bool tapCommand(int32_t command) {
  for (int32_t row = 0; row < GUI_ELEMENT_COUNT; ++row) {
    const GuiElement& e = GuiElements[row];
    if (GuiCommandOf(e) != -command || !GuiElementTakesTouches(e)) continue;
    float x, y;
    elementCentre(e, &x, &y);
    HandleWorldClickGui(x, y, GUI_TOUCH_PRESS, 0, 0.0f);
    if (gGuiTouch.HeldGuiElement != row) {
      HandleWorldClickGui(x, y, GUI_TOUCH_RELEASE, 0, 0.0f);
      continue;
    }
    HandleWorldClickGui(x, y, GUI_TOUCH_RELEASE, 0, 0.0f);
    return true;
  }
  return false;
}

// A tap on the current menu's row with the action; false when the menu has none.
bool tapMenuRow(int32_t action) {
  const MenuItem* list = CurrentMenuList();
  const int32_t rows = MenuRowCount(list);
  for (int32_t row = 0; row < rows; ++row) {
    if (list[row].action != action) continue;
    const MenuRowRect r = LayOutMenuRow(list, row);
    const float x = r.x + r.width * 0.5f, y = r.y + r.height * 0.5f;
    HandleWorldClickGui(x, y, MENU_POINTER_PRESS, 0, 0.0f);
    HandleWorldClickGui(x, y, MENU_POINTER_RELEASE, 0, 0.0f);
    return true;
  }
  return false;
}

void movePointer(int32_t x, int32_t y) {
  zyrPointerMotionEvent motion{x, y};
  OnPointerMotion(&motion, nullptr);
}

void pressPointer(int32_t x, int32_t y, bool pressed) {
  zyrPointerButtonEvent e{};
  e.button = 0;
  e.x = x;
  e.y = y;
  e.pressed = pressed ? 1 : 0;
  OnPointerButton(&e, nullptr);
}

bool onWindow(int32_t x, int32_t y) {
  return static_cast<float>(x) < gFrame.ScreenWidth && static_cast<float>(y) < gFrame.ScreenHeight;
}

// A player waits for a closing card to leave before touching the land, and on a slow machine the
// close outlasts the gap a script leaves between its lines. The level's opening camera flight
// locks the world's input until it lands: a touch then is dropped, not kept for later, and on a
// slow machine the flight (a fixed number of frames at least) outlasts any level time a script
// could name.
bool worldReachable(int32_t x, int32_t y) {
  return onWindow(x, y) && !(gFrame.Hud && gFrame.Hud->IsModal()) && !IsCameraInputLocked();
}

// The drag's press: a player's finger comes down where a click would be taken, so the same
// places wait; a press on a sprite-GUI element that takes touches (a dialog's slider) is the GUI's
// before the world's, and no panel covers it. The moves and the release follow frame by frame in
// continueDrag.
bool startDrag(const TestScriptLine& line) {
  const bool onGui = onWindow(line.actionNumber, line.actionY) &&
                     GuiElementUnder(static_cast<float>(line.actionNumber), static_cast<float>(line.actionY),
                                     nullptr) != GUI_NO_ELEMENT;
  if (!(onGui || worldReachable(line.actionNumber, line.actionY)) || !onWindow(line.actionX2, line.actionY2))
    return false;
  movePointer(line.actionNumber, line.actionY);
  pressPointer(line.actionNumber, line.actionY, true);
  return true;
}

// One frame of a drag under way: the pointer moves its next even step toward the end, and on the
// last it is released there. True once released.
bool continueDrag(const TestScriptLine& line, int32_t step) {
  const int32_t x = line.actionNumber + (line.actionX2 - line.actionNumber) * step / TEST_SCRIPT_DRAG_STEPS;
  const int32_t y = line.actionY + (line.actionY2 - line.actionY) * step / TEST_SCRIPT_DRAG_STEPS;
  movePointer(x, y);
  if (step < TEST_SCRIPT_DRAG_STEPS) return false;
  pressPointer(x, y, false);
  return true;
}

// A click of the mouse's first button at the screen pixel, through the game's own pointer
// callbacks: whatever a player's click there would reach, this reaches. A point off the window
// waits, and so does any point while a modal HUD panel covers the world.
bool clickScreen(int32_t x, int32_t y) {
  if (!worldReachable(x, y)) return false;
  movePointer(x, y);
  pressPointer(x, y, true);
  pressPointer(x, y, false);
  return true;
}

bool stateHolds(int32_t wait, float seconds, int32_t number, const char* clip, int64_t lastRanMs) {
  switch (wait) {
    case SCRIPT_WAIT_TIME: return static_cast<double>(zyrTimerGetMs()) >= static_cast<double>(seconds) * 1000.0;
    case SCRIPT_WAIT_MODE: return G && G->gameMode == number;
    case SCRIPT_WAIT_HUB: return gHubLobby.state == number;
    case SCRIPT_WAIT_LEVEL: return G && G->levelTime >= seconds;
    case SCRIPT_WAIT_TARGET: return true;
    case SCRIPT_WAIT_HEARD: return LandChangesHeard() >= number;
    case SCRIPT_WAIT_SENT: return LandChangesSent() >= number;
    case SCRIPT_WAIT_AFTER:
      return static_cast<double>(zyrTimerGetMs() - lastRanMs) >= static_cast<double>(seconds) * 1000.0;
    case SCRIPT_WAIT_SHOWN:
    case SCRIPT_WAIT_HIDDEN: {
      float x, y, w, h;
      return clipOnStage(clip, &x, &y, &w, &h) == (wait == SCRIPT_WAIT_SHOWN);
    }
    default: return false;
  }
}

bool waitHolds(const TestScriptLine& line, int64_t lastRanMs) {
  return stateHolds(line.wait, line.seconds, line.waitNumber, line.waitClip, lastRanMs);
}

bool unlessHolds(const TestScriptLine& line) {
  const TestScriptCondition& c = line.unlessState;
  return line.hasUnless && stateHolds(c.wait, c.seconds, c.number, line.waitClip, 0);
}

bool act(const TestScriptLine& line) {
  switch (line.action) {
    case SCRIPT_DO_GUI: return tapCommand(line.actionNumber);
    case SCRIPT_DO_MENU: return tapMenuRow(line.actionNumber);
    case SCRIPT_DO_HUD: return pressClip(line.actionClip);
    case SCRIPT_DO_WORLD: return clickScreen(line.actionNumber, line.actionY);
    case SCRIPT_DO_DRAG: return startDrag(line);
    case SCRIPT_DO_KEY:
      if (!KeyboardTakesKeys()) return false;
      PressScriptedKey(line.actionNumber);
      return true;
    default: return false;
  }
}

const char* actionName(int32_t action) {
  static const char* const kNames[] = {"gui", "menu", "hud", "world", "drag", "key"};
  return action >= 0 && action <= SCRIPT_DO_KEY ? kNames[action] : "?";
}

void logRan(const TestScriptLine& line) {
  const int n = static_cast<int>(line.fileLine);
  if (line.action == SCRIPT_DO_HUD)
    LogPrint(LOG_FRAMEWORK, "TestScript: line %d ran hud %s", n, line.actionClip);
  else if (line.action == SCRIPT_DO_WORLD)
    LogPrint(LOG_FRAMEWORK, "TestScript: line %d ran world %d %d", n, static_cast<int>(line.actionNumber),
             static_cast<int>(line.actionY));
  else if (line.action == SCRIPT_DO_DRAG)
    LogPrint(LOG_FRAMEWORK, "TestScript: line %d ran drag %d %d %d %d", n, static_cast<int>(line.actionNumber),
             static_cast<int>(line.actionY), static_cast<int>(line.actionX2), static_cast<int>(line.actionY2));
  else
    LogPrint(LOG_FRAMEWORK, "TestScript: line %d ran %s %d", n, actionName(line.action),
             static_cast<int>(line.actionNumber));
}

void lineRan(ScriptRun& r) {
  logRan(r.script.lines[r.next]);
  ++r.next;
  r.lastRanMs = zyrTimerGetMs();
  if (r.next == r.script.count) LogPrint(LOG_FRAMEWORK, "TestScript: done");
}

// A line not run: the next one's "after" still counts from the line that ran before it.
void passOver(ScriptRun& r, const char* why) {
  const TestScriptLine& line = r.script.lines[r.next];
  LogPrint(LOG_FRAMEWORK, "TestScript: line %d passed over: %s", static_cast<int>(line.fileLine), why);
  ++r.next;
  if (r.next == r.script.count) LogPrint(LOG_FRAMEWORK, "TestScript: done");
}

}  // namespace

void StepTestScript() {
  ReleaseScriptedKey();
  if (!g_settingRead) {
    g_settingRead = true;
    load();
  }
  if (!g_run) return;
  ScriptRun& r = *g_run;
  if (r.next >= r.script.count) return;
  const TestScriptLine& line = r.script.lines[r.next];
  if (r.dragStep >= 0) {
    if (!continueDrag(line, ++r.dragStep)) return;
    r.dragStep = -1;
    lineRan(r);
    return;
  }
  // The step a retry repeats has taken: the copy is not needed.
  if (unlessHolds(line)) {
    passOver(r, "its unless holds");
    return;
  }
  if (!waitHolds(line, r.lastRanMs)) return;
  if (!act(line)) {
    if (line.optional) {
      char why[64];
      std::snprintf(why, sizeof why, "its %s target is out of reach", actionName(line.action));
      passOver(r, why);
      return;
    }
    if (r.waitLogged != r.next) {
      r.waitLogged = r.next;
      LogPrint(LOG_FRAMEWORK, "TestScript: line %d waits for its %s target", static_cast<int>(line.fileLine),
               actionName(line.action));
    }
    return;
  }
  if (line.action == SCRIPT_DO_DRAG) {
    r.dragStep = 0;
    return;
  }
  lineRan(r);
}

bool IsTestScriptRunning() { return g_run && g_run->next < g_run->script.count; }

int32_t TestScriptNextLine() { return g_run ? g_run->next : -1; }

void ResetTestScript() {
  freeRun();
  g_settingRead = false;
}

GAME_RESET_HOOK(TestScript, ResetTestScript);
