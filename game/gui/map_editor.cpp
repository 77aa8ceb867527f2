/*
 * Runs the in-game map editor from two entry points that share gMapEditor. EditorPointerInput
 * records the pointer, starts, moves and ends a stroke, and resizes the brush with the wheel;
 * UpdateMapEditorKeys reads the keys once a frame and applies the current tool while a stroke is
 * active. Land edits therefore happen in the frame update, not in the pointer event. strokeSpeed
 * links the two: the pointer side sets it to 1, and the raise and lower tools use it up.
 */
#include "gui/map_editor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/game_reset.h"
#include "frame/keyboard.h"
#include "frame/picking.h"
#include "frame/seam_recorder.h"
#include "frame/world.h"
#include "gui/gui_tables.h"
#include "gui/gui_tunables.h"
#include "gui/map_editor_overlay.h"
#include "gui/menu_state.h"
#include "terrain/land_brushes.h"
#include "terrain/level_start.h"
#include "terrain/voxel_map.h"

// Indexed by tool number, so the order must follow the EDITOR_TOOL values.
const int32_t EditorToolKeys[EDITOR_TOOLS] = {49, 50, 51, 52, 53, 55, 58, 38};

namespace {

// Entry 0 belongs to the first number key and holds the largest value; from entry 1 on the values
// rise. The fourth key gives size 2, or strength 0.3 with the strength key held.
constexpr float kSizeKeys[EDITOR_NUMBER_KEYS] = {20.0f, 0.5f, 1.0f, 2.0f, 4.0f, 6.0f, 8.0f, 10.0f, 12.0f, 16.0f};
constexpr float kStrengthKeys[EDITOR_NUMBER_KEYS] = {1.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};

// constexpr lets the same function supply both the constant initial value of gMapEditor and the
// state after a reset. strokePick starts at -1, meaning that nothing has been picked yet.
constexpr MapEditorState initialEditor() {
  MapEditorState s{};
  for (int32_t i = 0; i < EDITOR_TOOLS; ++i) {
    s.BrushSize[i] = 1.0f;
    s.BrushStrength[i] = i <= EDITOR_TOOL_LEVEL ? 1.2f : 1.0f;
  }
  s.strokePick = -1;
  return s;
}

void resetMapEditor() { gMapEditor = initialEditor(); }
GAME_RESET_HOOK(MapEditor, resetMapEditor);

MapEditorState& E() { return gMapEditor; }

bool pickLandscape(float x, float y, float* out) {
  const float screen[2] = {x, y};
  return ScreenToLandscape(screen, out, -1.0f);
}

void enterIfAsked() {
  if (!IsKeyDown(EDITOR_KEY_ENTER) || gMenu.MapEditorMode) return;
  GuiGroups[GUI_GROUP_MENU_PANEL].target = 1.0f;
  gMenu.MapEditorMode = true;
  gMenu.CurrentMenu = MENU_MAP_EDITOR;
}

void mapDisplayKeys() {
  if (WasKeyPressed(EDITOR_KEY_MAP_DISPLAY)) EditorMapDisplay = 1.0f - EditorMapDisplay;
  // The angle and distance keys work only while the display is on. They act on every frame they
  // are held, so 60 frames turn the angle by 60 degrees whatever the frame time.
  if (!(EditorMapDisplay > 0.0f)) return;
  if (IsKeyDown(EDITOR_KEY_ANGLE_DOWN)) EditorMapDisplayAngle -= 1.0f;
  if (IsKeyDown(EDITOR_KEY_ANGLE_UP)) EditorMapDisplayAngle += 1.0f;
  if (IsKeyDown(EDITOR_KEY_DIST_DOWN)) EditorMapDisplayDist -= 0.5f;
  if (IsKeyDown(EDITOR_KEY_DIST_UP)) EditorMapDisplayDist += 0.5f;
}

void numberKeys() {
  const bool strength = IsKeyDown(EDITOR_KEY_STRENGTH);
  for (int32_t k = 0; k < EDITOR_NUMBER_KEYS; ++k) {
    if (!WasKeyPressed(EDITOR_KEY_NUMBER_FIRST + k)) continue;
    if (strength)
      E().BrushStrength[E().EditorTool] = kStrengthKeys[k];
    else
      E().BrushSize[E().EditorTool] = kSizeKeys[k];
    // One number key a frame: the lowest one pressed wins.
    return;
  }
}

// Called once a frame during a stroke, with t in seconds.
void applyTool(float t) {
  MapEditorState& e = E();
  const int32_t tool = e.EditorTool;
  const float s = e.BrushStrength[tool], r = e.BrushSize[tool];
  const auto d = static_cast<float>(EditorStrokeDirection());
  const float x = e.strokePoint[0], y = e.strokePoint[1];
  // The height under the press, in terrain levels. It stays the same for the whole stroke, so
  // smooth, noise and level work from where the stroke began.
  const float startSteps = e.strokeStartHeight / TERRAIN_LEVEL_HEIGHT;
  switch (tool) {
    case EDITOR_TOOL_LOWER:
      // At strength 1.2, a frame of 1/60 second and direction 1, the amount is -0.02; button 1
      // makes it 0.02. Clearing strokeSpeed afterwards means a pointer held still adds nothing
      // more until EditorPointerInput sets it to 1 again.
      ApplyLandBrush(x, y, r, d * e.strokeSpeed * (-t * s), false, false, false);
      e.strokeSpeed = 0.0f;
      break;
    case EDITOR_TOOL_RAISE:
      ApplyLandBrush(x, y, r, d * t * s * e.strokeSpeed, false, false, false);
      e.strokeSpeed = 0.0f;
      break;
    case EDITOR_TOOL_SMOOTH:
      ApplyLandBrush(x, y, r, startSteps, false, true, false);
      break;
    case EDITOR_TOOL_NOISE:
      ApplyLandBrush(x, y, r, startSteps, false, false, true);
      break;
    case EDITOR_TOOL_LEVEL:
      ApplyLandBrush(x, y, r, startSteps, true, false, false);
      e.strokeSpeed = 0.0f;
      break;
    case EDITOR_TOOL_STARTS: {
      // Turns direction 1 into list 0 and direction -1 into list 1. The first result other than -1
      // is kept and passed back in for the rest of the stroke.
      const int32_t result = ToggleListCell(x, y, (1 - static_cast<int32_t>(d)) / 2, e.strokePick);
      if (e.strokePick == -1) e.strokePick = result;
      break;
    }
    case EDITOR_TOOL_CONTENT:
      EditorPaintLayer(x, y, r, d * t * s);
      break;
    case EDITOR_TOOL_WATER:
      // Runs every frame of the stroke. When placing, each call removes the source put down the
      // frame before and adds it again, so holding the button leaves one source.
      ToggleWaterSource(x, y, s * d);
      break;
    default:
      break;
  }
}

void toolKeys() {
  MapEditorState& e = E();
  for (int32_t tool = 0; tool < EDITOR_TOOLS; ++tool) {
    // The repeat key stands in for the current tool's own key, so on the content tool either one
    // steps the sub-mode, which wraps to 0 after the last.
    const bool repeatKey = tool == e.EditorTool && WasKeyPressed(EDITOR_KEY_REPEAT);
    if (!WasKeyPressed(EditorToolKeys[tool]) && !repeatKey) continue;
    const bool repeat = tool == e.EditorTool;
    e.EditorTool = tool;
    if (repeat && tool == EDITOR_TOOL_CONTENT) e.EditorSubMode = (e.EditorSubMode + 1) % EDITOR_SUB_MODES;
    if (tool == EDITOR_TOOL_WATER) e.EditorSubMode = 0;
    return;
  }
}

void placeCursor() {
  MapEditorState& e = E();
  float hit[4] = {};
  // When the pointer is off the land, the old position and radius stay in place and only shown
  // turns false.
  e.cursor.shown = pickLandscape(e.pointer[0], e.pointer[1], hit);
  if (!e.cursor.shown) return;
  std::memcpy(e.cursor.position, hit, sizeof e.cursor.position);
  e.cursor.radius = 2.0f * e.BrushSize[e.EditorTool];
  e.cursor.colourIndex = EDITOR_CURSOR_COLOUR;
  e.cursor.strength = 0.5f;
}

// A wheel step scales by a tenth either way.
float wheelStep(float value, float wheel) { return value * (wheel >= 0.0f ? 1.1f : 0.9f); }

}  // namespace

