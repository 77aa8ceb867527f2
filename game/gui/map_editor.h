// The map editor: a developer's mode of the sprite GUI in which the landscape of a map is painted
// with eight tools (lower, raise, smooth, roughen, level, the start-cell lists, layer content and
// water sources), each with its own brush size and strength. This module holds the editor's state,
// its per-frame key handling (entering the mode, tools, sizes and strengths, the whole-map view's
// angle and distance, applying the tool while a stroke is held, the brush cursor), its pointer
// strokes and the water-source list's editing; map_editor_overlay.h draws it.
//
// The mode is entered with key 56 (a second press does nothing) and left with the editor menu's
// "Done" row (menus.cpp), which clears gMenu.MapEditorMode: the one flag the menus and this module
// share. The tools run from UpdateMapEditorKeys, which the GUI's per-frame update calls before
// anything is drawn, so strokes shape the land with drawing off too.
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr int32_t EDITOR_TOOLS = 8;
constexpr int32_t EDITOR_TOOL_LOWER = 0;
constexpr int32_t EDITOR_TOOL_RAISE = 1;
constexpr int32_t EDITOR_TOOL_SMOOTH = 2;
constexpr int32_t EDITOR_TOOL_NOISE = 3;
constexpr int32_t EDITOR_TOOL_LEVEL = 4;
constexpr int32_t EDITOR_TOOL_STARTS = 5;
constexpr int32_t EDITOR_TOOL_CONTENT = 6;
constexpr int32_t EDITOR_TOOL_WATER = 7;
constexpr int32_t EDITOR_SUB_MODES = 4;  // tool 6's layers: tree, rock, gem, plot

// Key codes of the system layer.
constexpr int32_t EDITOR_KEY_ENTER = 56;
constexpr int32_t EDITOR_KEY_MAP_DISPLAY = 8;
constexpr int32_t EDITOR_KEY_ANGLE_DOWN = 37;
constexpr int32_t EDITOR_KEY_ANGLE_UP = 34;
constexpr int32_t EDITOR_KEY_DIST_DOWN = 31;
constexpr int32_t EDITOR_KEY_DIST_UP = 33;
constexpr int32_t EDITOR_KEY_STRENGTH = 99;  // held: the number keys and the wheel set strength
constexpr int32_t EDITOR_KEY_REPEAT = 2;
constexpr int32_t EDITOR_KEY_NUMBER_FIRST = 13;  // 13 to 22
constexpr int32_t EDITOR_NUMBER_KEYS = 10;
extern const int32_t EditorToolKeys[EDITOR_TOOLS];  // 49, 50, 51, 52, 53, 55, 58, 38

constexpr float EDITOR_DEFAULT_FRAME = 1.0f / 30.0f;
constexpr float EDITOR_REPICK_PIXELS_SQUARED = 16.0f;  // a move re-picks the land past 4 units
constexpr float EDITOR_SIZE_MIN = 0.5f;
constexpr float EDITOR_STRENGTH_MIN = 0.1f;
constexpr float EDITOR_STRENGTH_MAX = 1.0f;
constexpr int32_t EDITOR_CURSOR_COLOUR = 16;
constexpr float EDITOR_WATER_SOURCE_REACH_SQUARED = 1.0f;

// The brush cursor under the pointer. The editor keeps it; the landscape's drawing would show it,
// but no step of that drawing draws a cursor, so nothing does and the view only centres on it.
struct BrushCursor {
  bool shown;
  float position[3];
  float radius;
  int32_t colourIndex;
  float strength;
};

struct MapEditorState {
  int32_t EditorTool;     // 0..7
  int32_t EditorSubMode;  // 0..3, tool 6's layer
  float BrushSize[EDITOR_TOOLS];      // radius in map units
  float BrushStrength[EDITOR_TOOLS];  // 0.1..1 once a key or the wheel set it
  // The stroke.
  bool strokeActive;
  float strokePoint[3];  // the landscape under the pointer when it was last picked
  int32_t strokeButton;  // the value of the button that started it
  float strokeStartHeight;  // world height where it began
  float strokeSpeed;
  int32_t strokePick;  // the list tool's: -1 undecided, 1 adding, 0 removing
  float pointer[2];    // screen position of the last pointer event
  float pickedAt[2];   // screen position of the last landscape pick
  BrushCursor cursor;
};
extern MapEditorState gMapEditor;

// Once a frame (a frame time of 0 counts as 1/30 s): 1 while the editor runs, else 0.
int32_t UpdateMapEditorKeys(float frameTime);
// The editor's pointer handler: kind 0 press, 1 release, 3 move, 4 wheel. It never takes the
// event from the rest of the GUI (false).
bool EditorPointerInput(float x, float y, int32_t kind, int32_t value, float wheel);
// -1 when the stroke was made with the button of value 1, else +1.
int32_t EditorStrokeDirection();
// Lower and raise trade places while a stroke of the other button runs.
bool EditorToolsSwapped();
// Removes the source nearest (x, y) within one map unit (the later ones move up, order kept);
// then, for a positive strength, appends {x, y, strength, 0}.
void ToggleWaterSource(float x, float y, float strength);
