// The test-script aid: a text file of lines that drive the game as a player would, for the
// end-to-end tests that run two games side by side. Off unless the setting [ZYR] "TestScript"
// names a file of the writable folder ("ram://"); a name with a folder in it is refused.
//
// A line is a wait and an action, "<wait> <value> <action> <argument>", run in file order: a line
// waits until its condition holds and its action can be done, does it once, and hands over to the
// next line (at most one action a frame). A line may leave out its wait, "<action> <argument>":
// then it waits only for the state its action acts on (the card on show taking a click, the panel's
// button reachable, the world free of a modal panel), which no fixed time can promise on a slow or
// busy machine. Blank lines and lines starting with '#' are skipped.
// A line that starts with "try" is passed over instead of waiting when, once its wait holds, its
// target cannot be reached: a press repeated while a screen may still need it (the hub's ready
// button until the other player is named) then lets the lines after it run once that screen is
// gone. A passed-over line counts as not run for the next line's "after".
// A line may also start with "unless <wait> <value>" (after "try", if both): it is passed over as
// soon as that state holds, checked before its own wait and each frame while it waits. A player's
// retry is written so: the same step repeated, each copy passed over once the step took ("unless
// sent 4 after 5 world 90 660" clicks again only while the raise has not gone out). Any wait but
// "after" may stand there; a line names one clip at most, so not both its waits are "shown" or
// "hidden".
//
//   waits:   time <seconds>   seconds since the program started (the system layer's timer)
//            mode <0..2>      the world's game mode
//            hub <1..5>       the hub lobby's state
//            level <seconds>  the level time has reached this
//            shown <clip>     the HUD movie's clip and all its parents are visible
//            hidden <clip>    the clip or one of its parents is hidden or missing (not shown)
//            after <seconds>  seconds since the line before ran (the first line: since the script
//                             was read), a player's pause that a slow start-up cannot use up
//            heard <count>    the land changes taken from the other players in this session (one a
//                             column) have reached the count: the other machine's sculpt has
//                             arrived, which no time on this machine can promise
//            sent <count>     the land changes this game has sent to the other players in this
//                             session (one a column) have reached the count: its own sculpt took
//            (none)           only the action's own target (the line starts with its action)
//   actions: gui <command>    press and release on the GUI element that carries the command
//            menu <action>    press and release on the row of the current menu with the action
//            hud <clip>       press and release on the HUD movie's clip
//            world <x> <y>    press and release of the mouse's first button at that screen pixel
//            drag <x> <y> <x2> <y2>
//                             the mouse's first button pressed at the first pixel, moved in even
//                             steps to the second over the next frames and released there (a
//                             swipe or stroke a player makes); the line has run once released
//            key <code>       a press of the key with that system-layer code (1 to 210: "6" is
//                             19), read through the game's key bindings as a player's press is;
//                             it waits while the game takes no keys
//
// Every action is a pointer press and release at the screen point of its target, handed to the
// same handlers a touch reaches (the sprite GUI's pointer handler, the movie player's pointer
// callback), so a hidden, faded, dimmed or covered target is not reached: the line waits instead.
// A HUD clip is pressed only once the press would reach a click reaction of that clip (or of one
// inside it or around it), not of a clip in front of it; the card examiner's card only once the
// card flow takes the click (a card still being brought on ignores it).
// A world click or drag goes where a player's mouse goes, into the game's pointer input: the
// loading screen, the HUD and the sprite GUI take it first, and only what they leave reaches the
// world; a point off the window, or any point while a modal HUD panel covers the world or the
// level's opening camera flight holds the world's input, waits. A
// drag once pressed is always carried through to its release, so the button is never left down. A
// drag pressed on a sprite-GUI element that takes touches (a dialog's slider) is the GUI's, which
// takes the press before the world: it does not wait for the world to be free.
// The aid adds no way around the game's rules.
//
// A file that does not parse is refused whole: its first bad line and why are logged, the aid
// stays off, and the game runs as if no script were named.
//
// Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t TEST_SCRIPT_LINES_MAX = 256;
constexpr size_t TEST_SCRIPT_BYTES_MAX = 64 * 1024;
constexpr int32_t TEST_SCRIPT_LINE_CHARS_MAX = 255;
constexpr int32_t TEST_SCRIPT_CLIP_MAX = 160;  // bytes of a clip path and its terminator
constexpr int32_t TEST_SCRIPT_NAME_MAX = 64;   // bytes of the file name and its terminator
constexpr int32_t TEST_SCRIPT_ERROR_MAX = 128;
constexpr float TEST_SCRIPT_SECONDS_MAX = 86400.0f;
constexpr int32_t TEST_SCRIPT_NUMBER_MAX = 999;
constexpr int32_t TEST_SCRIPT_PIXEL_MAX = 9999;

