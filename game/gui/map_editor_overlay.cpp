/*
 * Draws the hover tooltip and the map editor's overlay, and paints map layers for the content
 * brush. DrawMapEditorOverlay reads gMenu and gMapEditor and runs the whole-map view, the tool
 * list and the world markers in that order. DrawElementTooltip turns gTooltip's timers into an
 * alpha and places a box beside the element. EditorPaintLayer writes the brush's cells through
 * paintColumn, then refreshes the scenery or land that depends on them. The tool tips live in
 * g_overlay, are loaded at the first hover over a tool row and are dropped by the reset hook.
 */
#include "gui/map_editor_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/bitmap_font.h"
#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "frame/svc_boot.h"
#include "frame/svc_render.h"
#include "render/landscape_jobs.h"
#include "render/landscape_heights.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "gui/gui_draw.h"
#include "gui/gui_tables.h"
#include "gui/gui_tunables.h"
#include "gui/map_editor.h"
#include "gui/map_editor_view.h"
#include "gui/menu_state.h"
#include "hud/hud_coords.h"
#include "level/level_content.h"
#include "qxcrt/qxcrt.h"
#include "terrain/data_chunk.h"
#include "terrain/voxel_map.h"

// Indexed by tool number, so the order must follow the EDITOR_TOOL constants. The key in brackets
// is plain label text and does not follow EditorToolKeys.
const char* const EditorToolNames[8] = {"[F1] Lower",     "[F2] Raise",   "[F3] Smooth",    "[F4] Randomise",
                                        "[F5] Level",     "[F7] Starts",  "[F10] Content",  "[P] Positions"};
// A name's position is both the EditorSubMode value and the layer number given to the voxel layer
// calls, so reordering would label the wrong layer.
const char* const EditorContentItemNames[4] = {"Tree", "Rock", "Gem", "Plot"};
const char* const EditorWaterItemNames[1] = {"Water"};

// Rows count from 0, so "none" has to be -1; a zeroed state would mean that row 0 is hovered.
ElementTooltipState gTooltip = {-1, 0.0f, 0.0f, -1};

