// What sits on top of the sprite GUI for the player and the map editor: the tooltip of the GUI
// element under the pointer, and, while the map editor runs, its overlay (the whole-map view, the
// tool list with the tools' tips, the markers of the tool in use) and its layer-paint brush.
//
// The tooltip shows from 0.3 s of hovering, is opaque at 0.6 s and fades out over 0.3 s once the
// pointer has left; its text is row n - 1 of the "Tooltips" table for the tooltip number n of the
// element's shape. With DebugHUDElements above 0 it names the element and outlines it instead.
//
// The tools' tips come from "editorToolTips.txt" in the data folder, one non-empty line a tool in
// tool order, read once when first needed: "\n" (backslash, n) in a line becomes a line break, a
// line longer than EDITOR_TIP_LINE_MAX bytes is cut there, and a missing or unreadable file leaves
// every tip empty. The whole-map view is built only while drawing is on; its buffers (48 MB of
// positions, 16 MB of colours) come from system heap 3 the first time and stay to the end.
//
// Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr float TOOLTIP_SHOW_DELAY = 0.3f;
constexpr float TOOLTIP_FADE_RATE = 3.3333333f;  // alpha a second in and out
constexpr int32_t EDITOR_TIP_LINE_MAX = 512;  // bytes of one tip line (the rest of it is dropped)
constexpr size_t EDITOR_TIP_FILE_MAX = 64 * 1024;
constexpr const char* EDITOR_TOOL_TIPS_FILE = "editorToolTips.txt";
constexpr int32_t EDITOR_MAP_HEAP = 3;
constexpr int32_t EDITOR_MAP_QUADS = 1024 * 1024;
constexpr int32_t EDITOR_MAP_BATCH_QUADS = 16384;

extern const char* const EditorToolNames[8];
extern const char* const EditorContentItemNames[4];
extern const char* const EditorWaterItemNames[1];

// ---- element tooltip -----------------------------------------------------------------------------
struct ElementTooltipState {
  int32_t HoveredGuiElement;  // row of GuiElements, -1 = none
  float HoverTime;            // seconds over it
  float leaveTimer;           // seconds since the pointer left it; 0 while over it
  int32_t lastDebugElement;   // the last element named in debug mode, -1 = none
};
// Kept by the main GUI draw's hover step, from the element the touch handler last found under the
// pointer; the tooltip only reads it.
extern ElementTooltipState gTooltip;

// The tooltip's alpha 0..1 now.
float ElementTooltipAlpha();
// The tooltip text of a row (null when it has none).
const char* ElementTooltipText(int32_t row);
void DrawElementTooltip();

// ---- map editor -----------------------------------------------------------------------------------
// 0 while the editor is off, else 1 (drawing only while drawing is on).
int32_t DrawMapEditorOverlay();
// The content brush on the current sub-mode's layer: see the module comment in the .cpp.
void EditorPaintLayer(float x, float y, float radius, float strength);

// The tool tips: loaded from the file on first use.
void LoadEditorToolTips();
// Replaces the tips with those of the text (the file's bytes); the number of tips taken.
int32_t ParseEditorToolTips(const char* text, size_t size);
// The tool's tip ("" when none).
const char* EditorToolTip(int32_t tool);