enum TestScriptWait : int32_t {
  SCRIPT_WAIT_TIME = 0,
  SCRIPT_WAIT_MODE = 1,
  SCRIPT_WAIT_HUB = 2,
  SCRIPT_WAIT_LEVEL = 3,
  SCRIPT_WAIT_SHOWN = 4,
  SCRIPT_WAIT_AFTER = 5,
  SCRIPT_WAIT_TARGET = 6,  // no wait of its own: the line waits only for its target
  SCRIPT_WAIT_HEARD = 7,
  SCRIPT_WAIT_SENT = 8,
  SCRIPT_WAIT_HIDDEN = 9,
};

enum TestScriptAction : int32_t {
  SCRIPT_DO_GUI = 0,
  SCRIPT_DO_MENU = 1,
  SCRIPT_DO_HUD = 2,
  SCRIPT_DO_WORLD = 3,
  SCRIPT_DO_DRAG = 4,
  SCRIPT_DO_KEY = 5,
};
constexpr int32_t TEST_SCRIPT_KEY_MAX = 210;  // the system layer's last key code
// Frames a drag takes from its press to its release, moving an even step each.
constexpr int32_t TEST_SCRIPT_DRAG_STEPS = 8;

// A state a line's "unless" names: the line is passed over once it holds. A shown or hidden
// state's clip is the line's waitClip (a line names one clip at most: every line's copy would cost the heap 40 KB).
struct TestScriptCondition {
  int32_t wait;  // SCRIPT_WAIT_*, never SCRIPT_WAIT_AFTER or SCRIPT_WAIT_TARGET
  float seconds;
  int32_t number;
};

struct TestScriptLine {
  int32_t fileLine;  // 1-based line of the file, for the log
  int32_t optional;  // 1: a "try" line, passed over when its target is out of reach
  int32_t hasUnless; // 1: passed over once unlessState holds
  TestScriptCondition unlessState;
  int32_t wait;
  float seconds;        // time, level and after waits
  int32_t waitNumber;   // mode, hub, heard and sent waits
  int32_t action;
  int32_t actionNumber; // gui and menu actions, a key's code; a world action's or drag's x
  int32_t actionY;      // a world action's or drag's y
  int32_t actionX2;     // where a drag is released
  int32_t actionY2;
  char waitClip[TEST_SCRIPT_CLIP_MAX];  // the clip of a shown or hidden wait or unless
  char actionClip[TEST_SCRIPT_CLIP_MAX];
};

struct TestScript {
  int32_t count;
  TestScriptLine lines[TEST_SCRIPT_LINES_MAX];
};

// Reads a whole script. False with the reason in error ("line N: ...") and an empty script when
// any line is bad; the text need not be terminated.
bool ParseTestScript(const char* text, size_t size, TestScript* out, char* error, size_t errorSize);

// A file name the writable folder may hold: 1 to 63 letters, digits, '_', '-' and '.', not
// starting with '.'.
bool IsTestScriptName(const char* name);

// Once a frame, from the GUI update: loads the named script on the first call, then steps it.
void StepTestScript();
// True while a loaded script has lines left.
bool IsTestScriptRunning();
// The next line to run (0-based), or the line count when done; -1 when off.
int32_t TestScriptNextLine();

// Back to the start: nothing loaded, the setting read again at the next step.
void ResetTestScript();
