// The contents of the GUI's tables: the shapes' poses, the element rows and the variables the
// rows point at. Everything here is constant initialisation: the poses are worked out by the
// compiler from one line per shape, and the rows hold only numbers and addresses, so the tables
// are complete before any code of the module runs.
#include <cstddef>

#include "gui/gui_tables.h"

namespace {

// A pose's box is split into count / 4 quads side by side, each its own strip; a label box keeps
// its corners and its text style instead; the rest are drawn by hand below.
enum ShapeStyle : uint8_t {
  // This is the first enumerator, so it has the value 0, and writePose handles it in its default
  // branch. A row's count has to be a multiple of 4 here: 4 gives one quad, 8 two and 12 three,
  // and left-over vertices would stay zero.
  STYLE_QUADS,
  // A label is not drawn from corners of its own. Its two vertices are opposite corners of the
  // text box, and their u and v carry numbers for the text instead of texels, so a row of this
  // style has a count of 2.
  STYLE_LABEL,
  // The pairs are spread evenly from x0 to x1 with both ends included, which divides by the number
  // of pairs less one. A row of this style therefore needs a count of at least 4; the two bars
  // here have 10, which is five pairs.
  STYLE_STRIP,           // a bar of count / 2 vertex pairs
  // The corners come from two fixed lists in writePose, so the row's box and its hiddenDy have no
  // effect on this style. Only the row's texels, colours and click sound are used, and the count
  // has to be 4.
  STYLE_SKEWED_BUTTON,   // the hub's stepping buttons: a rectangle that tilts as it appears
  // Both triangle styles take positions and colours from streaks() and ignore the row's box,
  // colours and texels. They write four triangles of three vertices, so the count has to be 12.
  STYLE_TRIANGLES_OUT,   // the bar's opening streaks: they slide out and fade in
  // The positions are the same as in the style above, with the two alphas exchanged: here the
  // hidden pose is the visible one and the shown pose is clear.
  STYLE_TRIANGLES_IN,    // ... and their counterpart that fades out as the bar opens
  // Four vertices of which the first and third are the same point, so it keeps the vertex count of
  // a plain quad while only one triangle has any area.
  STYLE_ARROW,           // a quad folded into a triangle that points left (a row's angle turns it)
};

// One row of the table below, filled in by position, so the order of the fields must not change
// without changing every row. A row's index is the shape's number, which the element rows further
// down use to name it.
struct ShapeSpec {
  // The vertices of one pose. Each pose of a shape has this same number, and both builders step
  // through the store by it. It must also agree with what the style writes: 2 for a label, 4 for a
  // skewed button or an arrow, 12 for the triangles.
  uint8_t count;
  // A ShapeStyle value. Whatever is not named in writePose's switch is drawn as quads.
  uint8_t style;
  // Turned by buildShapes into the GUI_SHAPE_TOUCHABLE flag. It does not touch the vertices, so a
  // shape that is drawn fully clear can still be marked, as g23_drag is with its alpha of 0 in
  // both poses.
  uint8_t touchable;
  // It adds a third list of vertices to the shape's share of the store. Without it the shape's
  // pressedPose is null, so code that follows that pointer has to test it first.
  uint8_t pressed;  // has a pressed pose: the shown one grown by a fifth and reddened
  // The one list that is kept is the hidden pose, so such a row is seen with its hiddenColour and
  // hiddenDy, and its colour field is never used. That is why g15_lock has an opaque hiddenColour
  // and a hiddenDy of 0.
  uint8_t shared;   // one list for both poses
  // Top left and bottom right corner, with y growing downwards. The skewed button and the
  // triangles do not read it.
  float x0, y0, x1, y1;  // the shown pose's box
  // The alpha is the top byte. This colour goes into the shown pose only: the hidden pose takes
  // the next field, and the pressed pose takes kPressColour.
  uint32_t colour;
  // Usually written as the shown colour with the alpha byte cleared, such as 0xFFD8D8D8 with
  // 0x00D8D8D8. Keeping the other bytes equal means that a blend between the two poses changes
  // only the opacity and never the tone.
  uint32_t hiddenColour;
  // Added to both y values of the hidden pose, so the box moves without changing its height. A
  // negative value puts the hidden pose higher: S17 has -3.0, which takes its top from -2.5 to
  // -5.5. With 0 the shape stays in place.
  float hiddenDy;        // the hidden pose lies this far lower
  // The left and top texel, then the width and height. The right edge is u0 + du, so 256 with 128
  // ends at 384. Labels do not read these, and the triangles have no texture position of their
  // own.
  float u0, v0, du, dv;  // texels
  // Only STYLE_LABEL reads these four. Text scale and hidden scale are equal in each label row but
  // S80, which goes from 1.2 when hidden to 0.66 when shown, so its text is larger before it has
  // appeared.
  float align, scale, spacing, hiddenScale;  // label boxes: alignment code, text scale, line spacing
  // Written to the first vertex of every pose of the shape, so the same value is found whichever
  // pose is looked at.
  uint32_t clickSound;
};

// The mark lets several strips lie in one vertex list without a separate index or length. The
// texels used in these tables reach 1024 at most, so a marked u stays far below zero and cannot be
// taken for a real one. The true u is found by adding 10000 again: 640 is stored as -9360.
constexpr float kStripStart = -10000.0f;  // added to u of a vertex that starts a strip
// Applied about the box's middle, so a button grows to all sides alike: g53_other goes from
// -0.12..0.12 to -0.144..0.144.
constexpr float kPressScale = 1.2f;
// This replaces the row's colour, alpha included, and is not mixed with it. The bar_toggle shape,
// which is shown with 0x60000000, therefore becomes fully opaque while its pressed pose is used.
constexpr uint32_t kPressColour = 0xFFFFC0C0u;

// clang-format off
constexpr ShapeSpec kShapeSpecs[GUI_SHAPE_COUNT] = {
    {4, STYLE_QUADS, 1, 0, 0, -10.0f, -10.0f, 10.0f, 10.0f, 0x77000000u, 0x00000000u, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 0 S0
    {4, STYLE_SKEWED_BUTTON, 1, 1, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 1 S1
    {4, STYLE_QUADS, 0, 0, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0x00FFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 2 bar_back
    {8, STYLE_QUADS, 0, 0, 0, -2.0f, -1.5f, 2.0f, 1.5f, 0x00FFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 256.0f, 192.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 3 bar_frame
    {4, STYLE_QUADS, 1, 0, 0, -0.6f, -0.3f, 0.6f, 0.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 256.0f, 0.0f, 128.0f, 64.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 4 g2_toggle
    // The story's message panel lies wholly inside the right edge it is anchored to (its x counts
    // inwards), where its frame is drawn clear; its handle (shape 4) stays on the edge.
    {8, STYLE_QUADS, 1, 0, 0, 0.1f, -1.5f, 4.1f, 1.5f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 256.0f, 192.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 5 g2_back
    {4, STYLE_QUADS, 0, 0, 0, 1.1f, -1.0f, 3.1f, 1.0f, 0x00FFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 6 g2_frame
    {2, STYLE_LABEL, 0, 0, 0, 0.6f, -0.3f, 3.6f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 7 g2_title
    {4, STYLE_QUADS, 1, 0, 0, -0.6f, -0.3f, 0.6f, 0.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 256.0f, 0.0f, 128.0f, 64.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 8 g7_apply
    // Wide enough for the longest of the prompts' button texts ("PROCEED", "NOT NOW").
    {4, STYLE_QUADS, 1, 1, 0, -0.75f, -0.3f, 0.75f, 0.3f, 0xFFD8D8D8u, 0x00D8D8D8u, 0.3f, 512.0f, 512.0f, 384.0f, 256.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 9 prompt_button
    {4, STYLE_QUADS, 0, 0, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 10 g7_back
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 11 g7_text
    {12, STYLE_TRIANGLES_OUT, 0, 0, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 12 S12
    {12, STYLE_TRIANGLES_IN, 0, 0, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 13 S13
    {4, STYLE_QUADS, 1, 0, 0, -0.6f, -0.3f, 0.6f, 0.3f, 0x60000000u, 0x00000000u, 0.3f, 256.0f, 0.0f, 128.0f, 64.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 14 bar_store
    {4, STYLE_QUADS, 0, 0, 0, 0.36f, -2.6f, 1.27f, -1.69f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 768.0f, 768.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 15 slot_frame
    // The glow's half alpha is its row's tint, so the lock and shop markers the row also draws
    // stand at full strength.
    {4, STYLE_QUADS, 0, 0, 0, 0.3f, -2.66f, 1.33f, -1.63f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 896.0f, 768.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 16 slot_glow
    {4, STYLE_QUADS, 1, 0, 0, 0.46f, -2.5f, 1.17f, -1.79f, 0xE0FFFFFFu, 0x00FFFFFFu, -3.0f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 17 S17
    // A slot's info area lies under its "i", its name and its price, as wide as the longest name
    // ("Statue of Fertility"); each slot takes touches only up to the end of its own texts
    // (gui_touch.cpp), so the land beyond them keeps its clicks.
    {4, STYLE_QUADS, 1, 0, 0, 0.3f, -2.6f, 3.4f, -1.7f, 0x01FFFFFFu, 0x00FFFFFFu, 0.3f, 256.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 18 slot_touch
    {2, STYLE_LABEL, 0, 0, 0, 1.0f, -2.5f, 1.3f, -2.2f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.6f, 1.0f, 0.6f, 0x00000000u},  // 19 info_i
    {2, STYLE_LABEL, 0, 0, 0, 1.3f, -2.4f, 4.0f, -2.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 0.0f, 0.6f, 1.0f, 0.6f, 0x00000000u},  // 20 slot_name
    {2, STYLE_LABEL, 0, 0, 0, 1.3f, -2.0f, 4.0f, -1.6f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 0.0f, 0.6f, 1.0f, 0.6f, 0x00000000u},  // 21 slot_price
    {4, STYLE_QUADS, 1, 0, 0, 1.5f, -0.3f, 2.7f, 0.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 256.0f, 0.0f, 128.0f, 64.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 22 g2_list
    {2, STYLE_LABEL, 0, 0, 0, 0.6f, -0.3f, 3.6f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 3.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 23 g2_buffer
    {4, STYLE_QUADS, 0, 0, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0x00FFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 24 bar_scroll_up
    {8, STYLE_QUADS, 1, 0, 0, -3.2f, -2.0f, 3.2f, 2.0f, 0xFF7A6A50u, 0x007A6A50u, 0.3f, 512.0f, 512.0f, 384.0f, 256.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 25 g13_back
    {4, STYLE_QUADS, 0, 0, 0, -0.6f, -0.6f, 0.6f, 0.6f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 26 g13_icon
    {4, STYLE_QUADS, 0, 0, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0x00FFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 27 bar_cap_top
    {4, STYLE_QUADS, 0, 0, 0, -1.1f, -1.3f, 1.1f, 1.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 28 g14_drag
    {4, STYLE_QUADS, 0, 0, 0, -1.1f, -1.3f, 1.1f, 1.3f, 0xFF484848u, 0x00484848u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 29 g15_back
    {8, STYLE_QUADS, 0, 0, 0, -1.1f, -1.3f, 1.1f, 1.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 256.0f, 192.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 30 g15_frame
    {2, STYLE_LABEL, 0, 0, 0, -1.0f, -1.2f, 1.0f, -0.8f, 0xFF90D8FFu, 0x0090D8FFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 4.0f, 0.6f, 1.2f, 0.6f, 0x00000000u},  // 31 g15_title
    {2, STYLE_LABEL, 0, 0, 0, -1.0f, -0.65f, 1.0f, 0.65f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 4.0f, 0.5f, 1.2f, 0.5f, 0x00000000u},  // 32 g15_desc
    {2, STYLE_LABEL, 0, 0, 0, -1.0f, 0.8f, 1.0f, 1.2f, 0xFF90D8FFu, 0x0090D8FFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.6f, 1.0f, 0.6f, 0x00000000u},  // 33 g15_price
    {2, STYLE_LABEL, 0, 0, 0, -0.6f, -0.16f, 0.6f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.6f, 1.0f, 0.6f, 0x00000000u},  // 34 g16_cast_text
    {4, STYLE_QUADS, 1, 1, 0, -0.6f, -0.3f, 0.6f, 0.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 256.0f, 0.0f, 128.0f, 64.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 35 close_button
    {2, STYLE_LABEL, 0, 0, 0, -0.6f, -0.3f, 0.6f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 36 close_x
    // The information panel's padlock, drawn by the panel in its price's place (the price's box,
    // shape 33) for a power not unlocked yet: the bar's lock marker, its padlock alone. Its one
    // pose is written as a hidden one: opaque and in place, the panel's fade is in its tint.
    {4, STYLE_QUADS, 1, 0, 1, -0.175f, 0.79f, 0.175f, 1.21f, 0xFFFFFFFFu, 0xFFFFFFFFu, 0.0f, 838.0f, 956.0f, 50.0f, 60.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 37 g15_lock
    {2, STYLE_LABEL, 0, 0, 1, -2.0f, -0.5f, 2.0f, 0.5f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 38 unused38
    {2, STYLE_LABEL, 0, 0, 1, -2.0f, -0.5f, 2.0f, 0.5f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 39 unused39
    {2, STYLE_LABEL, 0, 0, 1, -2.0f, -0.5f, 2.0f, 0.5f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 40 unused40
    {2, STYLE_LABEL, 0, 0, 1, -2.0f, -0.5f, 2.0f, 0.5f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 41 unused41
    {2, STYLE_LABEL, 0, 0, 1, -2.0f, -0.5f, 2.0f, 0.5f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 42 unused42
    {2, STYLE_LABEL, 0, 0, 1, -2.0f, -0.5f, 2.0f, 0.5f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 43 unused43
    {2, STYLE_LABEL, 0, 0, 1, -2.0f, -0.5f, 2.0f, 0.5f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 44 unused44
    {12, STYLE_QUADS, 1, 0, 0, -3.35f, -2.0f, 3.35f, 2.0f, 0xFF7A6A50u, 0x007A6A50u, 0.3f, 512.0f, 512.0f, 384.0f, 256.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 45 g8_back
    // The menus' inner frame holds their widest rows with the arrows beside them ("<  Set Dialogue
    // Volume: Max  >") and the revert line, inside the backing.
    {8, STYLE_QUADS, 0, 0, 0, -3.1f, -1.5f, 3.1f, 1.5f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 256.0f, 192.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 46 g8_frame
    {2, STYLE_LABEL, 0, 0, 1, -2.0f, -0.5f, 2.0f, 0.5f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 47 unused47
    {4, STYLE_QUADS, 0, 0, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 48 g8_title
    {4, STYLE_QUADS, 0, 0, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 49 g8_hidden
    {4, STYLE_QUADS, 0, 0, 0, -4.0f, -3.0f, 4.0f, 3.0f, 0x0CFFFFFFu, 0x00FFFFFFu, 0.0f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 50 screen_panel
    {12, STYLE_QUADS, 1, 0, 0, -3.0f, -2.0f, 3.0f, 2.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 512.0f, 384.0f, 256.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 51 g19_back
    {8, STYLE_QUADS, 1, 0, 0, -2.0f, -1.5f, 2.0f, 1.5f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 256.0f, 192.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 52 g21_back
    {8, STYLE_QUADS, 1, 0, 0, -2.0f, -1.5f, 2.0f, 1.5f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 256.0f, 192.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 53 g22_back
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 54 g22_count
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 55 g22_caption
    {4, STYLE_QUADS, 0, 0, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 56 g22_icon_own
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 57 g23_go
    // The challenge's follower slider is dragged up and down anywhere on the dialog's inner panel
    // (rows 82 and 97 share its middle; the smaller area takes the touch), so it is drawn clear.
    {4, STYLE_QUADS, 1, 0, 0, -1.9f, -1.4f, 1.9f, 1.4f, 0x00FFFFFFu, 0x00FFFFFFu, 0.3f, 256.0f, 0.0f, 128.0f, 64.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 58 g23_drag
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 59 g21_min
    {4, STYLE_QUADS, 1, 1, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 60 unused60
    {4, STYLE_QUADS, 1, 1, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 61 unused61
    {2, STYLE_LABEL, 0, 0, 1, -2.0f, -0.5f, 2.0f, 0.5f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 62 unused62
    {2, STYLE_LABEL, 0, 0, 1, -2.0f, -0.5f, 2.0f, 0.5f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 63 unused63
    {2, STYLE_LABEL, 0, 0, 1, -2.0f, -0.5f, 2.0f, 0.5f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 64 unused64
    {2, STYLE_LABEL, 0, 0, 1, -2.0f, -0.5f, 2.0f, 0.5f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 65 unused65
    {4, STYLE_QUADS, 1, 1, 0, -0.6f, -0.3f, 0.6f, 0.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 256.0f, 0.0f, 128.0f, 64.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 66 info_button
    {4, STYLE_QUADS, 0, 0, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 67 g21_slider
    {4, STYLE_QUADS, 1, 1, 0, -0.6f, -0.3f, 0.6f, 0.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 512.0f, 384.0f, 256.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 68 g13_button
    {4, STYLE_QUADS, 0, 0, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 69 g21_track
    {4, STYLE_ARROW, 1, 1, 0, -0.25f, -0.3f, 0.25f, 0.3f, 0xFFFFE8B0u, 0x00FFE8B0u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 70 g17_step
    {4, STYLE_QUADS, 0, 0, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 71 g21_knob
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 72 g21_title
    {4, STYLE_QUADS, 0, 0, 0, -0.3f, -0.3f, 0.3f, 0.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 73 g23_reward
    {2, STYLE_LABEL, 0, 0, 1, -2.0f, -0.5f, 2.0f, 0.5f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 74 unused74
    {2, STYLE_LABEL, 0, 0, 1, -2.0f, -0.5f, 2.0f, 0.5f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 75 unused75
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 76 g23_reward_price
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 77 g23_cost
    {8, STYLE_QUADS, 1, 0, 0, -2.0f, -1.5f, 2.0f, 1.5f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 256.0f, 192.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 78 g23_back
    {4, STYLE_QUADS, 0, 0, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 79 g23_frame
    // The name prompts' hint: at the text scale of 0.66, where the design has 0.8, the longer of
    // its two texts ("Enter the name your Followers will be known by.") keeps inside the box and
    // the band behind it in one line.
    {2, STYLE_LABEL, 0, 0, 0, -3.0f, -3.0f, 3.0f, 3.0f, 0xFF333333u, 0x00333333u, 0.0f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.66f, 1.25f, 1.2f, 0x00000000u},  // 80 S80
    {4, STYLE_QUADS, 1, 1, 0, -0.6f, -0.3f, 0.6f, 0.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 256.0f, 0.0f, 128.0f, 64.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 81 g23_close
    // The prompt's backing: it lies within the hub's panel (shape 114), which the hub's prompt draws
    // over it.
    {4, STYLE_QUADS, 1, 0, 0, -3.3f, -1.25f, 3.3f, 2.85f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 512.0f, 384.0f, 256.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 82 g24_back
    {4, STYLE_QUADS, 1, 1, 0, -0.6f, -0.3f, 0.6f, 0.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 256.0f, 0.0f, 128.0f, 64.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 83 hub_ready
    {8, STYLE_QUADS, 1, 0, 0, -2.0f, -1.5f, 2.0f, 1.5f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 256.0f, 192.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 84 dialog_back
    {4, STYLE_QUADS, 1, 1, 0, -0.6f, -0.3f, 0.6f, 0.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 256.0f, 0.0f, 128.0f, 64.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 85 hub_not_ready
    {2, STYLE_LABEL, 0, 0, 0, -2.5f, -1.0f, 2.5f, 1.0f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 4.0f, 0.6f, 1.0f, 0.6f, 0x00000000u},  // 86 g26_text
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 87 g28_plus_text
    {4, STYLE_QUADS, 1, 1, 0, -0.6f, -0.3f, 0.6f, 0.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 256.0f, 0.0f, 128.0f, 64.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 88 g55_home
    {4, STYLE_QUADS, 1, 1, 0, -0.6f, -0.3f, 0.6f, 0.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 256.0f, 0.0f, 128.0f, 64.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 89 g28_plus
    {8, STYLE_QUADS, 0, 0, 1, -2.0f, -1.5f, 2.0f, 1.5f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 256.0f, 192.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 90 unused90
    {8, STYLE_QUADS, 0, 0, 1, -2.0f, -1.5f, 2.0f, 1.5f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 256.0f, 192.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 91 unused91
    {8, STYLE_QUADS, 0, 0, 0, -2.0f, -1.5f, 2.0f, 1.5f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 256.0f, 192.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 92 unused92
    {2, STYLE_LABEL, 0, 0, 0, -0.6f, -0.22f, 0.6f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 93 prompt_button_text
    {8, STYLE_QUADS, 0, 0, 0, -3.1f, -3.35f, 3.1f, -2.45f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 256.0f, 192.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 94 g45_back
    {4, STYLE_QUADS, 1, 0, 0, -1.8f, -0.3f, 1.8f, 0.3f, 0xFFB8B8B8u, 0x00B8B8B8u, 0.3f, 512.0f, 512.0f, 384.0f, 256.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 95 g46_box
    {2, STYLE_LABEL, 0, 0, 0, -1.7f, -0.22f, 1.7f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 96 g46_text
    {4, STYLE_QUADS, 0, 0, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 97 g47_caret
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 98 g48_prompt
    {4, STYLE_QUADS, 1, 0, 0, -0.6f, -0.3f, 0.6f, 0.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 256.0f, 0.0f, 128.0f, 64.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 99 clan_box
    {8, STYLE_QUADS, 0, 0, 0, -2.0f, -1.5f, 2.0f, 1.5f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 256.0f, 192.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 100 unused100
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 101 clan_text
    {10, STYLE_STRIP, 0, 0, 1, -2.0f, -0.1f, 2.0f, 0.1f, 0xFFE0C040u, 0x00E0C040u, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 102 S102
    {10, STYLE_STRIP, 0, 0, 1, -2.0f, -0.1f, 2.0f, 0.1f, 0xFFE0C040u, 0x00E0C040u, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 103 S103
    {4, STYLE_QUADS, 0, 0, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 104 clan_caret
    {2, STYLE_LABEL, 0, 0, 0, -2.5f, -1.0f, 2.5f, 1.0f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 4.0f, 0.6f, 1.0f, 0.6f, 0x00000000u},  // 105 g34_text
    {12, STYLE_QUADS, 1, 0, 0, -3.0f, -2.0f, 3.0f, 2.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 512.0f, 384.0f, 256.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 106 notice_back
    {2, STYLE_LABEL, 0, 0, 0, -2.5f, -1.0f, 2.5f, 1.0f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 4.0f, 0.6f, 1.0f, 0.6f, 0x00000000u},  // 107 notice_text1
    {2, STYLE_LABEL, 0, 0, 0, -2.5f, -1.0f, 2.5f, 1.0f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 4.0f, 0.6f, 1.0f, 0.6f, 0x00000000u},  // 108 notice_text2
    {4, STYLE_QUADS, 1, 1, 0, -0.6f, -0.3f, 0.6f, 0.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 256.0f, 0.0f, 128.0f, 64.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 109 g4_button
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 110 notice_var
    {4, STYLE_QUADS, 1, 1, 0, -0.12f, -0.12f, 0.12f, 0.12f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 512.0f, 384.0f, 256.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 111 g53_other
    {8, STYLE_QUADS, 0, 0, 0, -2.0f, -1.5f, 2.0f, 1.5f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 256.0f, 192.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 112 unused112
    {8, STYLE_QUADS, 0, 0, 0, -2.0f, -1.5f, 2.0f, 1.5f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 256.0f, 192.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 113 unused113
    {12, STYLE_QUADS, 1, 0, 0, -3.3f, -2.6f, 3.3f, 2.9f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 512.0f, 384.0f, 256.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 114 hub_back
    {4, STYLE_QUADS, 1, 1, 0, -0.34f, -0.16f, 0.34f, 0.16f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 512.0f, 384.0f, 256.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 115 g54_pay
    {8, STYLE_QUADS, 0, 0, 0, -2.0f, -1.5f, 2.0f, 1.5f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 256.0f, 192.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 116 unused116
    {8, STYLE_QUADS, 0, 0, 0, -3.2f, -2.5f, 3.2f, 2.8f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 256.0f, 192.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 117 hub_frame
    {2, STYLE_LABEL, 0, 0, 0, -0.95f, -0.2f, 0.95f, 0.2f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 118 hub_heading
    {2, STYLE_LABEL, 0, 0, 0, -0.95f, -0.16f, 0.95f, 0.16f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 119 hub_win
    {4, STYLE_QUADS, 0, 0, 0, -0.25f, -0.2f, 0.25f, 0.2f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 256.0f, 0.0f, 128.0f, 64.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 120 hub_step_face
    {2, STYLE_LABEL, 0, 0, 0, -0.25f, -0.2f, 0.25f, 0.2f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 121 hub_step_text
    {2, STYLE_LABEL, 0, 0, 0, -0.8f, -0.2f, 0.8f, 0.2f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 122 hub_setting
    // The hub's bodies stand below their anchor, where a scrolling label's fade band (placed at the
    // anchor) would cut them after two lines: a spacing of 0 (the plain line height) draws them whole.
    {2, STYLE_LABEL, 0, 0, 0, -0.95f, -0.75f, 0.95f, 0.75f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 4.0f, 0.6f, 0.0f, 0.6f, 0x00000000u},  // 123 hub_body
    {4, STYLE_QUADS, 0, 0, 0, -0.02f, -0.8f, 0.02f, 0.8f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 4.0f, 4.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 124 hub_divider
    {4, STYLE_QUADS, 0, 0, 0, -3.1f, -0.02f, 3.1f, 0.02f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 4.0f, 4.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 125 hub_header
    {2, STYLE_LABEL, 0, 0, 0, -0.55f, -0.2f, 0.55f, 0.2f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 126 hub_ready_text
    {2, STYLE_LABEL, 0, 0, 0, -1.2f, -0.2f, 1.2f, 0.2f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 127 hub_name
    {2, STYLE_LABEL, 0, 0, 0, -0.55f, -0.2f, 0.55f, 0.2f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 128 hub_countdown
    {2, STYLE_LABEL, 0, 0, 0, -2.5f, -1.0f, 2.5f, 1.0f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 4.0f, 0.6f, 1.0f, 0.6f, 0x00000000u},  // 129 g38_text
    {4, STYLE_QUADS, 0, 0, 0, -1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 130 g29_back
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 131 g29_text
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 132 g29_minus_text
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 133 g4_label
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 134 g4_text
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 135 g55_text
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 136 g39_title
    {2, STYLE_LABEL, 0, 0, 0, -1.5f, -0.3f, 1.5f, 0.3f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 137 g39_question
    {4, STYLE_QUADS, 1, 1, 0, -0.6f, -0.3f, 0.6f, 0.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 256.0f, 0.0f, 128.0f, 64.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 138 g29_minus
    {4, STYLE_QUADS, 1, 0, 0, -0.6f, -0.3f, 0.6f, 0.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 256.0f, 0.0f, 128.0f, 64.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 139 poll_answer
    {12, STYLE_QUADS, 1, 0, 0, -0.9f, -0.35f, 0.9f, 0.35f, 0xE0FFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 512.0f, 384.0f, 256.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 140 g53_back
    {8, STYLE_QUADS, 0, 0, 0, -0.85f, -0.3f, 0.85f, 0.3f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 512.0f, 384.0f, 256.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 141 g53_frame
    {2, STYLE_LABEL, 0, 0, 0, -0.3f, -0.1f, 0.3f, 0.1f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.5f, 1.0f, 0.5f, 0x00000000u},  // 142 g53_small
    {4, STYLE_QUADS, 0, 0, 0, -0.22f, -0.22f, 0.22f, 0.22f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 768.0f, 256.0f, 192.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 143 g53_icon
    {4, STYLE_QUADS, 1, 1, 0, -0.6f, -0.3f, 0.6f, 0.3f, 0x60000000u, 0x00000000u, 0.3f, 256.0f, 0.0f, 128.0f, 64.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x6DE9345Cu},  // 144 bar_toggle
    {2, STYLE_LABEL, 0, 0, 0, -0.2f, -0.12f, 0.2f, 0.12f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.6f, 1.0f, 0.6f, 0x00000000u},  // 145 g54_one
    {4, STYLE_QUADS, 0, 0, 0, -0.07f, -0.07f, 0.07f, 0.07f, 0xFFD08A2Au, 0x00D08A2Au, 0.3f, 700.0f, 640.0f, 4.0f, 4.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 146 g54_gem
    {4, STYLE_QUADS, 0, 0, 0, -0.5f, -0.06f, 0.5f, 0.06f, 0xFF20405Au, 0x0020405Au, 0.3f, 700.0f, 640.0f, 4.0f, 4.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 147 g53_bar_back
    {4, STYLE_QUADS, 0, 0, 0, -0.48f, -0.04f, 0.48f, 0.04f, 0xFF30C030u, 0x0030C030u, 0.3f, 700.0f, 640.0f, 4.0f, 4.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 148 g53_bar
    {4, STYLE_QUADS, 0, 0, 0, -0.07f, -0.07f, 0.07f, 0.07f, 0xFF40C0F0u, 0x0040C0F0u, 0.3f, 700.0f, 640.0f, 4.0f, 4.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 149 g53_star1
    {2, STYLE_LABEL, 0, 0, 0, -0.55f, -0.1f, 0.55f, 0.1f, 0xFF333333u, 0x00333333u, 0.3f, 0.0f, 0.0f, 128.0f, 128.0f, 1.0f, 0.5f, 1.0f, 0.5f, 0x00000000u},  // 150 g53_caption
    {4, STYLE_QUADS, 0, 0, 0, -0.16f, -0.16f, 0.16f, 0.16f, 0xFFFFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 512.0f, 384.0f, 256.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 151 g53_house
    {4, STYLE_QUADS, 0, 0, 0, -0.08f, -0.06f, 0.08f, 0.06f, 0xE0FFFFFFu, 0x00FFFFFFu, 0.3f, 512.0f, 512.0f, 384.0f, 256.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0x00000000u},  // 152 g53_arrow
};
// clang-format on

constexpr int posesOf(const ShapeSpec& s) { return 1 + (s.shared ? 0 : 1) + (s.pressed ? 1 : 0); }

// Adds up the room all poses need, so that the store has exactly the right size. S0 has 4 vertices
// in two poses and takes 8; S1 has 4 in three poses and takes 12, so bar_back starts at vertex 20.
// It has to count poses by the same rule as buildVertices and buildShapes.
constexpr int vertexTotal() {
  int n = 0;
  // posesOf returns 1 for a shared shape, 2 for a plain one and 3 for one with a pressed pose as
  // well, so g15_lock adds 4 and prompt_button 12.
  for (const ShapeSpec& s : kShapeSpecs) n += s.count * posesOf(s);
  return n;
}
// A named constant because it is an array bound below, and that has to be known while compiling. A
// row added to or taken from the table changes the store's size without any number to be kept up
// by hand.
constexpr int kVertexTotal = vertexTotal();

// The array is wrapped in a struct because a plain array can neither be returned from a function
// nor assigned. buildVertices needs the first and ResetGuiTableData the second.
struct VertexStore {
  // All poses back to back in shape order, and within a shape hidden, then shown unless it is
  // shared, then pressed if there is one. Nothing in the array marks where a pose ends: only the
  // pointers and counts in the shape table do.
  GuiVertex v[kVertexTotal];
};

// Makes a vertex whose last two members are zero. A click sound is not passed in here: writePose
// puts it on the first vertex when the pose is complete.
constexpr GuiVertex vertex(float x, float y, uint32_t colour, float u, float v) { return {x, y, colour, u, v, 0, 0}; }

// Listed in the order in which the poses lie in the store. The values only choose a branch in
// writePose and are not used as indices, since a shared shape has no shown pose of its own.
enum Pose { POSE_HIDDEN, POSE_SHOWN, POSE_PRESSED };

// The four thin streaks of the bar's opening: two dark, two light, each its own strip.
constexpr void streaks(GuiVertex* out, float x, uint32_t alphaDark, uint32_t alphaLight) {
  // Three vertices for each of four triangles, so the caller's list must have room for 12. Rows
  // S12 and S13 both give that count.
  for (int t = 0; t < 4; ++t) {
    // Triangles 0 and 1 are black and 2 and 3 are white, with the alpha moved into the top byte:
    // 0x30 gives 0x30000000 and 0xA0 gives 0xA0FFFFFF. With an alpha of 0 the tone remains and
    // only the opacity goes.
    const uint32_t colour = t < 2 ? (alphaDark << 24) : (alphaLight << 24 | 0x00FFFFFFu);
    // The tops are at -3.0, -1.5, 0.0 and 1.5. As each triangle is 1.5 high, they join without a
    // gap and cover the height from -3 to 3.
    const float top = -3.0f + 1.5f * static_cast<float>(t);
    // Each triangle begins with the strip mark. Without it the list would be read as one long
    // strip, and further triangles would appear between the end of one streak and the start of the
    // next.
    out[3 * t + 0] = vertex(x, top, colour, kStripStart, 0.0f);
    // The tip, 0.32 to the right of the base and halfway down: for the first streak at x 1.85 it
    // is at 2.17 and -2.25.
    out[3 * t + 1] = vertex(x + 0.32f, top + 0.75f, colour, 0.0f, 0.0f);
    // The lower end of the base. It has the same x as the first vertex, so the left side is
    // upright and lies in line with the other three streaks.
    out[3 * t + 2] = vertex(x, top + 1.5f, colour, 0.0f, 0.0f);
  }
}

// Writes one pose of one shape to out, which must have room for s.count vertices. The colour and
// the moved or enlarged box are worked out first, then the style turns them into vertices. The
// number written depends on the style and is not checked against the count: a label row with a
// count of 1 would write into the next pose's place, and that pose would then overwrite it.
constexpr void writePose(GuiVertex* out, const ShapeSpec& s, Pose pose) {
  // Kept apart because the colour, the box, the text scale and the fixed outlines all depend on
  // it.
  const bool hidden = pose == POSE_HIDDEN;
  // The hidden test comes first, then the pressed one, and the row's own colour is left for the
  // shown pose. The triangle styles do not use this value.
  const uint32_t colour = hidden ? s.hiddenColour : pose == POSE_PRESSED ? kPressColour : s.colour;
  // Copies, because the box is moved or enlarged below while the row itself is constant and is
  // read again for the next pose.
  float x0 = s.x0, y0 = s.y0, x1 = s.x1, y1 = s.y1;
  // Only the height changes, never x: a button from -0.3 to 0.3 with a hiddenDy of 0.3 is hidden
  // at 0.0 to 0.6.
  if (hidden) {
    y0 += s.hiddenDy;
    y1 += s.hiddenDy;
  }
  // It starts from the shown box, since the step above is only taken for the hidden pose. A button
  // that is held down therefore keeps its place and only grows.
  if (pose == POSE_PRESSED) {
    // The middle has to be taken before any edge changes. For a box that does not lie round zero
    // it keeps the growth in place: 1.5 to 2.7 has its middle at 2.1 and would become 1.38 to
    // 2.82, where plain multiplication would push it to 1.8 and 3.24.
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    // Each edge keeps its side of the middle and moves a fifth further out: prompt_button's left
    // edge goes from -0.75 to -0.9.
    x0 = cx + (x0 - cx) * kPressScale;
    x1 = cx + (x1 - cx) * kPressScale;
    // The same for the height: -0.3 to 0.3 becomes -0.36 to 0.36, so the box keeps its
    // proportions.
    y0 = cy + (y0 - cy) * kPressScale;
    y1 = cy + (y1 - cy) * kPressScale;
  }
  // From here on the box and the colour are final. Each branch has to assign at least out[0],
  // because the click sound is put on that vertex after the switch.
  switch (s.style) {
    // The text's numbers travel in the vertex fields that a label has no other use for, so labels
    // need no vertex type of their own.
    case STYLE_LABEL:
      // The box's top left corner, with the alignment code in u and the text scale in v. For
      // slot_name that is 1.3 and -2.4 with u 0.0 and v 0.6.
      out[0] = vertex(x0, y0, colour, s.align, hidden ? s.hiddenScale : s.scale);
      // The bottom right corner, with the line spacing in u. The scale is repeated in v, so both
      // vertices agree on it in each pose. Code that rewrites a label's size should change both.
      out[1] = vertex(x1, y1, colour, s.spacing, hidden ? s.hiddenScale : s.scale);
      break;
    case STYLE_STRIP:
      // Two vertices for each step, so a count of 10 gives five pairs and four segments. An odd
      // count would leave the last vertex zero.
      for (int i = 0; i < s.count / 2; ++i) {
        // Dividing by the pairs less one puts the last pair exactly on x1. With x from -2 to 2 and
        // five pairs the steps are -2, -1, 0, 1 and 2. A count of 2 would divide by zero.
        const float x = x0 + (x1 - x0) * static_cast<float>(i) / static_cast<float>(s.count / 2 - 1);
        // Upper vertex first, then the lower one, the order a triangle strip needs to fill the
        // band between neighbouring pairs. There is no strip mark, since the whole bar is a single
        // strip.
        out[2 * i] = vertex(x, y0, colour, s.u0, s.v0);
        // The lower edge takes the texel dv further down, and u is the same along the whole bar.
        // Both bars have zero for all texel fields, so their vertices name one and the same texel.
        out[2 * i + 1] = vertex(x, y1, colour, s.u0, s.v0 + s.dv);
      }
      break;
    case STYLE_SKEWED_BUTTON: {
      // Four corners as x and y pairs in strip order: top left, top right, bottom left, bottom
      // right. The right side is shorter than the left, 0.4 against 0.5, which gives the tilted
      // look.
      constexpr float shown[8] = {-0.3f, -0.25f, 0.24f, -0.175f, -0.24f, 0.25f, 0.27f, 0.225f};
      // The upright start: 0.6 wide and 0.5 high round the origin, in the same corner order as the
      // list above, so that each corner of one outline belongs to the same corner of the other.
      constexpr float rect[8] = {-0.3f, -0.25f, 0.3f, -0.25f, -0.3f, 0.25f, 0.3f, 0.25f};
      // The pressed pose takes the tilted outline too, so pressing changes only size and colour
      // and not the form.
      const float* p = hidden ? rect : shown;
      // The enlarged box from above is not used by this style, so the growth has to be applied
      // again here. The corners lie round the origin and can simply be multiplied: -0.3 becomes
      // -0.36.
      const float k = pose == POSE_PRESSED ? kPressScale : 1.0f;
      // The low bit of i chooses the left or right side of the texture and the next bit the top or
      // bottom. With u0 and v0 at 0 and a size of 128, the texels are (0, 0), (128, 0), (0, 128)
      // and (128, 128), matching the corner order of the lists.
      for (int i = 0; i < 4; ++i)
        out[i] = vertex(p[2 * i] * k, p[2 * i + 1] * k, colour, s.u0 + s.du * static_cast<float>(i & 1),
                        s.v0 + s.dv * static_cast<float>(i >> 1));
      break;
    }
    // This style works on the box as it stands now, so the hidden shift and the pressed growth
    // both apply to the arrow without any code here.
    case STYLE_ARROW: {
      // Taken after the box was moved or enlarged, so the tip stays level with the middle of the
      // upright side in every pose.
      const float mid = (y0 + y1) * 0.5f;
      // The tip, on the left side. In a strip the first triangle is made of vertices 0, 1 and 2.
      // As 0 and 2 are the same point it has no area, and only the triangle of vertices 1, 2 and 3
      // is seen.
      out[0] = vertex(x0, mid, colour, s.u0, s.v0 + s.dv * 0.5f);
      // The upper right corner. Its texel is the texture area's own right top corner, so the
      // picture is not bent to fit the triangle but cut by it.
      out[1] = vertex(x1, y0, colour, s.u0 + s.du, s.v0);
      // The tip again, which must stay equal to vertex 0, texel included. Code that moves one of
      // them without the other opens the folded triangle.
      out[2] = vertex(x0, mid, colour, s.u0, s.v0 + s.dv * 0.5f);
      // The lower right corner closes the arrow. For g17_step the three points are (-0.25, 0),
      // (0.25, -0.3) and (0.25, 0.3).
      out[3] = vertex(x1, y1, colour, s.u0 + s.du, s.v0 + s.dv);
      break;
    }
    // Hidden, the streaks stand at x -0.08 with no opacity; shown, they stand at 1.85 with 0x30
    // for the dark and 0xA0 for the light pair. The way between the two is 1.93 units to the
    // right.
    case STYLE_TRIANGLES_OUT:
      if (hidden)
        streaks(out, -0.08f, 0x00, 0x00);
      else
        streaks(out, 1.85f, 0x30, 0xA0);
      break;
    // The same two places as above, but opaque at -0.08 and clear at 1.85. Rows 2 and 3 of the
    // element table use the two styles over the same anchor, so one set fades while the other
    // comes up.
    case STYLE_TRIANGLES_IN:
      if (hidden)
        streaks(out, -0.08f, 0x30, 0xA0);
      else
        streaks(out, 1.85f, 0x00, 0x00);
      break;
    // STYLE_QUADS comes here. Cutting the box into upright slices gives wide panels more vertices
    // along their length than the four corners, while the picture stays the same.
    default: {
      // A whole number division: 4, 8 and 12 give 1, 2 and 3 quads. A count below 4 would give
      // none and leave the pose zero but for its click sound.
      const int quads = s.count / 4;
      for (int q = 0; q < quads; ++q) {
        // Left and right edge of slice q. The right edge of one slice comes from the same
        // calculation as the left edge of the next, so the two are exactly equal and no seam can
        // open. For bar_frame, -2 to 2 in two slices gives -2 to 0 and 0 to 2.
        const float a = x0 + (x1 - x0) * static_cast<float>(q) / static_cast<float>(quads);
        const float b = x0 + (x1 - x0) * static_cast<float>(q + 1) / static_cast<float>(quads);
        // The texture is cut in the same proportion as the box, so it runs on unbroken from slice
        // to slice. For 512 with a width of 384 and three slices the borders are 512, 640, 768 and
        // 896.
        const float ua = s.u0 + s.du * static_cast<float>(q) / static_cast<float>(quads);
        const float ub = s.u0 + s.du * static_cast<float>(q + 1) / static_cast<float>(quads);
        // Each slice has four vertices of its own. Neighbours do not share the two on their
        // border, so code that moves a border in one slice has to move it in the other as well.
        GuiVertex* v = out + 4 * q;
        // From the second slice on, the first vertex has the strip mark, because otherwise the
        // strip would run on from the slice before. The first slice goes unmarked: it begins the
        // list anyway. For bar_frame the second slice starts at u 640, stored as -9360.
        v[0] = vertex(a, y0, colour, q > 0 ? ua + kStripStart : ua, s.v0);
        // Upper right corner. The order upper left, upper right, lower left, lower right makes two
        // triangles that fill the slice; exchanging the last two vertices would fold it.
        v[1] = vertex(b, y0, colour, ub, s.v0);
        // The plain u without the mark, even where the vertex above it has one: only a strip's
        // first vertex may have it.
        v[2] = vertex(a, y1, colour, ua, s.v0 + s.dv);
        v[3] = vertex(b, y1, colour, ub, s.v0 + s.dv);
      }
      break;
    }
  }
  // This has to come last: each branch assigns whole vertices made by vertex(), which would put
  // the field back to zero. It is done for all three poses, so the sound does not depend on the
  // pose in use.
  out[0].clickSound = s.clickSound;
}

// Fills the store from the table, and runs while compiling because its result initialises a
// constexpr object. There a write past the end of the array is an error that stops the build, so a
// vertexTotal that counts too little cannot go unnoticed.
constexpr VertexStore buildVertices() {
  // The braces set everything to zero, so a vertex that a style does not write has known contents,
  // and the later constant has no undefined parts.
  VertexStore store{};
  // The index of the next free vertex. It moves on by the row's count after each pose and by
  // nothing else, which is what lets buildShapes find the same places without looking at the
  // vertices.
  int at = 0;
  for (const ShapeSpec& s : kShapeSpecs) {
    // Written for each shape without a condition. For a shared one this is the only normal pose,
    // and it is why the hidden fields decide how that shape looks.
    writePose(store.v + at, s, POSE_HIDDEN);
    at += s.count;
    // A shared shape takes no room for a second list. Skipping here and in buildShapes has to go
    // together, or the pointers of all later shapes would be off by one pose.
    if (!s.shared) {
      writePose(store.v + at, s, POSE_SHOWN);
      at += s.count;
    }
    // The pressed pose comes last, and only where the row asks for it. S1 begins at vertex 8, so
    // its hidden, shown and pressed poses are at 8, 12 and 16, and the next shape starts at 20.
    if (s.pressed) {
      writePose(store.v + at, s, POSE_PRESSED);
      at += s.count;
    }
  }
  // At this point the index equals kVertexTotal, as all three walks use the same two conditions.
  return store;
}

// An untouched copy that stays in the program beside the writable one, so that ResetGuiTableData
// can put all poses back without calculating them again.
constexpr VertexStore kInitialVertices = buildVertices();
// Panel code rewrites a few poses every frame, so the poses live in writable storage.
constinit VertexStore g_vertices = kInitialVertices;

// Wrapped for the same reason as the vertex store: the function below returns it by value and the
// reset assigns it as a whole.
struct ShapeTable {
  // Indexed by the shape's number, the same index as in kShapeSpecs.
  GuiShape shapes[GUI_SHAPE_COUNT];
};
// Works out only where each pose lies and does not read or write the vertices. base is the start
// of the store the pointers shall lead into, so the table is only right for a store laid out by
// buildVertices and is of no use once that store is gone.
constexpr ShapeTable buildShapes(GuiVertex* base) {
  ShapeTable t{};
  // Moves in step with the index in buildVertices: the same order of poses, the same two
  // conditions and the same count. A change in one function needs the same change in the other.
  int at = 0;
  // An index is used and not the rows alone, because row i has to fill shape i: the element rows
  // refer to shapes by this number.
  for (int i = 0; i < GUI_SHAPE_COUNT; ++i) {
    const ShapeSpec& s = kShapeSpecs[i];
    GuiShape& shape = t.shapes[i];
    // One count serves all poses of the shape, so code that goes from one pose to another can pair
    // their vertices one by one.
    shape.count = s.count;
    // The touch flag is the only one set here; the rest of the flags start at zero.
    shape.flags = s.touchable ? GUI_SHAPE_TOUCHABLE : 0u;
    // The address is taken before the index moves on, so it names the pose's first vertex.
    shape.hiddenPose = base + at;
    at += s.count;
    // The starting value for a shared shape: both pointers lead to the same vertices, so rewriting
    // one pose changes the other too, and a blend between them stands still.
    shape.shownPose = shape.hiddenPose;
    // A shape with two lists gets its own shown pose, one count after the hidden one: for S0 that
    // is vertex 4, with the hidden pose at 0.
    if (!s.shared) {
      shape.shownPose = base + at;
      at += s.count;
    }
    // Null stands for no pressed pose. It has to be told apart from the shown pose, which is never
    // null in this table.
    shape.pressedPose = nullptr;
    // Tested separately from shared, so a row with both would have two lists: one for hidden and
    // shown together and one for pressed. No row in the table does that at present.
    if (s.pressed) {
      shape.pressedPose = base + at;
      at += s.count;
    }
  }
  return t;
}

// The pointers lead into the writable store and not into the constant copy, so a pose that panel
// code rewrites is seen through the table at once. Taking the address while compiling works
// because the store has static storage, and constinit makes the build fail if that ever stops
// being so.
constinit ShapeTable g_shapes = buildShapes(g_vertices.v);

// The starting values of all variables the element rows point at, named in the order of their
// declaration, as the language demands. The sheets start as null and most texts as placeholders.
// Arrays go with repeated rows: index 0 to 4 with the bar's five slots, which stand 1.21 apart,
// and hubStepText in pairs, even for the left button and odd for the right one. The lock's tint
// starts clear, since its shape is opaque.
constexpr GuiBindings kInitialGuiBindings = {
    .godPowerIconSheet = nullptr,
    .uiSheet = nullptr,
    .rewardIconSheet = nullptr,
    .landscapeDiffuse = nullptr,
    .powerBarScroll = 0.0f,
    .slotIconU = {},
    .slotIconV = {},
    .slotTint = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
    .slotMarkerU = {},
    .slotMarkerV = {},
    .slotMarkerTint = {0x80FFFFFFu, 0x80FFFFFFu, 0x80FFFFFFu, 0x80FFFFFFu, 0x80FFFFFFu},
    .slotName = {"", "", "", "", ""},
    .slotPrice = {"", "", "", "", ""},
    .slotPriceX = {},
    .powerInfoDragX = 0.4f,
    .powerInfoTint = 0x70FFC060u,
    .powerInfoAngle = 4.0f,
    .powerInfoIconU = 0.0f,
    .powerInfoIconV = 0.0f,
    .powerInfoIconTint = 0xFFFFFFFFu,
    .powerCardX = {0.0f, 0.0f},
    .powerCardTint = {0xFFFFFFFFu, 0xBFFFFFFFu},
    .powerLockTint = 0x00FFFFFFu,
    .castTint = 0xFFFFFFFFu,
    .powerStepAngle = 180.0f,
    .namePromptY = 2.4f,
    .rewardIconU = {},
    .rewardIconV = {},
    .rewardPrice = {"", "", "", ""},
    .winText = {"Win1", "Win2", "Win3", "Win4"},
    .hubStepText = {"<", ">", "<", ">", "<", ">"},
    .pollAnswer = {"UNDEFINED", "UNDEFINED", "UNDEFINED", "UNDEFINED", "UNDEFINED"},
    .messagePanelY = 0.0f,
    .boostOfferX = 0.0f,
    .boostOfferY = 0.0f,
    .boostPayX = 0.0f,
    .boostPayY = 0.0f,
    .boostStar1X = 0.0f,
    .boostStar2X = 0.4f,
    .boostStar3X = 0.8f,
    .boostPayTint = 0xFFFFFFFFu,
    .hubHostReadyTint = 0xFFFFFFFFu,
    .hubClientReadyTint = 0xFFFFFFFFu,
    .rightPanelTitle = "UNDEFINED",
    .requestBattleText = "REQUEST BATTLE",
    .infoText = "i",
    .sharedText = "",
    .powerTitle = "UNDEFINED",
    .powerDescription = "UNDEFINED",
    .powerPrice = "UNDEFINED",
    .powerAltTitle = "UNDEFINED",
    .powerAltDescription = "UNDEFINED",
    .castText = "CAST!",
    .closeText = "x",
    .challengeOwnCount = "1000x",
    .opponentText = "Opponent",
    .challengeEnemyCount = "550x",
    .followersText = "FOLLOWERS",
    .goText = "GO",
    .challengeMinText = "100x [DEF] \nmin",
    .challengeMaxText = "1500x [DEF] \nmax",
    .challengeTitle = "UNDEFINED",
    .costText = "Cost",
    .promptText = "UNDEFINED",
    .plusText = "+",
    .promptFirstText = "UNDEFINED",
    .promptCancelText = "UNDEFINED",
    .promptSecondText = "UNDEFINED",
    .nameEntryPrompt = "Enter the name you wish to be known by.",
    .enteredName = "",
    .clanPrompt = "Enter the name and description of your clan.",
    .clanName = "",
    .clanDescription = "",
    .messageText = "UNDEFINED",
    .noticeFoundText = "You have found an Event Temple!\nTake some of your Followers into\nbattle and spread your will.",
    .noticeWinText = "You can win unique Followers\nthat will settle in your Homeworld.\nDO YOU WANT TO BATTLE NOW?",
    .noticeLabel = "UNDEFINED",
    .rulesText = "Rules",
    .powersText = "Powers",
    .winningsText = "Winnings",
    .hubMapText = "UNDEFINED",
    .hubModeText = "UNDEFINED",
    .hubSpeedText = "UNDEFINED",
    .hubRulesBody = "UNDEFINED",
    .hubPowersBody = "UNDEFINED",
    .hubWinningsBody = "UNDEFINED",
    .hubHostReadyText = "READY?",
    .hubClientReadyText = "READY?",
    .hubHostName = "UNDEFINED",
    .hubClientName = "UNDEFINED",
    .hubCountdownText = "",
    .undefinedText = "UNDEFINED",
    .minusText = "-",
    .centrePanelLabel = "UNDEFINED",
    .emptyText = "",
    .homeText = "Home",
    .backerPollText = "Backer Poll",
    .pollQuestion = "UNDEFINED",
    .fullText = "FULL",
    .threeText = "3",
    .ofFiveText = "/5",
    .oneText = "1",
    .boostCaption = "UNDEFINED",
};

// The countdown's cell: the backing rises a tenth of a unit into place as it fades in, the label
// boxes with it. Label boxes carry their alignment and text scale in u and v, the line spacing in
// the second vertex's u.
constexpr uint32_t kCountdownCell = 0xFFFFFFFFu, kCountdownCellHidden = 0x00FFFFFFu;
// Dark grey, and for the hidden pose the same grey with an alpha of 0, so the text gains opacity
// without changing its tone.
constexpr uint32_t kCountdownText = 0xFF202020u, kCountdownTextHidden = 0x00202020u;

}  // namespace

// Other code sees the array itself through this reference, while the struct round it stays private
// to this file. The reset assigns new contents to the same object, so the reference and pointers
// to single shapes remain valid.
GuiShape (&GuiShapes)[GUI_SHAPE_COUNT] = g_shapes.shapes;
// The element rows hold the addresses of this object's members, not their values. Writing a member
// is therefore enough to change each row that points at it: the five rows of the first power card,
// for example, all follow powerCardTint[0]. The object must stay where it is, and new values have
// to be assigned into it.
constinit GuiBindings gGuiBindings = kInitialGuiBindings;
// Constant, unlike the shapes above, so panel code has to copy it before changing anything, and
// the reset need not touch it. The first vertex of the backing has the strip mark with a texel u
// of 0. In the labels, the first vertex's v equals the height of the shown box: 0.06 to 0.18 is
// 0.12 for the unit, and -0.17 to 0.05 is 0.22 for the value.
constinit const GuiCountdownShapes GuiCountdownCell = {
    .cellHidden = {{-0.15f, -0.1f, kCountdownCellHidden, kStripStart, 896.0f, 0, 0},
                   {0.15f, -0.1f, kCountdownCellHidden, 64.0f, 896.0f, 0, 0},
                   {-0.15f, 0.3f, kCountdownCellHidden, 0.0f, 960.0f, 0, 0},
                   {0.15f, 0.3f, kCountdownCellHidden, 64.0f, 960.0f, 0, 0}},
    .cellShown = {{-0.15f, -0.2f, kCountdownCell, kStripStart, 896.0f, 0, 0},
                  {0.15f, -0.2f, kCountdownCell, 64.0f, 896.0f, 0, 0},
                  {-0.15f, 0.2f, kCountdownCell, 0.0f, 960.0f, 0, 0},
                  {0.15f, 0.2f, kCountdownCell, 64.0f, 960.0f, 0, 0}},
    .unitHidden = {{-0.15f, 0.16f, kCountdownTextHidden, 1.0f, 0.12f, 0, 0},
                   {0.15f, 0.28f, kCountdownTextHidden, 1.0f, 0.0f, 0, 0}},
    .unitShown = {{-0.15f, 0.06f, kCountdownText, 1.0f, 0.12f, 0, 0}, {0.15f, 0.18f, kCountdownText, 1.0f, 0.0f, 0, 0}},
    .valueHidden = {{-0.15f, -0.07f, kCountdownTextHidden, 1.0f, 0.22f, 0, 0},
                    {0.15f, 0.15f, kCountdownTextHidden, 1.0f, 0.0f, 0, 0}},
    .valueShown = {{-0.15f, -0.17f, kCountdownText, 1.0f, 0.22f, 0, 0},
                   {0.15f, 0.05f, kCountdownText, 1.0f, 0.0f, 0, 0}},
};

// Puts the poses, the shape table and the bound variables back to their state at program start.
// GuiElements is not among them, so a row that was changed while running keeps its change. All
// three are overwritten in place, and pointers to them stay valid.
void ResetGuiTableData() {
  // A plain copy of the whole store, which undoes every pose rewritten since the start. The
  // addresses do not change, so the shape table would still fit it even without the next line.
  g_vertices = kInitialVertices;
  // Built anew and not copied, as no constant copy of the table is kept. It gives the same
  // addresses as at the start, and so undoes changes to counts, flags and pose pointers.
  g_shapes = buildShapes(g_vertices.v);
  // This also clears the sheet pointers and replaces all texts by their starting values, so the
  // textures have to be bound again and the panels' contents filled in before the rows show them.
  gGuiBindings = kInitialGuiBindings;
}

// The gem offer's bar (row 231) and its three rating marks (rows 232 to 234) are hidden: the
// offer's own draw (gui/gem_offer_draw.h) puts its computed bars and icons there instead.
// clang-format off
GuiElement GuiElements[GUI_ELEMENT_COUNT] = {
    {18, 0, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -60.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 0
    {12, 144, 0x0, 0.5f, 0.0f, 0.0f, 0.0f, 999.0f, -62.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 1
    {12, 12, 0x0, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 2
    {12, 13, 0x0, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 3
    {12, 2, 0x0, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 4
    {12, 3, 0x0, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 5
    {2, 4, 0x0, 0.5f, 1.0f, 0.0f, 0.0f, 999.0f, -62.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 6
    {2, 5, 0x0, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 7
    {2, 6, 0x0, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, -1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 8
    {2, 7, 0x0, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.rightPanelTitle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 9
    {7, 8, 0x0, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, -300.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 10
    {7, 10, 0x0, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, -1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 11
    {7, 11, 0x0, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.requestBattleText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 12
    {12, 14, 0x0, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, -2.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 13
    {12, 17, 0x0, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, -3.0f, &gGuiBindings.godPowerIconSheet, nullptr, &gGuiBindings.powerBarScroll, &gGuiBindings.slotIconU[0], &gGuiBindings.slotIconV[0], &gGuiBindings.slotTint[0], nullptr},  // 14
    {12, 15, 0x0, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 15
    {12, 16, 0x0, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, &gGuiBindings.powerBarScroll, &gGuiBindings.slotMarkerU[0], &gGuiBindings.slotMarkerV[0], &gGuiBindings.slotMarkerTint[0], nullptr},  // 16
    {12, 18, 0x0, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, -13.0f, nullptr, nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 17
    {12, 19, 0x0, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.infoText, nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 18
    {12, 20, 0x0, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.slotName[0], nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 19
    {12, 21, 0x0, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.slotPrice[0], &gGuiBindings.slotPriceX[0], &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 20
    {12, 17, 0x0, 0.5f, 0.0f, 0.0f, 1.21f, 1.0f, -4.0f, &gGuiBindings.godPowerIconSheet, nullptr, &gGuiBindings.powerBarScroll, &gGuiBindings.slotIconU[1], &gGuiBindings.slotIconV[1], &gGuiBindings.slotTint[1], nullptr},  // 21
    {12, 15, 0x0, 0.5f, 0.0f, 0.0f, 1.21f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 22
    {12, 16, 0x0, 0.5f, 0.0f, 0.0f, 1.21f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, &gGuiBindings.powerBarScroll, &gGuiBindings.slotMarkerU[1], &gGuiBindings.slotMarkerV[1], &gGuiBindings.slotMarkerTint[1], nullptr},  // 23
    {12, 18, 0x0, 0.5f, 0.0f, 0.0f, 1.21f, 1.0f, -14.0f, nullptr, nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 24
    {12, 19, 0x0, 0.5f, 0.0f, 0.0f, 1.21f, 1.0f, -1.0f, &gGuiBindings.infoText, nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 25
    {12, 20, 0x0, 0.5f, 0.0f, 0.0f, 1.21f, 1.0f, -1.0f, &gGuiBindings.slotName[1], nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 26
    {12, 21, 0x0, 0.5f, 0.0f, 0.0f, 1.21f, 1.0f, -1.0f, &gGuiBindings.slotPrice[1], &gGuiBindings.slotPriceX[1], &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 27
    {12, 17, 0x0, 0.5f, 0.0f, 0.0f, 2.42f, 1.0f, -5.0f, &gGuiBindings.godPowerIconSheet, nullptr, &gGuiBindings.powerBarScroll, &gGuiBindings.slotIconU[2], &gGuiBindings.slotIconV[2], &gGuiBindings.slotTint[2], nullptr},  // 28
    {12, 15, 0x0, 0.5f, 0.0f, 0.0f, 2.42f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 29
    {12, 16, 0x0, 0.5f, 0.0f, 0.0f, 2.42f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, &gGuiBindings.powerBarScroll, &gGuiBindings.slotMarkerU[2], &gGuiBindings.slotMarkerV[2], &gGuiBindings.slotMarkerTint[2], nullptr},  // 30
    {12, 18, 0x0, 0.5f, 0.0f, 0.0f, 2.42f, 1.0f, -15.0f, nullptr, nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 31
    {12, 19, 0x0, 0.5f, 0.0f, 0.0f, 2.42f, 1.0f, -1.0f, &gGuiBindings.infoText, nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 32
    {12, 20, 0x0, 0.5f, 0.0f, 0.0f, 2.42f, 1.0f, -1.0f, &gGuiBindings.slotName[2], nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 33
    {12, 21, 0x0, 0.5f, 0.0f, 0.0f, 2.42f, 1.0f, -1.0f, &gGuiBindings.slotPrice[2], &gGuiBindings.slotPriceX[2], &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 34
    {12, 17, 0x0, 0.5f, 0.0f, 0.0f, 3.63f, 1.0f, -6.0f, &gGuiBindings.godPowerIconSheet, nullptr, &gGuiBindings.powerBarScroll, &gGuiBindings.slotIconU[3], &gGuiBindings.slotIconV[3], &gGuiBindings.slotTint[3], nullptr},  // 35
    {12, 15, 0x0, 0.5f, 0.0f, 0.0f, 3.63f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 36
    {12, 16, 0x0, 0.5f, 0.0f, 0.0f, 3.63f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, &gGuiBindings.powerBarScroll, &gGuiBindings.slotMarkerU[3], &gGuiBindings.slotMarkerV[3], &gGuiBindings.slotMarkerTint[3], nullptr},  // 37
    {12, 18, 0x0, 0.5f, 0.0f, 0.0f, 3.63f, 1.0f, -16.0f, nullptr, nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 38
    {12, 19, 0x0, 0.5f, 0.0f, 0.0f, 3.63f, 1.0f, -1.0f, &gGuiBindings.infoText, nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 39
    {12, 20, 0x0, 0.5f, 0.0f, 0.0f, 3.63f, 1.0f, -1.0f, &gGuiBindings.slotName[3], nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 40
    {12, 21, 0x0, 0.5f, 0.0f, 0.0f, 3.63f, 1.0f, -1.0f, &gGuiBindings.slotPrice[3], &gGuiBindings.slotPriceX[3], &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 41
    {12, 17, 0x0, 0.5f, 0.0f, 0.0f, 4.84f, 1.0f, -7.0f, &gGuiBindings.godPowerIconSheet, nullptr, &gGuiBindings.powerBarScroll, &gGuiBindings.slotIconU[4], &gGuiBindings.slotIconV[4], &gGuiBindings.slotTint[4], nullptr},  // 42
    {12, 15, 0x0, 0.5f, 0.0f, 0.0f, 4.84f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 43
    {12, 16, 0x0, 0.5f, 0.0f, 0.0f, 4.84f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, &gGuiBindings.powerBarScroll, &gGuiBindings.slotMarkerU[4], &gGuiBindings.slotMarkerV[4], &gGuiBindings.slotMarkerTint[4], nullptr},  // 44
    {12, 18, 0x0, 0.5f, 0.0f, 0.0f, 4.84f, 1.0f, -17.0f, nullptr, nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 45
    {12, 19, 0x0, 0.5f, 0.0f, 0.0f, 4.84f, 1.0f, -1.0f, &gGuiBindings.infoText, nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 46
    {12, 20, 0x0, 0.5f, 0.0f, 0.0f, 4.84f, 1.0f, -1.0f, &gGuiBindings.slotName[4], nullptr, &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 47
    {12, 21, 0x0, 0.5f, 0.0f, 0.0f, 4.84f, 1.0f, -1.0f, &gGuiBindings.slotPrice[4], &gGuiBindings.slotPriceX[4], &gGuiBindings.powerBarScroll, nullptr, nullptr, nullptr, nullptr},  // 48
    {2, 22, 0x0, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, -18.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 49
    {2, 23, 0x0, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.sharedText, nullptr, &gGuiBindings.messagePanelY, nullptr, nullptr, nullptr, nullptr},  // 50
    {12, 24, 0x8, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 51
    {12, 24, 0x0, 0.5f, 0.0f, 0.0f, 6.05f, 1.0f, -1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 52
    {13, 25, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 53
    {13, 26, 0x8, 0.5f, 0.5f, -2.3f, -0.55f, 1.0f, -1.0f, &gGuiBindings.godPowerIconSheet, nullptr, nullptr, &gGuiBindings.powerInfoIconU, &gGuiBindings.powerInfoIconV, &gGuiBindings.powerInfoIconTint, nullptr},  // 54
    {12, 27, 0x0, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 55
    {12, 27, 0x0, 0.5f, 0.0f, 0.0f, 6.05f, 1.0f, -1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 56
    {13, 19, 0x0, 0.5f, 0.5f, -4.0f, 0.75f, 1.0f, -1.0f, &gGuiBindings.infoText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 57
    {14, 28, 0x10, 0.5f, 0.5f, 1.55f, 0.25f, 1.0f, -55.0f, &gGuiBindings.landscapeDiffuse, &gGuiBindings.powerInfoDragX, nullptr, nullptr, nullptr, &gGuiBindings.powerInfoTint, &gGuiBindings.powerInfoAngle},  // 58
    {15, 29, 0x0, 0.5f, 0.5f, -0.55f, 0.0f, 1.0f, -1.0f, &gGuiBindings.landscapeDiffuse, &gGuiBindings.powerCardX[0], nullptr, nullptr, nullptr, &gGuiBindings.powerCardTint[0], nullptr},  // 59
    {15, 30, 0x0, 0.5f, 0.5f, -0.55f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, &gGuiBindings.powerCardX[0], nullptr, nullptr, nullptr, &gGuiBindings.powerCardTint[0], nullptr},  // 60
    {15, 31, 0x0, 0.5f, 0.5f, -0.55f, 0.0f, 1.0f, -1.0f, &gGuiBindings.powerTitle, &gGuiBindings.powerCardX[0], nullptr, nullptr, nullptr, &gGuiBindings.powerCardTint[0], nullptr},  // 61
    {15, 32, 0x0, 0.5f, 0.5f, -0.55f, 0.0f, 1.0f, -1.0f, &gGuiBindings.powerDescription, &gGuiBindings.powerCardX[0], nullptr, nullptr, nullptr, &gGuiBindings.powerCardTint[0], nullptr},  // 62
    {15, 33, 0x0, 0.5f, 0.5f, -0.55f, 0.0f, 1.0f, -1.0f, &gGuiBindings.powerPrice, &gGuiBindings.powerCardX[0], nullptr, nullptr, nullptr, &gGuiBindings.powerCardTint[0], nullptr},  // 63
    {16, 29, 0x0, 0.5f, 0.5f, 1.75f, 0.1f, 1.0f, -1.0f, &gGuiBindings.landscapeDiffuse, &gGuiBindings.powerCardX[1], nullptr, nullptr, nullptr, &gGuiBindings.powerCardTint[1], nullptr},  // 64
    {16, 30, 0x0, 0.5f, 0.5f, 1.75f, 0.1f, 1.0f, -1.0f, &gGuiBindings.uiSheet, &gGuiBindings.powerCardX[1], nullptr, nullptr, nullptr, &gGuiBindings.powerCardTint[1], nullptr},  // 65
    {16, 31, 0x0, 0.5f, 0.5f, 1.75f, 0.1f, 1.0f, -1.0f, &gGuiBindings.powerAltTitle, &gGuiBindings.powerCardX[1], nullptr, nullptr, nullptr, &gGuiBindings.powerCardTint[1], nullptr},  // 66
    {16, 32, 0x0, 0.5f, 0.5f, 1.75f, 0.1f, 1.0f, -1.0f, &gGuiBindings.powerAltDescription, &gGuiBindings.powerCardX[1], nullptr, nullptr, nullptr, &gGuiBindings.powerCardTint[1], nullptr},  // 67
    {16, 68, 0x0, 0.5f, 0.5f, -0.55f, 1.62f, 1.0f, -41.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, &gGuiBindings.castTint, nullptr},  // 68
    {16, 34, 0x0, 0.5f, 0.5f, -0.55f, 1.62f, 1.0f, -1.0f, &gGuiBindings.castText, nullptr, nullptr, nullptr, nullptr, &gGuiBindings.castTint, nullptr},  // 69
    {13, 68, 0x0, 0.5f, 0.5f, 2.5f, -1.62f, 1.0f, -61.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 70
    {13, 36, 0x0, 0.5f, 0.5f, 2.5f, -1.52f, 1.0f, -1.0f, &gGuiBindings.closeText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 71
    {17, 70, 0x0, 0.5f, 0.5f, -2.75f, 0.55f, 1.0f, -34.0f, &gGuiBindings.landscapeDiffuse, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 72
    {17, 70, 0x0, 0.5f, 0.5f, -2.05f, 0.55f, 1.0f, -35.0f, &gGuiBindings.landscapeDiffuse, nullptr, nullptr, nullptr, nullptr, nullptr, &gGuiBindings.powerStepAngle},  // 73
    {8, 45, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 74
    {8, 46, 0x8, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 75
    {8, 48, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 76
    {8, 49, 0x2, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 77
    {9, 50, 0x14, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.landscapeDiffuse, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 78
    {10, 50, 0x14, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.landscapeDiffuse, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 79
    {11, 50, 0x14, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.landscapeDiffuse, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 80
    {19, 51, 0x10, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 81
    {21, 52, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 82
    {19, 35, 0x10, 0.5f, 0.5f, 2.3f, -1.6f, 1.0f, -61.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 83
    {19, 36, 0x10, 0.5f, 0.5f, 2.3f, -1.6f, 1.0f, -1.0f, &gGuiBindings.closeText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 84
    {19, 66, 0x10, 0.5f, 0.5f, -2.3f, -1.6f, 1.0f, -77.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 85
    {19, 19, 0x10, 0.5f, 0.5f, -2.3f, -1.6f, 1.0f, -1.0f, &gGuiBindings.infoText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 86
    {22, 53, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 87
    {22, 54, 0x0, 0.5f, 0.5f, 1.75f, -0.6f, 1.0f, -1.0f, &gGuiBindings.challengeOwnCount, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 88
    {22, 55, 0x0, 0.5f, 0.5f, 1.5f, -1.05f, 1.0f, -1.0f, &gGuiBindings.opponentText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 89
    {22, 54, 0x0, 0.5f, 0.5f, 1.75f, 0.6f, 1.0f, -1.0f, &gGuiBindings.challengeEnemyCount, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 90
    {22, 55, 0x0, 0.5f, 0.5f, -1.5f, -1.05f, 1.0f, -1.0f, &gGuiBindings.followersText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 91
    {22, 56, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 92
    {22, 56, 0x0, 0.5f, 0.5f, 3.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 93
    {23, 81, 0x10, 0.5f, 0.5f, 2.2f, 1.55f, 1.0f, -53.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 94
    {23, 81, 0x10, 0.5f, 0.5f, 2.2f, 1.55f, 1.0f, -53.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 95
    {23, 57, 0x10, 0.5f, 0.5f, 2.2f, 1.55f, 1.0f, -1.0f, &gGuiBindings.goText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 96
    {23, 58, 0x10, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -52.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 97
    {21, 59, 0x0, 0.5f, 0.5f, -2.3f, 0.0f, 1.0f, -1.0f, &gGuiBindings.challengeMinText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 98
    {21, 59, 0x0, 0.5f, 0.5f, 2.3f, 0.0f, 1.0f, -1.0f, &gGuiBindings.challengeMaxText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 99
    {21, 67, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 100
    {21, 69, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 101
    {21, 71, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 102
    {22, 102, 0x0, 0.5f, 0.5f, -0.75f, -0.3f, 1.0f, -1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 103
    {21, 72, 0x0, 0.5f, 0.5f, 0.0f, -1.6f, 1.0f, -1.0f, &gGuiBindings.challengeTitle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 104
    {22, 103, 0x0, 0.5f, 0.5f, -0.75f, 0.3f, 1.0f, -1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 105
    {23, 73, 0x0, 0.5f, 0.5f, 0.0f, 1.0f, 1.0f, -1.0f, &gGuiBindings.rewardIconSheet, nullptr, nullptr, &gGuiBindings.rewardIconU[0], &gGuiBindings.rewardIconV[0], nullptr, nullptr},  // 106
    {23, 76, 0x0, 0.5f, 0.5f, 0.0f, 1.35f, 1.0f, -1.0f, &gGuiBindings.rewardPrice[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 107
    {23, 73, 0x0, 0.5f, 0.5f, 0.715385f, 1.0f, 1.0f, -1.0f, &gGuiBindings.rewardIconSheet, nullptr, nullptr, &gGuiBindings.rewardIconU[1], &gGuiBindings.rewardIconV[1], nullptr, nullptr},  // 108
    {23, 76, 0x0, 0.5f, 0.5f, 0.715385f, 1.35f, 1.0f, -1.0f, &gGuiBindings.rewardPrice[1], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 109
    {23, 73, 0x0, 0.5f, 0.5f, 1.43077f, 1.0f, 1.0f, -1.0f, &gGuiBindings.rewardIconSheet, nullptr, nullptr, &gGuiBindings.rewardIconU[2], &gGuiBindings.rewardIconV[2], nullptr, nullptr},  // 110
    {23, 76, 0x0, 0.5f, 0.5f, 1.43077f, 1.35f, 1.0f, -1.0f, &gGuiBindings.rewardPrice[2], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 111
    {23, 73, 0x0, 0.5f, 0.5f, 2.146155f, 1.0f, 1.0f, -1.0f, &gGuiBindings.rewardIconSheet, nullptr, nullptr, &gGuiBindings.rewardIconU[3], &gGuiBindings.rewardIconV[3], nullptr, nullptr},  // 112
    {23, 76, 0x0, 0.5f, 0.5f, 2.146155f, 1.35f, 1.0f, -1.0f, &gGuiBindings.rewardPrice[3], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 113
    {23, 77, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.costText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 114
    {23, 78, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 115
    {23, 79, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 116
    {24, 82, 0x10, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -60.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 117
    {25, 84, 0x10, 0.5f, 0.5f, 0.0f, 1.35f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 118
    {26, 86, 0x10, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.promptText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 119
    {30, 35, 0x10, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -48.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 120
    {30, 36, 0x10, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.closeText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 121
    {28, 89, 0x10, 0.5f, 0.5f, 0.0f, 3.3f, 999.0f, -46.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 122
    {28, 87, 0x10, 0.5f, 0.5f, 0.0f, 3.3f, 1.0f, -1.0f, &gGuiBindings.plusText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 123
    {31, 9, 0x0, 0.5f, 0.5f, -2.0f, 2.0f, 1.0f, -47.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 124
    {31, 93, 0x0, 0.5f, 0.5f, -2.0f, 2.0f, 1.0f, -1.0f, &gGuiBindings.promptFirstText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 125
    {32, 9, 0x0, 0.5f, 0.5f, 0.0f, 2.0f, 1.0f, -48.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 126
    {32, 93, 0x0, 0.5f, 0.5f, 0.0f, 2.0f, 1.0f, -1.0f, &gGuiBindings.promptCancelText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 127
    {33, 9, 0x0, 0.5f, 0.5f, 2.0f, 2.0f, 1.0f, -49.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 128
    {33, 93, 0x0, 0.5f, 0.5f, 2.0f, 2.0f, 1.0f, -1.0f, &gGuiBindings.promptSecondText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 129
    {45, 80, 0x10, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, &gGuiBindings.nameEntryPrompt, nullptr, &gGuiBindings.namePromptY, nullptr, nullptr, nullptr, nullptr},  // 130
    {45, 94, 0x10, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, &gGuiBindings.namePromptY, nullptr, nullptr, nullptr, nullptr},  // 131
    {46, 95, 0x20, 0.5f, 0.5f, 0.0f, 0.6f, 1.0f, -54.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 132
    {46, 96, 0x20, 0.5f, 0.5f, 0.0f, 0.6f, 1.0f, -1.0f, &gGuiBindings.enteredName, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 133
    {47, 97, 0x20, 0.5f, 0.5f, 0.0f, 0.6f, 1.0f, -1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 134
    {48, 98, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.clanPrompt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 135
    {48, 84, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 136
    {49, 99, 0x20, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -20.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 137
    {49, 101, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.clanName, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 138
    {50, 104, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 139
    {51, 99, 0x20, 0.5f, 0.5f, 0.0f, 1.2f, 1.0f, -21.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 140
    {51, 101, 0x0, 0.5f, 0.5f, 0.0f, 1.2f, 1.0f, -1.0f, &gGuiBindings.clanDescription, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 141
    {52, 104, 0x0, 0.5f, 0.5f, 0.0f, 1.2f, 1.0f, -1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 142
    {34, 84, 0x10, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 143
    {34, 105, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.messageText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 144
    {36, 106, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 145
    {36, 107, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.noticeFoundText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 146
    {36, 108, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.noticeWinText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 147
    {36, 110, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.noticeLabel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 148
    {37, 106, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 149
    {37, 107, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.noticeFoundText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 150
    {37, 108, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.noticeWinText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 151
    {37, 110, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.noticeLabel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 152
    {35, 114, 0x10, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 153
    {35, 117, 0x10, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 154
    {35, 118, 0x10, 0.5f, 0.5f, -2.15f, 0.3f, 1.0f, -1.0f, &gGuiBindings.rulesText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 155
    {35, 118, 0x10, 0.5f, 0.5f, 0.0f, 0.3f, 1.0f, -1.0f, &gGuiBindings.powersText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 156
    {35, 118, 0x10, 0.5f, 0.5f, 2.15f, 0.3f, 1.0f, -1.0f, &gGuiBindings.winningsText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 157
    {35, 119, 0x10, 0.5f, 0.5f, 2.15f, 0.75f, 1.0f, -1.0f, &gGuiBindings.winText[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 158
    {35, 119, 0x10, 0.5f, 0.5f, 2.15f, 1.1f, 1.0f, -1.0f, &gGuiBindings.winText[1], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 159
    {35, 119, 0x10, 0.5f, 0.5f, 2.15f, 1.45f, 1.0f, -1.0f, &gGuiBindings.winText[2], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 160
    {35, 119, 0x10, 0.5f, 0.5f, 2.15f, 1.8f, 1.0f, -1.0f, &gGuiBindings.winText[3], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 161
    {35, 66, 0x10, 0.5f, 0.5f, 2.6f, -2.35f, 1.0f, -76.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 162
    {35, 19, 0x10, 0.5f, 0.5f, 1.45f, 0.0f, 1.0f, -1.0f, &gGuiBindings.infoText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 163
    {35, 1, 0x10, 0.5f, 0.5f, -1.15f, -1.2f, 1.0f, -70.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 164
    {35, 120, 0x10, 0.5f, 0.5f, -1.15f, -1.2f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 165
    {35, 121, 0x10, 0.5f, 0.5f, -1.15f, -1.2f, 1.0f, -1.0f, &gGuiBindings.hubStepText[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 166
    {35, 1, 0x10, 0.5f, 0.5f, 1.15f, -1.2f, 1.0f, -71.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 167
    {35, 120, 0x10, 0.5f, 0.5f, 1.15f, -1.2f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 168
    {35, 121, 0x10, 0.5f, 0.5f, 1.15f, -1.2f, 1.0f, -1.0f, &gGuiBindings.hubStepText[1], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 169
    {35, 1, 0x10, 0.5f, 0.5f, -1.15f, -0.7f, 1.0f, -72.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 170
    {35, 120, 0x10, 0.5f, 0.5f, -1.15f, -0.7f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 171
    {35, 121, 0x10, 0.5f, 0.5f, -1.15f, -0.7f, 1.0f, -1.0f, &gGuiBindings.hubStepText[2], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 172
    {35, 1, 0x10, 0.5f, 0.5f, 1.15f, -0.7f, 1.0f, -73.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 173
    {35, 120, 0x10, 0.5f, 0.5f, 1.15f, -0.7f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 174
    {35, 121, 0x10, 0.5f, 0.5f, 1.15f, -0.7f, 1.0f, -1.0f, &gGuiBindings.hubStepText[3], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 175
    {35, 1, 0x10, 0.5f, 0.5f, -1.15f, -0.2f, 1.0f, -74.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 176
    {35, 120, 0x10, 0.5f, 0.5f, -1.15f, -0.2f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 177
    {35, 121, 0x10, 0.5f, 0.5f, -1.15f, -0.2f, 1.0f, -1.0f, &gGuiBindings.hubStepText[4], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 178
    {35, 1, 0x10, 0.5f, 0.5f, 1.15f, -0.2f, 1.0f, -75.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 179
    {35, 120, 0x10, 0.5f, 0.5f, 1.15f, -0.2f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 180
    {35, 121, 0x10, 0.5f, 0.5f, 1.15f, -0.2f, 1.0f, -1.0f, &gGuiBindings.hubStepText[5], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 181
    {35, 122, 0x10, 0.5f, 0.5f, 0.0f, -1.2f, 1.0f, -1.0f, &gGuiBindings.hubMapText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 182
    {35, 122, 0x10, 0.5f, 0.5f, 0.0f, -0.7f, 1.0f, -1.0f, &gGuiBindings.hubModeText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 183
    {35, 122, 0x10, 0.5f, 0.5f, 0.0f, -0.2f, 1.0f, -1.0f, &gGuiBindings.hubSpeedText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 184
    {35, 123, 0x10, 0.5f, 0.5f, -2.15f, 1.3f, 1.0f, -1.0f, &gGuiBindings.hubRulesBody, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 185
    {35, 123, 0x10, 0.5f, 0.5f, 0.0f, 1.3f, 1.0f, -1.0f, &gGuiBindings.hubPowersBody, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 186
    {35, 123, 0x10, 0.5f, 0.5f, 2.15f, 1.3f, 1.0f, -1.0f, &gGuiBindings.hubWinningsBody, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 187
    {35, 124, 0x10, 0.5f, 0.5f, -1.075f, 1.2f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 188
    {35, 124, 0x10, 0.5f, 0.5f, 1.075f, 1.2f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 189
    {35, 124, 0x10, 0.5f, 0.5f, 1.075f, 1.2f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 190
    {35, 125, 0x10, 0.5f, 0.5f, 0.0f, -1.55f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 191
    {35, 83, 0x10, 0.5f, 0.5f, -1.9f, 2.45f, 1.0f, -65.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, &gGuiBindings.hubHostReadyTint, nullptr},  // 192
    {35, 126, 0x10, 0.5f, 0.5f, -1.9f, 2.45f, 1.0f, -1.0f, &gGuiBindings.hubHostReadyText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 193
    {35, 85, 0x10, 0.5f, 0.5f, 1.9f, 2.45f, 1.0f, -64.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, &gGuiBindings.hubClientReadyTint, nullptr},  // 194
    {35, 126, 0x10, 0.5f, 0.5f, 1.9f, 2.45f, 1.0f, -1.0f, &gGuiBindings.hubClientReadyText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 195
    {35, 127, 0x10, 0.5f, 0.5f, -1.9f, -1.85f, 1.0f, -1.0f, &gGuiBindings.hubHostName, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 196
    {35, 127, 0x10, 0.5f, 0.5f, 1.9f, -1.85f, 1.0f, -1.0f, &gGuiBindings.hubClientName, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 197
    {35, 128, 0x10, 0.5f, 0.5f, 0.0f, -1.85f, 1.0f, -1.0f, &gGuiBindings.hubCountdownText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 198
    {38, 84, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 199
    {38, 129, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.undefinedText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 200
    {29, 130, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 201
    {29, 131, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.undefinedText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 202
    {29, 138, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 203
    {29, 132, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.minusText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 204
    {4, 109, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -19.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 205
    {4, 133, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.centrePanelLabel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 206
    {4, 84, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 207
    {4, 134, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.emptyText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 208
    {55, 88, 0x0, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, -40.0f, &gGuiBindings.uiSheet, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 209
    {55, 135, 0x0, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.homeText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 210
    {39, 50, 0x14, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.landscapeDiffuse, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 211
    {39, 136, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.backerPollText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 212
    {39, 137, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.pollQuestion, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 213
    {40, 139, 0x0, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, -200.0f, &gGuiBindings.pollAnswer[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 214
    {41, 139, 0x0, 0.5f, 0.5f, 0.0f, 0.8f, 1.0f, -201.0f, &gGuiBindings.pollAnswer[1], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 215
    {42, 139, 0x0, 0.5f, 0.5f, 0.0f, 1.6f, 1.0f, -202.0f, &gGuiBindings.pollAnswer[2], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 216
    {43, 139, 0x0, 0.5f, 0.5f, 0.0f, 2.4f, 1.0f, -203.0f, &gGuiBindings.pollAnswer[3], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 217
    {44, 139, 0x0, 0.5f, 0.5f, 0.0f, 3.2f, 1.0f, -204.0f, &gGuiBindings.pollAnswer[4], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // 218
    {53, 140, 0x0, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.landscapeDiffuse, &gGuiBindings.boostOfferX, &gGuiBindings.boostOfferY, nullptr, nullptr, nullptr, nullptr},  // 219
    {53, 141, 0x0, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, &gGuiBindings.boostOfferX, &gGuiBindings.boostOfferY, nullptr, nullptr, nullptr, nullptr},  // 220
    {53, 142, 0x0, 0.0f, 0.0f, 0.3f, 0.17f, 1.0f, -1.0f, &gGuiBindings.fullText, &gGuiBindings.boostOfferX, &gGuiBindings.boostOfferY, nullptr, nullptr, nullptr, nullptr},  // 221
    {53, 142, 0x0, 0.0f, 0.0f, 0.3f, 0.17f, 1.0f, -1.0f, &gGuiBindings.fullText, &gGuiBindings.boostOfferX, &gGuiBindings.boostOfferY, nullptr, nullptr, nullptr, nullptr},  // 222
    {53, 142, 0x0, 0.0f, 0.0f, 0.05f, 0.0f, 1.0f, -1.0f, &gGuiBindings.threeText, &gGuiBindings.boostOfferX, &gGuiBindings.boostOfferY, nullptr, nullptr, nullptr, nullptr},  // 223
    {53, 142, 0x0, 0.0f, 0.0f, 0.4f, 0.0f, 1.0f, -1.0f, &gGuiBindings.ofFiveText, &gGuiBindings.boostOfferX, &gGuiBindings.boostOfferY, nullptr, nullptr, nullptr, nullptr},  // 224
    {53, 111, 0x0, 0.0f, 0.0f, 0.85f, -0.3f, 1.0f, -58.0f, &gGuiBindings.uiSheet, &gGuiBindings.boostOfferX, &gGuiBindings.boostOfferY, nullptr, nullptr, nullptr, nullptr},  // 225
    {53, 143, 0x0, 0.0f, 0.0f, -0.5f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, &gGuiBindings.boostOfferX, &gGuiBindings.boostOfferY, nullptr, nullptr, nullptr, nullptr},  // 226
    {54, 115, 0x0, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, -59.0f, &gGuiBindings.uiSheet, &gGuiBindings.boostPayX, &gGuiBindings.boostPayY, nullptr, nullptr, &gGuiBindings.boostPayTint, nullptr},  // 227
    {54, 145, 0x0, 0.0f, 0.0f, 0.06f, 0.0f, 1.0f, -1.0f, &gGuiBindings.oneText, &gGuiBindings.boostPayX, &gGuiBindings.boostPayY, nullptr, nullptr, &gGuiBindings.boostPayTint, nullptr},  // 228
    {54, 146, 0x0, 0.0f, 0.0f, -0.2f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, &gGuiBindings.boostPayX, &gGuiBindings.boostPayY, nullptr, nullptr, &gGuiBindings.boostPayTint, nullptr},  // 229
    {53, 147, 0x0, 0.0f, 0.0f, 0.26f, 0.17f, 1.0f, -1.0f, &gGuiBindings.uiSheet, &gGuiBindings.boostOfferX, &gGuiBindings.boostOfferY, nullptr, nullptr, nullptr, nullptr},  // 230
    {53, 148, 0x2, 0.0f, 0.0f, 0.26f, 0.17f, 1.0f, -1.0f, &gGuiBindings.uiSheet, &gGuiBindings.boostOfferX, &gGuiBindings.boostOfferY, nullptr, nullptr, nullptr, nullptr},  // 231
    {53, 149, 0x2, 0.0f, 0.0f, 0.0f, -0.43f, 1.0f, -1.0f, &gGuiBindings.uiSheet, &gGuiBindings.boostStar1X, &gGuiBindings.boostOfferY, nullptr, nullptr, nullptr, nullptr},  // 232
    {53, 149, 0x2, 0.0f, 0.0f, 0.0f, -0.43f, 1.0f, -1.0f, &gGuiBindings.uiSheet, &gGuiBindings.boostStar2X, &gGuiBindings.boostOfferY, nullptr, nullptr, nullptr, nullptr},  // 233
    {53, 149, 0x2, 0.0f, 0.0f, 0.0f, -0.43f, 1.0f, -1.0f, &gGuiBindings.uiSheet, &gGuiBindings.boostStar3X, &gGuiBindings.boostOfferY, nullptr, nullptr, nullptr, nullptr},  // 234
    {53, 150, 0x0, 0.0f, 0.0f, 0.26f, -0.17f, 1.0f, -1.0f, &gGuiBindings.boostCaption, &gGuiBindings.boostOfferX, &gGuiBindings.boostOfferY, nullptr, nullptr, nullptr, nullptr},  // 235
    {53, 151, 0x0, 0.0f, 0.0f, -0.5f, 0.0f, 1.0f, -1.0f, &gGuiBindings.uiSheet, &gGuiBindings.boostOfferX, &gGuiBindings.boostOfferY, nullptr, nullptr, nullptr, nullptr},  // 236
    {53, 152, 0x0, 0.0f, 0.0f, 0.0f, 0.4f, 1.0f, -1.0f, &gGuiBindings.uiSheet, &gGuiBindings.boostOfferX, &gGuiBindings.boostOfferY, nullptr, nullptr, nullptr, nullptr},  // 237
};
// clang-format on