namespace {

// Layer paint: a full-strength stroke adds this much to a byte at the centre each second.
constexpr float kPaintBytesPerStrength = 30.0f * 16.0f;
constexpr int32_t kLayerGem = 2;
constexpr int32_t kLayerPlot = 3;
constexpr int32_t kSceneryMargin = 3;  // cells around a painted square whose scenery is re-placed

// The tool list's layout, in pixels.
constexpr float kListLeft = 27.0f;
constexpr float kListTop = 30.0f;
constexpr float kRowPitch = 60.0f;
constexpr float kSubRowPitch = 24.0f;
constexpr uint32_t kBacking = 0x80FFFFFFu;
constexpr uint32_t kHighlight = 0xFF0000FFu;
constexpr uint32_t kSwappedHighlight = 0xFFC040C0u;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr float kNameScale = 0.6f;
constexpr float kTipWidth = 384.0f;
constexpr float kTipScale = 0.5f;
constexpr float kTipLinePixels = 16.0f;
constexpr uint32_t kTipBacking = 0xF080FFFFu;

// Start lists beyond the second cycle through these.
constexpr uint32_t kStartColours[4] = {0xFFFFA040u, 0xFF6060FFu, 0xFF60FF60u, 0xFFFF60FFu};
constexpr uint32_t kMarkerShadow = 0x80000000u;
constexpr uint32_t kMarkerColour = 0xFFF0F0C0u;
constexpr float kMarkerHeight = 1.0f;  // a water source's marker floats this far above the land
constexpr int32_t kContentRadius = 12;  // 25 x 25 cells around the cursor
constexpr uint32_t kPlotMark = 0xFFFF4040u;
constexpr uint32_t kPlotMarkEnd = 0xFF000040u;
constexpr uint32_t kContentMark = 0xFF0000FFu;

constexpr float kTooltipBoxWidth = 0.2f;  // of the screen width
constexpr float kTooltipBoxHeight = 0.03f;
constexpr uint32_t kTooltipColour = 0xC0FFFF;

// tipsLoaded says that loading was tried, not that tips exist: it is set for a missing file too,
// which keeps later hovers from opening it again.
struct OverlayState {
  char* tips[EDITOR_TOOLS];
  bool tipsLoaded;
};
OverlayState g_overlay;

// Nulling each pointer lets the parser and the reset both call this without freeing a block twice;
// EditorToolTip reads null as no tip.
void freeTips() {
  for (char*& tip : g_overlay.tips) {
    qxcrt::free(tip);
    tip = nullptr;
  }
}

// The tips must be freed before the struct is cleared, or their addresses would be lost. Clearing
// tipsLoaded makes the next hover read the file again.
void resetOverlay() {
  freeTips();
  g_overlay = OverlayState{};
  gTooltip = ElementTooltipState{-1, 0.0f, 0.0f, -1};
}
GAME_RESET_HOOK(MapEditorOverlay, resetOverlay);

float screenW() { return gFrame.ScreenWidth; }
float screenH() { return gFrame.ScreenHeight; }

// alpha runs 0 to 255 here, not 0 to 1, and replaces the top byte: 0xC0FFFF with 204 gives
// 0xCCC0FFFF.
uint32_t withAlpha(uint32_t rgb, float alpha) {
  const auto a = static_cast<uint32_t>(std::clamp(alpha, 0.0f, 255.0f));
  return (a << 24) | (rgb & 0xFFFFFFu);
}

// A tip line as stored: "\n" pairs become "\r\n".
char* copyTip(const char* line, size_t length) {
  // Two stored characters become two bytes, so the result is no longer than the line and length +
  // 1 leaves room for the terminator.
  char* out = static_cast<char*>(qxcrt::malloc(length + 1));
  if (!out) return nullptr;
  size_t o = 0;
  for (size_t i = 0; i < length; ++i) {
    if (line[i] == '\\' && i + 1 < length && line[i + 1] == 'n') {
      out[o++] = '\r';
      out[o++] = '\n';
      ++i;
    } else {
      out[o++] = line[i];
    }
  }
  out[o] = '\0';
  return out;
}

// Works on squared distances, which saves a square root per cell; r2 must be above 0. The gem
// layer takes just the sign of strength and has no falloff, while the other layers add an amount
// that fades to 0 at the rim.
void paintColumn(int32_t layer, int32_t x, int32_t y, float d2, float r2, float strength) {
  uint8_t* byte = GetVoxelLayerPtr(layer, x, y);
  int32_t value = 0;
  float sea = 0.0f, blight = 0.0f;
  if (layer == kLayerGem) {
    if (strength < 0.0f) {
      value = 0;
    } else {
      const float w = gMapEditor.BrushStrength[gMapEditor.EditorTool];
      // The gem byte comes from the tool's strength setting. Above 0.5, a setting of 0.75 gives
      // blight 0.5 and the byte 128 + 63 = 191. At or below 0.5 the byte takes the cell's height,
      // and 0.25 gives sea 0.5.
      if (w > 0.5f) {
        blight = std::min(2.0f * (w - 0.5f), 1.0f);  // a strength past 1 still fits the byte
        value = 128 + static_cast<int32_t>(127.0f * blight);
      } else {
        value = static_cast<int32_t>(GetVoxelHeight(x, y));
        sea = std::max(2.0f * w, 0.0f);
      }
    }
  } else {
    const int32_t current = byte ? *byte : 0;
    // With strength 1/30 the centre gains 16 and a cell at half the radius 16 * 0.75 = 12. The
    // cast below drops fractions, so a change smaller than 1 leaves the byte as it was.
    const float add = strength * (1.0f - d2 / r2) * kPaintBytesPerStrength;
    value = current + static_cast<int32_t>(std::clamp(add, -512.0f, 512.0f));
  }
  if (byte) *byte = static_cast<uint8_t>(std::clamp(value, 0, 255));
  DataChunkSet(5, x, y, sea);
  DataChunkSet(2, x, y, blight);
}

// ---- drawing helpers ---------------------------------------------------------------------------------

void quad(float x, float y, float w, float h, uint32_t colour, CQxTexture* texture = nullptr) {
  DrawQuad(x, y, w, h, 0.0f, colour, texture, 0, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
}

void text(float x, float y, float scale, uint32_t colour, const char* s) {
  // The string goes in as an argument, so a percent sign in it is not read as a format.
  DrawTextF(gFrame.NormalFont, x, y, 0.0f, scale, 0, colour, 0, 0, 0, "%s", s);
}

// Lines of a word-wrapped text and the widest one.
float wrappedWidth(const char* tip, int32_t* lines) {
  int32_t lengths[GUI_TEXT_LINES_MAX];
  const char* starts[GUI_TEXT_LINES_MAX];
  *lines = WrapText(tip, true, gFrame.NormalFont, kTipWidth, kTipScale, lengths, starts);
  float widest = 0.0f;
  if (!gFrame.NormalFont) return widest;
  for (int32_t i = 0; i < *lines; ++i) {
    FontText t{0, 0, kTipScale, 0, 0, -1, lengths[i], starts[i]};
    widest = std::max(widest, gFrame.NormalFont->MeasureText(t));
  }
  return widest;
}

// The current tool's item rows push the later tools down. With tool 6 current its row is at 30 + 6
// * 60 = 390 and tool 7's at 390 + 60 + 4 * 24 = 546.
void drawToolList() {
  const MapEditorState& e = gMapEditor;
  const bool swapped = EditorToolsSwapped();
  const float px = gMenu.pointerX, py = gMenu.pointerY;
  float y = kListTop;
  int32_t hovered = -1;
  float hoveredY = 0.0f;
  for (int32_t i = 0; i < EDITOR_TOOLS; ++i) {
    int32_t shownAs = i;
    // During a swap rows 0 and 1 trade places: with tool 0 selected, row 1 lights up in the
    // swapped colour. The size box below tests i instead, so it stays on the selected tool's own
    // row.
    if (swapped && i <= EDITOR_TOOL_RAISE) shownAs = 1 - i;
    const bool current = shownAs == e.EditorTool;
    quad(kListLeft, y - 3.0f, 223.0f, 24.0f, kBacking);
    const uint32_t highlight = shownAs != i ? kSwappedHighlight : kHighlight;
    text(30.0f, y, kNameScale, current ? highlight : kBlack, EditorToolNames[i]);
    // The hit box is 32 pixels tall and rows are at least 60 apart, so two rows cannot be hovered
    // at once.
    if (px >= 30.0f && px <= 250.0f && py >= y - 8.0f && py <= y + 24.0f) {
      hovered = i;
      hoveredY = y;
    }
    int32_t subRows = 0;
    if (i == e.EditorTool) {
      const bool wide = i == EDITOR_TOOL_SMOOTH || i == EDITOR_TOOL_CONTENT || i == EDITOR_TOOL_WATER;
      quad(250.0f, y - 3.0f, wide ? 120.0f : 60.0f, 24.0f, kBacking);
      DrawTextF(gFrame.NormalFont, 252.0f, y, 0.0f, kNameScale, 0, kBlack, 0, 0, 0, "%1.2f", e.BrushSize[i]);
      if (wide)
        DrawTextF(gFrame.NormalFont, 310.0f, y, 0.0f, kNameScale, 0, kBlack, 0, 0, 0, "%1.2f", e.BrushStrength[i]);
      const char* const* items = i == EDITOR_TOOL_CONTENT ? EditorContentItemNames
                                 : i == EDITOR_TOOL_WATER ? EditorWaterItemNames
                                                          : nullptr;
      subRows = i == EDITOR_TOOL_CONTENT ? 4 : i == EDITOR_TOOL_WATER ? 1 : 0;
      for (int32_t k = 0; items && k < subRows; ++k) {
        const float rowY = y + 21.0f + kSubRowPitch * static_cast<float>(k);
        quad(47.0f, rowY, 80.0f, 24.0f, kBacking);
        text(50.0f, rowY + 3.0f, kNameScale, k == e.EditorSubMode ? kHighlight : kBlack, items[k]);
      }
    }
    y += kRowPitch + kSubRowPitch * static_cast<float>(subRows);
  }
  // The tip waits until the loop is done because it can reach down over the next row, which would
  // otherwise be drawn on top of it.
  if (hovered < 0) return;
  LoadEditorToolTips();
  const char* tip = EditorToolTip(hovered);
  if (!*tip) return;
  int32_t lines = 0;
  const float widest = wrappedWidth(tip, &lines);
  const float top = hoveredY + 40.0f;
  quad(51.0f, top - 3.0f, widest + 6.0f, kTipLinePixels * static_cast<float>(lines) + 6.0f, kTipBacking);
  DrawTextBox(54.0f, top, -1e9f, 1e9f, kTipWidth, kTipScale, 1.0f, 3, kBlack, tip);
}

// The size is a fraction of the screen width, so 0.012 on a 1920 pixel screen gives about 23.
void drawMarker(float x, float y, float lift, float sizeFraction, uint32_t colour) {
  const float point[3] = {x, y, GetLandHeight(x, y, 0) + lift};
  DrawWorldSprite(point, sizeFraction * screenW(), nullptr, colour, 0);
}

void drawToolMarkers() {
  if (!G) return;
  const MapEditorState& e = gMapEditor;
  if (e.EditorTool == EDITOR_TOOL_STARTS) {
    for (int32_t list = 0; list < MAX_PLAYERS; ++list) {
      const PlayerStartList& starts = G->playerStarts[list];
      // The second bound keeps the index inside cells even when count is larger.
      for (int32_t i = 0; i < starts.count && i < PLAYER_START_CELLS; ++i) {
        // A cell is packed as x + 1024 * y: 3077 is x 5, y 3, and its marker stands at the cell's
        // centre, (5.5, 3.5).
        const int32_t v = starts.cells[i];
        const float x = static_cast<float>(v & 0x3FF) + 0.5f, y = static_cast<float>(v >> 10) + 0.5f;
        if (IsNearFocus(x, y)) drawMarker(x, y, 0.1f, 0.012f, kStartColours[list % 4]);
      }
    }
  } else if (e.EditorTool == EDITOR_TOOL_WATER) {
    for (int32_t i = 0; i < G->levelWaterSourceCount; ++i) {
      const LevelWaterSource& s = G->levelWaterSources[i];
      if (!IsNearFocus(s.x, s.y)) continue;
      drawMarker(s.x, s.y, 0.0f, 0.008f, kMarkerShadow);
      drawMarker(s.x, s.y, kMarkerHeight, 0.012f, kMarkerColour);
    }
  } else if (e.EditorTool == EDITOR_TOOL_CONTENT && e.EditorSubMode != kLayerGem && e.cursor.shown) {
    const auto cx = static_cast<int32_t>(std::floor(e.cursor.position[0]));
    const auto cy = static_cast<int32_t>(std::floor(e.cursor.position[1]));
    for (int32_t y = cy - kContentRadius; y <= cy + kContentRadius; ++y)
      for (int32_t x = cx - kContentRadius; x <= cx + kContentRadius; ++x) {
        const float mx = static_cast<float>(x) + 0.5f, my = static_cast<float>(y) + 0.5f;
        if (!IsNearFocus(mx, my)) continue;
        const float v = static_cast<float>(GetVoxelLayerValue(e.EditorSubMode, x, y)) / 255.0f;
        // A plot byte is a direction, as a fraction of a full turn from +x: 64 is about 90
        // degrees, so the line runs from the cell's centre half a cell along +y. The dot marks its
        // far end.
        if (e.EditorSubMode == kLayerPlot) {
          const float z = GetLandHeight(mx, my, 0);
          const float from[3] = {mx, my, z};
          const float angle = 6.2831855f * v;
          const float to[3] = {mx + 0.5f * std::cos(angle), my + 0.5f * std::sin(angle), z};
          DrawWorldLine(from, to, 1.5f, nullptr, kPlotMark, 0);
          DrawWorldSprite(to, 4.0f, nullptr, kPlotMarkEnd, 0);
        } else if (v > 0.01f) {
          // The mark grows with the byte, up to 0.012 at 255; bytes 0 to 2 fall below the
          // threshold and get none.
          drawMarker(mx, my, 0.0f, 0.012f * v, kContentMark);
        }
      }
  }
}

}  // namespace

// ---- element tooltip -------------------------------------------------------------------------------

float ElementTooltipAlpha() {
  const ElementTooltipState& t = gTooltip;
  if (t.HoveredGuiElement < 0) return 0.0f;
  if (DebugHUDElements > 0.0f) return 1.0f;
  // Tested before the hover time, so leaving overrides it: 0.15 s after the pointer left, the
  // alpha is 0.5.
  if (t.leaveTimer > 0.0f) return std::max(0.0f, 1.0f - TOOLTIP_FADE_RATE * t.leaveTimer);
  if (t.HoverTime < TOOLTIP_SHOW_DELAY) return 0.0f;
  // Fades in over the second delay: 0.45 s of hovering gives 0.15 * 3.33 = 0.5.
  if (t.HoverTime < 2.0f * TOOLTIP_SHOW_DELAY) return (t.HoverTime - TOOLTIP_SHOW_DELAY) * TOOLTIP_FADE_RATE;
  return 1.0f;
}

// The tooltip number sits on the first vertex of the shape's hidden pose and counts from 1, with 0
// for none. An empty text also returns null, so DrawElementTooltip draws no empty box.
const char* ElementTooltipText(int32_t row) {
  if (row < 0 || row >= GUI_ELEMENT_COUNT) return nullptr;
  const GuiElement& element = GuiElements[row];
  if (element.shape < 0 || element.shape >= GUI_SHAPE_COUNT) return nullptr;
  const GuiVertex* pose = GuiShapes[element.shape].hiddenPose;
  if (!pose) return nullptr;
  const int32_t n = pose[0].tooltip;
  if (n <= 0 || n > TOOLTIP_ROWS) return nullptr;
  const char* text = gBootTables.tooltips[n - 1].text;
  return text && *text ? text : nullptr;
}

void DrawElementTooltip() {
  const ElementTooltipState& t = gTooltip;
  const bool debug = DebugHUDElements > 0.0f;
  int32_t row = t.HoveredGuiElement;
  if (debug) {
    // Remembering the row keeps the debug label and outline up after the pointer has left the
    // element.
    if (row >= 0) gTooltip.lastDebugElement = row;
    row = gTooltip.lastDebugElement;
  }
  if (row < 0 || GuiDrawingSkipped()) return;
  const float alpha = debug ? 1.0f : ElementTooltipAlpha();
  const GuiElement& element = GuiElements[row];
  char debugText[64];
  const char* label = nullptr;
  const GuiShape* shape =
      element.shape >= 0 && element.shape < GUI_SHAPE_COUNT ? &GuiShapes[element.shape] : nullptr;
  if (debug) {
    std::snprintf(debugText, sizeof debugText, "%d - %p\n", shape ? shape->count : 0,
                  static_cast<const void*>(&element));
    label = debugText;
    if (shape && element.group >= 0 && element.group < GUI_GROUP_COUNT)
      DrawGuiShapeHighlight(element.x, element.y, element.anchorX, element.anchorY,
                            GuiGroups[element.group].visibility, shape->hiddenPose, shape->shownPose, shape->count);
  } else {
    label = ElementTooltipText(row);
  }
  if (!label || !(alpha > 0.0f)) return;
  // An element without a valid group is measured as fully visible.
  const float visibility =
      element.group >= 0 && element.group < GUI_GROUP_COUNT ? GuiGroups[element.group].visibility : 1.0f;
  const GuiBounds b = element.GetBounds(visibility);
  const float left = HudToScreenX(b.minX, element.anchorX), right = HudToScreenX(b.maxX, element.anchorX);
  const float top = HudToScreenY(b.minY, element.anchorY), bottom = HudToScreenY(b.maxY, element.anchorY);
  const float w = kTooltipBoxWidth * screenW(), h = kTooltipBoxHeight * screenH();
  // Beside the element, on the side away from its own screen edge.
  float x = (left + right) * 0.5f - w * 0.5f;
  // An anchor of 0.1 puts the box at the element's right side and 0.9 at its left; between 0.25
  // and 0.75 it stays centred. The vertical placement works the same way.
  if (element.anchorX < 0.25f) x = right;
  else if (element.anchorX > 0.75f) x = left - w;
  float y = (top + bottom) * 0.5f - h * 0.5f;
  if (element.anchorY < 0.25f) y = bottom;
  else if (element.anchorY > 0.75f) y = top - h;
  // A fully shown tooltip has alpha 204 of 255, a half-faded one 102. Box and text share the
  // value, so they fade together.
  const float a = std::trunc(204.0f * alpha);
  DrawQuad(x, y, w, h, 0.0f, withAlpha(kTooltipColour, a), gGuiBindings.uiSheet, 0, 0.0f, 0.0f, 1.0f, 0.25f, 0.0f,
           0.0f);
  DrawTextBox(x + 4.0f, y + 4.0f, -1e9f, 1e9f, w - 8.0f, 0.65f, 1.0f, 1, withAlpha(0, a), label);
}

// ---- map editor ------------------------------------------------------------------------------------

int32_t DrawMapEditorOverlay() {
  if (!gMenu.MapEditorMode) return 0;
  // The result reports the mode, not whether anything was drawn, so it stays 1 here.
  if (GuiDrawingSkipped()) return 1;
  if (EditorMapDisplay > 0.0f) DrawEditorMapView();
  drawToolList();
  drawToolMarkers();
  return 1;
}

void EditorPaintLayer(float x, float y, float radius, float strength) {
  // Converting NaN or infinity to an integer is undefined in C++, so such strokes stop here. The
  // radius test also keeps a zero radius out of paintColumn's division.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(radius) || !std::isfinite(strength) ||
      !(radius > 0.0f))
    return;
  const int32_t layer = gMapEditor.EditorSubMode;
  const float r = std::min(radius, static_cast<float>(VOXEL_MAP_SIDE));
  // The brush's rectangle is rounded outwards and clipped to the map: x 3 with radius 5 spans -2
  // to 8 and paints within columns 0 to 8.
  const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor(std::max(x - r, -1.0f))));
  const int32_t y0 = std::max(0, static_cast<int32_t>(std::floor(std::max(y - r, -1.0f))));
  const int32_t x1 = std::min(VOXEL_MAP_SIDE - 1, static_cast<int32_t>(std::ceil(std::min(x + r, 2048.0f))));
  const int32_t y1 = std::min(VOXEL_MAP_SIDE - 1, static_cast<int32_t>(std::ceil(std::min(y + r, 2048.0f))));
  if (x0 > x1 || y0 > y1) return;
  const float r2 = r * r;
  for (int32_t v = y0; v <= y1; ++v)
    for (int32_t u = x0; u <= x1; ++u) {
      // Distance is measured to the cell's whole coordinates, not its centre: x 10.5 with radius 2
      // reaches columns 9 to 12.
      const float dx = static_cast<float>(u) - x, dy = static_cast<float>(v) - y;
      const float d2 = dx * dx + dy * dy;
      if (d2 <= r2) paintColumn(layer, u, v, d2, r2, strength);
    }
  // Layers 0 and 1 drive the scenery, so the old pieces are cleared before new ones are placed.
  // The upper bounds are one past the last cell: for columns 8 to 13 it clears 8 to 14 and places
  // over 5 to 17.
  if (layer == 0 || layer == 1) {
    const auto ux0 = static_cast<uint32_t>(x0), uy0 = static_cast<uint32_t>(y0);
    ClearSceneryInRect(ux0, uy0, static_cast<uint32_t>(x1) + 1, static_cast<uint32_t>(y1) + 1);
    PlaceScenery(static_cast<uint32_t>(std::max(0, x0 - kSceneryMargin)),
                 static_cast<uint32_t>(std::max(0, y0 - kSceneryMargin)),
                 static_cast<uint32_t>(std::min(VOXEL_MAP_SIDE, x1 + 1 + kSceneryMargin)),
                 static_cast<uint32_t>(std::min(VOXEL_MAP_SIDE, y1 + 1 + kSceneryMargin)));
  } else if (layer == kLayerGem) {
    // Gem strokes mark the chunks under the brush dirty and rebuild the region list; plot strokes
    // need neither branch's work.
    DirtyChunksInRadius(x, y, std::ceil(r));
    RebuildRegionList();
  }
}