MapEditorState gMapEditor = initialEditor();

int32_t EditorStrokeDirection() { return gMapEditor.strokeButton == 1 ? -1 : 1; }

bool EditorToolsSwapped() { return gMapEditor.strokeActive && gMapEditor.strokeButton == 1; }

int32_t UpdateMapEditorKeys(float frameTime) {
  // Comes before the mode test, so the editor already runs in the frame it is entered. The result
  // is 0 outside the editor and 1 inside it.
  enterIfAsked();
  if (!gMenu.MapEditorMode) return 0;
  // A zero frame time would make the raise, lower and content amounts zero, so a default frame
  // length takes its place.
  const float t = frameTime == 0.0f ? EDITOR_DEFAULT_FRAME : frameTime;
  GuiGroups[GUI_GROUP_MENU_PANEL].target = 1.0f;
  // Sets the visibility as well as the target, so the panel shows at once instead of easing in.
  GuiGroups[GUI_GROUP_MENU_PANEL].visibility = 1.0f;
  mapDisplayKeys();
  numberKeys();
  // After numberKeys, so a new size or strength counts in this frame; before toolKeys, so a tool
  // change takes effect on the stroke from the next frame.
  if (E().strokeActive) applyTool(t);
  toolKeys();
  placeCursor();
  return 1;
}

