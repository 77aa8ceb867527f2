/*
 * Turns key states into actions and actions into camera moves, god power presses and sculpt undo.
 * Bindings arrive as text lines, are parsed into packed words and stored in the slots of g_keys;
 * each query then runs from an action through its slots to keyState, where the gate is applied.
 * HandleKeyboardActions is the frame's entry and either pans the map menu or runs the go-to keys,
 * the pan velocity and the zoom. InitKeyboardState has to run before any key counts, because the
 * gate starts closed. The reset hook clears bindings, gate and velocity together, so both the
 * set-up and the binding lines are needed again afterwards.
 */
#include "input/keyboard_state.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "frame/keyboard.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "render/landscape_heights.h"
#include "input/scripted_key.h"
#include "frame/svc_settlements.h"
#include "frame/svc_world_input.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "input/camera.h"
#include "gui/god_powers.h"
#include "gui/gui_level.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "util/hash.h"

AUTOREG(ZoomSpeedKeys, 0.02f);
AUTOREG(MAX_WASD_MOVE_SPEED, 0.55f);

namespace {

// Per-frame values, not per second. From rest a held key reaches the 0.55 limit on the sixth frame
// (0.1, 0.2 and so on); after release, 0.85 a frame takes about 25 frames to fall below the stop
// speed.
constexpr float kKeyAcceleration = 0.1f;
constexpr float kKeyDecay = 0.85f;
constexpr float kKeyStopSpeed = 0.01f;
constexpr float kKeyOffsetFactor = 0.8f;
constexpr float kMenuPanStep = 0.5f;
constexpr int kLineFieldSize = 128;

struct KeyActionName {
  const char* name;
  const char* displayName;  // null: not shown on the options screen
};
// The actions before the god power keys.
constexpr KeyActionName kOtherActions[KEY_ACTION_GOD_POWER_FIRST] = {
    {"MoveLeft", "Move Left"},
    {"MoveRight", "Move Right"},
    {"MoveUp", "Move Up"},
    {"MoveDown", "Move Down"},
    {"RotateLeft", "Rotate Left"},
    {"RotateRight", "Rotate Right"},
    {"ZoomIn", "Zoom In"},
    {"ZoomOut", "Zoom Out"},
    {"GoToFight", nullptr},
    {"GoToTotem", nullptr},
    {"GoToBuild", nullptr},
    {"GoToLastEvent", nullptr},
    {"GoHome", nullptr},
    {"OpenBook", "Open Book"},
};
// Every named action in number order, the god power keys placed by their rows' key index; the god
// power keys are not shown on the options screen.
struct NamedActions {
  KeyActionName action[KEY_ACTION_NAMED_COUNT];
  int32_t power[KEY_ACTION_NAMED_COUNT];  // the power a god power key chooses
};
// Built at compile time, so a key index beyond the table fails to compile. The keyed rows must
// cover each index from 0 to GOD_POWER_KEY_COUNT - 1, since actionOfName hashes the name of every
// entry.
constexpr NamedActions kActions = [] {
  NamedActions all{};
  for (int32_t a = 0; a < KEY_ACTION_GOD_POWER_FIRST; ++a) all.action[a] = kOtherActions[a];
  for (const GodPowerRow& row : GodPowerRows) {
    if (row.keyIndex < 0) continue;
    all.action[KEY_ACTION_GOD_POWER_FIRST + row.keyIndex] = {row.keyAction, nullptr};
    all.power[KEY_ACTION_GOD_POWER_FIRST + row.keyIndex] = row.kind;
  }
  return all;
}();

// All state that a game reset restores. Keys registered at run time take their action numbers from
// nextAction, which starts just after the named ones.
struct KeyboardState {
  uint8_t keyboardPresent = 0;
  uint8_t keysEnabled = 0;
  KeyBinding bindings[KEY_ACTIONS_MAX][KEY_BINDING_SLOTS] = {};
  int32_t nextAction = KEY_ACTION_NAMED_COUNT;
  uint8_t namesFilled = 0;
  char names[KEY_CODE_MAX + 1][KEY_NAME_SIZE] = {};
  float keyPanVelocity[2] = {};
  int32_t lastFight = 0;
  int32_t lastAbode = 0;
  int32_t scriptedKey = 0;  // pressed by the test-script aid for one frame
};
KeyboardState g_keys;

void resetKeyboard() { g_keys = KeyboardState{}; }
GAME_RESET_HOOK(KeyboardState, resetKeyboard);

// The single point where the gate is applied: while it is closed every key reads 0, scripted ones
// included. In the result bit 1 means held, bit 2 went down and bit 4 went up.
int32_t keyState(int key) {
  if (!g_keys.keysEnabled || key < 0 || key > KEY_CODE_MAX) return 0;
  const int32_t held = key == g_keys.scriptedKey ? 3 : 0;  // down, and went down
  return zyrKeyboardGetState(static_cast<zyrKey>(key)) | held;
}

void fillKeyNames() {
  KeyboardState& k = g_keys;
  // The names are fetched once, on first need; a reset clears the flag along with the names, so
  // they are fetched again.
  if (k.namesFilled) return;
  k.namesFilled = 1;
  for (int code = 1; code <= KEY_CODE_MAX; ++code) {
    // The system layer writes the whole name unbounded: a roomy buffer, then a bounded copy.
    char buffer[256] = {};
    zyrKeyboardGetDisplayName(buffer, static_cast<zyrKey>(code), 1);
    const size_t n = std::min(std::strlen(buffer), static_cast<size_t>(KEY_NAME_SIZE - 1));
    std::memcpy(k.names[code], buffer, n);
    k.names[code][n] = 0;
  }
}

// The key code whose name equals the text (any letter case), 0 when none does.
int32_t keyCodeOfName(const char* name) {
  fillKeyNames();
  // An empty text would otherwise match the first code whose display name is empty.
  if (!*name) return 0;
  for (int code = 1; code <= KEY_CODE_MAX; ++code)
    if (strcasecmp(g_keys.names[code], name) == 0) return code;
  return 0;
}

int32_t actionOfName(const char* name) {
  // Only hashes are compared, and only over the named actions; run-time actions have no name and
  // cannot be found here.
  const uint32_t hash = QxStringHash(name);
  for (int32_t a = 0; a < KEY_ACTION_NAMED_COUNT; ++a)
    if (QxStringHash(kActions.action[a].name) == hash) return a;
  return -1;
}

// Copies a field without its surrounding white space, cut to the buffer.
void trimmedCopy(const char* begin, const char* end, char* out, size_t size) {
  while (begin < end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
  size_t n = static_cast<size_t>(end - begin);
  // Leaves room for the terminator: a 128-byte buffer keeps at most 127 characters. The size must
  // be at least 1, and a field of white space alone gives an empty string.
  if (n >= size) n = size - 1;
  std::memcpy(out, begin, n);
  out[n] = 0;
}

// Left and right keys count alike, and each modifier is compared both ways: with Shift and Ctrl
// held, a Shift+A binding fails on the Ctrl it did not ask for.
bool modifiersMatch(KeyBinding b) {
  const bool shift = IsKeyDown(KEY_SHIFT) || IsKeyDown(KEY_RIGHT_SHIFT);
  const bool ctrl = IsKeyDown(KEY_CTRL) || IsKeyDown(KEY_RIGHT_CTRL);
  const bool alt = IsKeyDown(KEY_ALT) || IsKeyDown(KEY_RIGHT_ALT);
  return shift == ((b & KEY_BINDING_SHIFT) != 0) && ctrl == ((b & KEY_BINDING_CTRL) != 0) &&
         alt == ((b & KEY_BINDING_ALT) != 0);
}

// The bit is 1 for held or 2 for went down. Modifiers are tested as held now in both cases, so
// they must already be down when the key itself goes down.
bool actionState(int32_t action, int32_t bit) {
  if (action < 0 || action >= KEY_ACTIONS_MAX || !g_keys.keysEnabled) return false;
  for (KeyBinding b : g_keys.bindings[action]) {
    if (b == 0) continue;
    if ((keyState(static_cast<int>(b & KEY_BINDING_CODE_MASK)) & bit) && modifiersMatch(b)) return true;
  }
  return false;
}

// The accepted entry with the lowest pool index above `last`, else the one with the lowest index
// of all, so that repeated presses visit every entry in turn whatever order the active list keeps;
// its index goes to last.
template <typename T, typename Accept>
bool nextCandidate(ObjectPool<T>& pool, int32_t* last, float* position, Accept accept) {
  // Both candidates are gathered in one pass. With accepted indices 2, 5 and 9 and last at 5, next
  // ends as 9; on the following call nothing lies above 9, so the lowest, 2, is taken.
  int32_t next = -1, lowest = -1;
  float nextPosition[2] = {}, lowestPosition[2] = {};
  for (T* node = pool.First(); node; node = pool.Next(node)) {
    float p[2];
    if (!accept(node, p)) continue;
    const int32_t index = pool.IndexOf(node);
    if (index > *last && (next < 0 || index < next)) {
      next = index;
      nextPosition[0] = p[0];
      nextPosition[1] = p[1];
    }
    if (lowest < 0 || index < lowest) {
      lowest = index;
      lowestPosition[0] = p[0];
      lowestPosition[1] = p[1];
    }
  }
  // With nothing accepted, last and position stay untouched, so the caller must not read position
  // after a false return.
  if (lowest < 0) return false;
  const bool wrapped = next < 0;
  *last = wrapped ? lowest : next;
  position[0] = wrapped ? lowestPosition[0] : nextPosition[0];
  position[1] = wrapped ? lowestPosition[1] : nextPosition[1];
  return true;
}

// Arrow and move keys while the map menu is open move the camera a step a frame, nothing else.
bool menuPan() {
  // Opposite keys cancel out here, whereas in keyVelocity left wins over right and down over up.
  const float dx = (IsActionDown(KEY_ACTION_MOVE_LEFT) ? -kMenuPanStep : 0.0f) +
                   (IsActionDown(KEY_ACTION_MOVE_RIGHT) ? kMenuPanStep : 0.0f);
  const float dy = (IsActionDown(KEY_ACTION_MOVE_DOWN) ? -kMenuPanStep : 0.0f) +
                   (IsActionDown(KEY_ACTION_MOVE_UP) ? kMenuPanStep : 0.0f);
  if (dx == 0 && dy == 0) return false;
  float n[2];
  GetCameraViewDirection2D(n);
  // Turns the step from screen axes to the ground, with (n[1], -n[0]) as the camera's right.
  // Looking along (0, 1), a right step of 0.5 gives (0.5, 0) and an up step gives (0, 0.5).
  CameraPanByKeys(dx * n[1] + dy * n[0], dy * n[1] - dx * n[0], false);
  return true;
}

// Each key is tested on its own, so several can act in one frame. A pressed key counts as acted
// even when there is nowhere to go, such as a totem that is not present.
bool goToActions() {
  bool acted = false;
  if (WasActionPressed(KEY_ACTION_OPEN_BOOK)) {
    OpenScrapbookKey();
    acted = true;
  }
  if (WasActionPressed(KEY_ACTION_GO_TO_TOTEM)) {
    acted = true;
    const int32_t player = G ? G->localPlayer : -1;
    // The range test comes first because it guards both the use of G (a null G gives -1) and the
    // width of the shift.
    if (player >= 0 && player < MAX_PLAYERS && (G->totemPresentMask >> player & 1u)) {
      const float* p = G->totems[player].position;
      SetCameraTarget(p[0], p[1], 0, 1);
    }
  }
  if (WasActionPressed(KEY_ACTION_GO_HOME)) {
    FocusCameraOnHome();
    acted = true;
  }
  if (WasActionPressed(KEY_ACTION_GO_TO_FIGHT)) {
    CameraToNextFight();
    acted = true;
  }
  if (WasActionPressed(KEY_ACTION_GO_TO_BUILD)) {
    CameraToNextAbode();
    acted = true;
  }
  if (WasActionPressed(KEY_ACTION_GO_TO_LAST_EVENT)) {
    FocusCameraOnLastEvent();
    acted = true;
  }
  for (int32_t a = KEY_ACTION_GOD_POWER_FIRST; a < KEY_ACTION_NAMED_COUNT; ++a) {
    if (!WasActionPressed(a)) continue;
    PressGodPowerKey(kActions.power[a]);
    acted = true;
  }
  return acted;
}

bool keyVelocity() {
  KeyboardState& k = g_keys;
  float* v = k.keyPanVelocity;
  bool xUsed = false, yUsed = false;
  // While a sculpting tool is active the move keys add nothing, but the code below still runs, so
  // a velocity already built up glides to a stop.
  if (!Landsculpt::HasActiveTool()) {
    if (IsActionDown(KEY_ACTION_MOVE_LEFT)) {
      v[0] -= kKeyAcceleration;
      xUsed = true;
    } else if (IsActionDown(KEY_ACTION_MOVE_RIGHT)) {
      v[0] += kKeyAcceleration;
      xUsed = true;
    }
    if (IsActionDown(KEY_ACTION_MOVE_DOWN)) {
      v[1] -= kKeyAcceleration;
      yUsed = true;
    } else if (IsActionDown(KEY_ACTION_MOVE_UP)) {
      v[1] += kKeyAcceleration;
      yUsed = true;
    }
  }
  // The offset grows with the square of the speed, taken before the limit.
  const float fx = kKeyOffsetFactor * v[0] * std::fabs(v[0]);
  // Multiplying by the absolute value keeps the sign. The first frame of a held key gives 0.8 *
  // 0.1 * 0.1 = 0.008; at the limit the speed is briefly 0.55 + 0.1 = 0.65, giving 0.338.
  const float fy = kKeyOffsetFactor * v[1] * std::fabs(v[1]);
  for (float& c : k.keyPanVelocity) {
    c = std::fmin(MAX_WASD_MOVE_SPEED, std::fmax(-MAX_WASD_MOVE_SPEED, c));
    // Without this cut the decay would only approach zero and the camera would creep on for many
    // more frames.
    if (std::fabs(c) < kKeyStopSpeed) c = 0;
  }
  float n[2];
  GetCameraViewDirection2D(n);
  float offset[2] = {};
  if (fy != 0) {
    offset[0] += fy * n[0];
    offset[1] += fy * n[1];
  }
  if (fx != 0) {
    offset[0] += fx * n[1];
    offset[1] -= fx * n[0];
  }
  // Decay comes after the offset is taken and only on an axis without a key this frame, so a
  // diagonal move can lose one axis while the other keeps its speed.
  if (!xUsed) v[0] *= kKeyDecay;
  if (!yUsed) v[1] *= kKeyDecay;
  // The last argument is true when the camera is only coasting. Coasting also returns false, so it
  // does not count as a key press for the caller.
  if (offset[0] != 0 || offset[1] != 0) CameraPanByKeys(offset[0], offset[1], !(xUsed || yUsed));
  return xUsed || yUsed;
}

}  // namespace

void InitKeyboardState() {
  // Either capability is enough. Bindings are not touched, so they may be loaded before or after
  // this call.
  const bool present = zyrKeyboardGetInt(0) == 1 || zyrKeyboardGetInt(1) == 1;
  g_keys.keyboardPresent = present ? 1 : 0;
  g_keys.keysEnabled = g_keys.keyboardPresent;
}

// Unblocking opens the gate only if a keyboard was found; without one it stays closed whatever is
// passed.
void SetKeyboardBlocked(int32_t block) { g_keys.keysEnabled = !block && g_keys.keyboardPresent ? 1 : 0; }

bool IsKeyDown(int key) { return (keyState(key) & 1) != 0; }
bool WasKeyPressed(int key) { return (keyState(key) & 2) != 0; }
bool WasKeyReleased(int key) { return (keyState(key) & 4) != 0; }

bool IsActionDown(int32_t action) { return actionState(action, 1); }
bool WasActionPressed(int32_t action) { return actionState(action, 2); }

// The three flags are passed on as Shift, Ctrl and Alt. The result is the id for
// IsDebugKeyPressed, which accepts the -1 of a refused key and answers false.
int32_t RegisterDebugKey(int32_t key, bool first, bool second, bool third) {
  return AddKeyBindingNewAction(key, first, second, third);
}
bool IsDebugKeyPressed(int32_t id) { return id >= 0 && WasActionPressed(id); }

const char* GetKeyActionName(int32_t action) {
  // Null means either an action out of range or one that is hidden from the options screen.
  if (action < 0 || action >= KEY_ACTION_NAMED_COUNT) return nullptr;
  return kActions.action[action].displayName;
}

// The text is appended without a length check: the buffer must hold the 15 characters of
// "Shift+Ctrl+Alt+" plus KEY_NAME_SIZE bytes. An empty slot or bad index gives an empty string.
void FormatKeyBinding(int32_t action, char* out, int32_t slot) {
  out[0] = 0;
  if (action < 0 || action >= KEY_ACTIONS_MAX || slot < 0 || slot >= KEY_BINDING_SLOTS) return;
  const KeyBinding b = g_keys.bindings[action][slot];
  if (b == 0) return;
  fillKeyNames();
  if (b & KEY_BINDING_SHIFT) std::strcat(out, "Shift+");
  if (b & KEY_BINDING_CTRL) std::strcat(out, "Ctrl+");
  if (b & KEY_BINDING_ALT) std::strcat(out, "Alt+");
  const uint32_t code = b & KEY_BINDING_CODE_MASK;
  if (code <= static_cast<uint32_t>(KEY_CODE_MAX)) std::strcat(out, g_keys.names[code]);
}

int32_t AddKeyBinding(int32_t key, bool shift, bool ctrl, bool alt, int32_t action) {
  if (action < 0 || action >= KEY_ACTIONS_MAX || key <= 0 || key > KEY_CODE_MAX) return -1;
  // Key code and modifiers share one word: Shift with code 65 is stored as 0x80000041. A code of 0
  // is refused above because a zero word marks an empty slot.
  KeyBinding b = static_cast<KeyBinding>(key);
  if (shift) b |= KEY_BINDING_SHIFT;
  if (ctrl) b |= KEY_BINDING_CTRL;
  if (alt) b |= KEY_BINDING_ALT;
  // Takes the first empty slot without looking for duplicates, so binding the same combination
  // twice uses up two slots.
  for (KeyBinding& slot : g_keys.bindings[action]) {
    if (slot != 0) continue;
    slot = b;
    return action;
  }
  LogDroppedLine(LOG_INPUT, "Key binding dropped: action %d already has %d bindings", action, KEY_BINDING_SLOTS);
  return -1;
}

int32_t AddKeyBindingNewAction(int32_t key, bool shift, bool ctrl, bool alt) {
  if (g_keys.nextAction >= KEY_ACTIONS_MAX) {
    LogDroppedLine(LOG_INPUT, "Key binding dropped: no free action number");
    return -1;
  }
  const int32_t action = AddKeyBinding(key, shift, ctrl, alt, g_keys.nextAction);
  // The number is used up only once the binding is stored; a refused key leaves it for the next
  // caller.
  if (action >= 0) ++g_keys.nextAction;
  return action;
}

int32_t ParseKeyBinding(const char* text, int32_t action) {
  bool shift = false, ctrl = false, alt = false;
  char token[kLineFieldSize];
  const char* p = text;
  for (;;) {
    // Either sign separates, and only the piece after the last one is taken as the key.
    // "Ctrl-Left" first gives "Ctrl", which sets the flag, then "Left", which ends the loop and is
    // looked up. A key whose own name contains a sign therefore cannot be written.
    const char* end = p + std::strcspn(p, "+-");
    trimmedCopy(p, end, token, sizeof token);
    if (*end == 0) break;
    if (strcasecmp(token, "shift") == 0 || strcasecmp(token, "shft") == 0) shift = true;
    else if (strcasecmp(token, "control") == 0 || strcasecmp(token, "ctrl") == 0) ctrl = true;
    else if (strcasecmp(token, "alt") == 0) alt = true;
    p = end + 1;
  }
  const int32_t key = keyCodeOfName(token);
  if (key == 0) {
    LogDroppedLine(LOG_INPUT, "Key binding dropped: no key is named \"%s\"", token);
    return -1;
  }
  if (action == -1) return AddKeyBindingNewAction(key, shift, ctrl, alt);
  return AddKeyBinding(key, shift, ctrl, alt, action);
}

// Every path returns 0, so a bad line does not signal a failure to the reader. Lines without a
// comma are passed over silently, and anything after a second comma is ignored.
int OnKeyboardFileLine(int lineIndex, const char* line) {
  if (!line) return 0;
  const char* comma = std::strchr(line, ',');
  if (!comma) return 0;
  const char* second = comma + 1;
  const char* secondEnd = second + std::strcspn(second, ",");
  char name[kLineFieldSize], binding[kLineFieldSize];
  trimmedCopy(line, comma, name, sizeof name);
  trimmedCopy(second, secondEnd, binding, sizeof binding);
  const int32_t action = actionOfName(name);
  // This must be caught before ParseKeyBinding, where an action of -1 asks for a new action
  // number: a misspelt name would silently claim one.
  if (action < 0) {
    LogDroppedLine(LOG_INPUT, "keyboard.txt line %d dropped: no action is named \"%s\"", lineIndex, name);
    return 0;
  }
  ParseKeyBinding(binding, action);
  return 0;
}

int32_t CountKeyBindings() {
  int32_t count = 0;
  for (const auto& slots : g_keys.bindings)
    for (KeyBinding b : slots) count += b != 0;
  return count;
}

bool ReportMissingKeyBindings() {
  // Registered debug keys count as well, so the answer speaks for the file alone only while none
  // has been registered.
  if (CountKeyBindings() > 0) return false;
  // Without a word the keys would simply do nothing: say which file to mend.
  static const char kText[] =
      "keyboard.txt gave no key binding (it is missing, empty or names no action and key): the keys do nothing";
  LogPrint(LOG_INPUT, "ERROR: %s", kText);
  qxcrt::fprintf(qxcrt::stderr, "ERROR: %s\n", kText);
  return true;
}

bool HandleKeyboardActions() {
  bool acted = false;
  if (IsMenu15Open()) {
    acted = menuPan();
  } else {
    acted = goToActions();
    // Called as its own statement because a short-circuit after a go-to key would skip this
    // frame's velocity step and decay.
    if (keyVelocity()) acted = true;
    // Both zoom keys together give 0. The zoom call is made every frame, even with 0, and its own
    // result decides whether it counts as acting.
    const float zoom = (IsActionDown(KEY_ACTION_ZOOM_IN) ? ZoomSpeedKeys : 0.0f) -
                       (IsActionDown(KEY_ACTION_ZOOM_OUT) ? ZoomSpeedKeys : 0.0f);
    if (CameraZoomBy(zoom)) acted = true;
    // Fires when Z goes up rather than down, reads the keys directly instead of through a binding,
    // and does not count as an action.
    if (IsKeyDown(KEY_CTRL) && WasKeyReleased(KEY_Z)) Landsculpt::UndoLastSculpt();
  }
  if (acted) NoteWorldKeyPress();
  return acted;
}

bool KeyboardTakesKeys() { return g_keys.keysEnabled != 0; }

// The key reads as held and newly pressed on every query until ReleaseScriptedKey, so the caller
// must release it after one frame or its actions repeat.
void PressScriptedKey(int key) {
  // A press the gate refuses is not kept for later, as a player's is not.
  if (key > 0 && key <= KEY_CODE_MAX && KeyboardTakesKeys()) g_keys.scriptedKey = key;
}

void ReleaseScriptedKey() { g_keys.scriptedKey = 0; }

void GetKeyPanVelocity(float* out) {
  out[0] = g_keys.keyPanVelocity[0];
  out[1] = g_keys.keyPanVelocity[1];
}

void StopKeyPanVelocity() { g_keys.keyPanVelocity[0] = g_keys.keyPanVelocity[1] = 0; }

void CameraToNextFight() {
  if (!G) return;
  float p[2];
  auto fighting = [](FollowerAgent* agent, float* out) {
    // The position has to be filled in before IsNearFocus reads it. Leaving out fights near the
    // focus makes each press move the camera; if the only fight is already there, nothing happens.
    return FollowerFightPosition(agent, out) && !IsNearFocus(out[0], out[1]);
  };
  if (nextCandidate(G->followers, &g_keys.lastFight, p, fighting)) SetCameraTarget(p[0], p[1], 0, 1);
}

void CameraToNextAbode() {
  if (!G) return;
  float p[2];
  auto standing = [](Abode* abode, float* out) {
    // Only abodes whose building state is 0 are visited, again leaving out those near the camera's
    // focus.
    if (AbodeBuildingState(abode) != 0) return false;
    out[0] = AbodeBuildingX(abode);
    out[1] = AbodeBuildingY(abode);
    return !IsNearFocus(out[0], out[1]);
  };
  if (nextCandidate(G->abodes, &g_keys.lastAbode, p, standing)) SetCameraTarget(p[0], p[1], 0, 1);
}