// ---- tool tips ---------------------------------------------------------------------------------------

int32_t ParseEditorToolTips(const char* text, size_t size) {
  // The old tips go first, so text must not point into them. Setting the flag here also keeps a
  // later hover from replacing these tips with the file's.
  freeTips();
  g_overlay.tipsLoaded = true;
  if (!text) return 0;
  int32_t tool = 0;
  size_t at = 0;
  while (at < size && tool < EDITOR_TOOLS) {
    size_t end = at;
    while (end < size && text[end] != '\n' && text[end] != '\0') ++end;
    size_t length = end - at;
    while (length > 0 && text[at + length - 1] == '\r') --length;
    if (length > static_cast<size_t>(EDITOR_TIP_LINE_MAX)) length = EDITOR_TIP_LINE_MAX;
    // Blank lines use up no tool: "A", a blank line and "B" give tips to tools 0 and 1.
    if (length > 0) {
      g_overlay.tips[tool] = copyTip(text + at, length);
      // A failed copy ends the parse; the tips already taken stay, and the returned count covers
      // just those.
      if (!g_overlay.tips[tool]) {
        LogPrint(LOG_UTIL, "%s: no memory for tip %d", EDITOR_TOOL_TIPS_FILE, tool);
        break;
      }
      ++tool;
    }
    at = end + 1;
  }
  return tool;
}

void LoadEditorToolTips() {
  if (g_overlay.tipsLoaded) return;
  g_overlay.tipsLoaded = true;
  qxcrt::FILE* file = qxcrt::fopen(EDITOR_TOOL_TIPS_FILE, "rb");
  if (!file) return;
  char* buffer = static_cast<char*>(qxcrt::malloc(EDITOR_TIP_FILE_MAX));
  if (buffer) {
    // The buffer gets no terminator, so the byte count has to go along with it.
    const size_t read = qxcrt::fread(buffer, 1, EDITOR_TIP_FILE_MAX, file);
    ParseEditorToolTips(buffer, read);
    qxcrt::free(buffer);
  }
  qxcrt::fclose(file);
}

// The returned text belongs to g_overlay and lasts until the next parse or reset, so callers
// should not keep the pointer.
const char* EditorToolTip(int32_t tool) {
  if (tool < 0 || tool >= EDITOR_TOOLS || !g_overlay.tips[tool]) return "";
  return g_overlay.tips[tool];
}