bool EditorPointerInput(float x, float y, int32_t kind, int32_t value, float wheel) {
  bool took = false;
  if (SeamOverride("EditorPointerInput", &took, x, y, kind, value, wheel)) return took;
  if (!gMenu.MapEditorMode) return false;
  MapEditorState& e = E();
  // Stored for every kind of event, since placeCursor picks the land under this point each frame.
  e.pointer[0] = x;
  e.pointer[1] = y;
  switch (kind) {
    case 0: {
      float hit[4] = {};
      // A press that misses the land starts no stroke.
      if (!pickLandscape(x, y, hit)) break;
      e.strokeSpeed = 1.0f;
      e.strokeButton = value;
      std::memcpy(e.strokePoint, hit, sizeof e.strokePoint);
      e.strokeStartHeight = hit[2];
      e.strokeActive = true;
      e.pickedAt[0] = x;
      e.pickedAt[1] = y;
      ClearEditedCells();
      e.strokePick = -1;
      break;
    }
    case 1:
      e.strokeActive = false;
      break;
    case 3: {
      if (!e.strokeActive) break;
      const float dx = x - e.pickedAt[0], dy = y - e.pickedAt[1];
      // The distance is taken from the last pick, not from the last event, so many small moves add
      // up until they pass the limit.
      if (!(dx * dx + dy * dy > EDITOR_REPICK_PIXELS_SQUARED)) break;
      e.strokeSpeed = 1.0f;
      float hit[4] = {};
      if (!pickLandscape(x, y, hit)) break;
      std::memcpy(e.strokePoint, hit, sizeof e.strokePoint);
      e.pickedAt[0] = x;
      e.pickedAt[1] = y;
      break;
    }
    case 4: {
      if (!std::isfinite(wheel)) break;
      const int32_t tool = e.EditorTool;
      // Strength is held between a lower and an upper bound, while size has only a lower one.
      if (IsKeyDown(EDITOR_KEY_STRENGTH))
        e.BrushStrength[tool] =
            std::clamp(wheelStep(e.BrushStrength[tool], wheel), EDITOR_STRENGTH_MIN, EDITOR_STRENGTH_MAX);
      else
        e.BrushSize[tool] = std::max(wheelStep(e.BrushSize[tool], wheel), EDITOR_SIZE_MIN);
      break;
    }
    default:
      break;
  }
  return false;
}

void ToggleWaterSource(float x, float y, float strength) {
  if (!G || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(strength)) return;
  int32_t nearest = -1;
  // Starting from the squared reach means that only a source closer than that can be found; with
  // none, nearest stays -1.
  float best = EDITOR_WATER_SOURCE_REACH_SQUARED;
  for (int32_t i = 0; i < G->levelWaterSourceCount; ++i) {
    const LevelWaterSource& s = G->levelWaterSources[i];
    const float dx = s.x - x, dy = s.y - y;
    const float d2 = dx * dx + dy * dy;
    if (d2 < best) {
      best = d2;
      nearest = i;
    }
  }
  if (nearest >= 0) {
    LevelWaterSource* list = G->levelWaterSources;
    // Closes the gap and keeps the order: with 5 sources and nearest 1, the 3 after it move down.
    // The ranges overlap, which memmove allows and memcpy does not.
    std::memmove(list + nearest, list + nearest + 1,
                 static_cast<size_t>(G->levelWaterSourceCount - nearest - 1) * sizeof(LevelWaterSource));
    --G->levelWaterSourceCount;
  }
  // A positive strength adds a source even when one was just removed, so it replaces a near one;
  // zero or less only removes.
  if (strength > 0.0f) AppendLevelWaterSource(LevelWaterSource{x, y, strength, 0});
}
