// The sprite GUI's drawing primitives: the shape drawer (straight, rotated and highlighted), the
// text box with word wrap, clip fade and inline pictures, the nine-slice frame, the price
// formatter, two colour functions, and the bounds and hit tests of shapes and elements.
//
// A shape of more than two vertices is drawn as one triangle strip: the strips inside a pose (a
// vertex whose u is negative starts one) are joined by degenerate triangles, so a shape is one
// draw, and its vertices come from the graphics layer's per-frame data cache, never the heap. A
// shape of two vertices is a label box: its corners place a text box and carry the text's colour,
// alignment, scale and line spacing.
//
// Nothing is submitted while the graphics state's draw-skip flag is set (headless) or before the
// graphics module has started. Texts go through the quad batch and the game's bitmap fonts; HUD
// positions become normalised screen positions through hud/hud_coords.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gui/gui_tables.h"

class BitmapFont;
class CQxTexture;

constexpr float GUI_NO_HIT = 1e23f;
constexpr int32_t GUI_TEXT_LINES_MAX = 1024;  // the line tables' size: a longer text stops there
constexpr float GUI_SHEET_TEXELS = 1024.0f;
constexpr float GUI_LINE_PIXELS = 32.0f;  // a text line's height at scale 1 and line spacing 1
constexpr float GUI_STRIP_START_OFFSET = 10000.0f;
constexpr uint32_t GUI_HIGHLIGHT_COLOUR = 0x80FF0000u;
constexpr size_t GUI_COST_TEXT_MAX = 32;

// Nothing reaches the screen now (headless, or before the graphics module has started): panels skip
// their drawing but keep their state.
bool GuiDrawingSkipped();

// ---- shapes ---------------------------------------------------------------------------------------
// Morphs pose A into pose B by t (0..1) and draws it at (x, y) with the anchors. label is the
// texture for strips and the text for label boxes; a tint of 0 is none; flags are the element's.
void DrawGuiShape(float x, float y, float uOffset, float vOffset, float anchorX, float anchorY, float t,
                  const GuiVertex* poseA, const GuiVertex* poseB, int32_t count, const void* label, uint32_t tint,
                  uint32_t flags, float scaleX, float scaleY);
// Both poses turned by the angle in degrees, drawn at scale 1.
void DrawGuiShapeRotated(float x, float y, float uOffset, float vOffset, float anchorX, float anchorY, float t,
                         const GuiVertex* poseA, const GuiVertex* poseB, int32_t count, const void* label,
                         uint32_t tint, uint32_t flags, float angle);
// The shape as a flat GUI_HIGHLIGHT_COLOUR strip without texture.
void DrawGuiShapeHighlight(float x, float y, float anchorX, float anchorY, float t, const GuiVertex* poseA,
                           const GuiVertex* poseB, int32_t count);
// The parameter of the elastic pop-in: rises to 1 by t = 0.4167, then overshoots twice by at most
// 1.4 %.
float GuiElasticMorph(float t);

// ---- texts ----------------------------------------------------------------------------------------
// Splits the text into lines (at most GUI_TEXT_LINES_MAX): without wrap at "\n" and "\r" (a "\r\n"
// or "\n\r" pair ends one line), with wrap also where the next word would pass the width. The line
// count; a length of -1 runs to the end of the text.
int32_t WrapText(const char* text, bool wrap, BitmapFont* font, float width, float scale, int32_t* lengths,
                 const char** starts);
// Pixels. Alignment 0 left, 1 centre, 2 right; 3 to 5 the same with wrap. A negative line spacing
// selects the second font. A text starting "<g>" is a gem price (an icon before the number); a line
// may start with "<icon:1>" .. "<icon:4>" (an avatar picture left of the box) and "<name>" (drawn in
// black, not raised).
void DrawTextBox(float x, float y, float clipTop, float clipBottom, float width, float scale, float lineSpacing,
                 int32_t alignment, uint32_t colour, const char* text);
// A sprite box with an optional text: left, the top of its visible part, its top, bottom, width,
// the text scale, the line spacing (negative: the second font), the alignment (as DrawTextBox)
// and the colour. The splash pages' text and the test players' debug text use it.
void DrawIconButton(float x, float visibleTop, float top, float bottom, float width, float scale, float lineSpacing,
                    int32_t alignment, uint32_t colour, const char* text);
// The GUI's steps over a splash frame and at the end of a frame. The GUI draws nothing over the
// splash pages; its pulsing markers are the hints' glows on the screen (the power bar's and the
// spinning card's). Both report their call to a test's recorder.
void DrawSplashOverlay();
void DrawPulsingMarkers(float frameSeconds);
// The fraction of the width shape's box that the text's last line fills at the scale shape's text
// scale; length -1 is the whole text.
float MeasureTextFill(int32_t widthShape, int32_t scaleShape, float anchorX, const char* text, int32_t length);
// A price as its label: "<g>n" for gems, then "n", "nk" or "nm" by size.
void FormatCost(float value, char* out, size_t size);

// ---- frames and colours ---------------------------------------------------------------------------
void DrawNineSlice(float x, float y, float width, float height, float u, float v, float du, float dv, float border,
                   float borderFraction, uint32_t colour, CQxTexture* texture);
// Per channel (a x b) >> 8.
uint32_t ModulateColour(uint32_t a, uint32_t b);
// alpha := trunc(alpha x factor); the colour bits are kept.
uint32_t ScaleAlpha(uint32_t colour, float factor);
// A HUD point of one pair of anchors as the point of another pair (through normalised space).
void ReanchorHudPoint(const GuiPoint& point, float anchorX, float anchorY, GuiPoint* out, float targetX,
                      float targetY);

// ---- bounds and hits -----------------------------------------------------------------------------
GuiBounds GetPoseBounds(float x, float y, float anchorX, float anchorY, const GuiVertex* pose, int32_t count);
// The area of the pose's bounds when the point lies inside (min edges in, max edges out), else
// GUI_NO_HIT: callers keep the smallest area, so the innermost element wins.
float HitTestPose(float x, float y, float anchorX, float anchorY, const GuiVertex* pose, int32_t count,
                  const GuiPoint& point);
float DistanceBelowPoseTop(float x, float y, float anchorX, float anchorY, const GuiVertex* pose, int32_t count,
                           const GuiPoint& point);
// ---- pictures ----------------------------------------------------------------------------------
// The four avatar pictures of the text box's "<icon:n>" tags, loaded on first use.
void LoadAvatarTextures();
CQxTexture* GetAvatarTexture(int32_t index);
