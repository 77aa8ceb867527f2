/*
 * Draws the GUI's shapes, texts, prices and frames, and answers where a shape lies and whether a
 * point hits it. A shape is a pair of vertex poses and a morph amount: GuiShape picks the pair,
 * DrawGuiShape blends it and sends two-vertex shapes to the text path and larger ones to the
 * triangle strip path. Texts are split by WrapText into line tables kept in g_draw, which
 * DrawTextBox then walks, so those tables hold one text at a time. Bounds and hit tests read the
 * same poses without blending, taking the hidden or the shown one by visibility. The avatar
 * pictures load on first use and stay until the game reset frees them.
 */
#include "gui/gui_draw.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/bitmap_font.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "frame/svc_graphics.h"
#include "frame/seam_recorder.h"
#include "frame/texture_files.h"
#include "frame/world_draw.h"
#include "gui/god_powers.h"
#include "gui/gui_effects.h"
#include "gui/gui_neighbours.h"
#include "gui/gui_tunables.h"
#include "gx/gx.h"
#include "hud/hud_coords.h"
#include "qxcrt/qxcrt.h"

namespace {

// DrawTextBox indexes the avatars directly with its four icon tags, so this count must not fall
// below four.
constexpr int32_t kAvatarCount = 4;
// The sizes and gaps here are multiplied by the text scale when used, so icons grow and shrink
// with the text beside them.
constexpr float kGemIconSize = 30.0f;
constexpr float kGemIconGap = 5.0f;
// These are fractions of the whole sheet and go to DrawQuad as they are, unlike the poses' u and
// v, which are texels that drawStrip divides by GUI_SHEET_TEXELS.
constexpr float kGemU = 0.18359375f, kGemV = 0.6230469f, kGemUvSize = 0.046875f;
constexpr float kAvatarSize = 60.0f;
constexpr float kAvatarGap = 20.0f;
constexpr float kLineRaise = 5.0f;
constexpr float kDegreesToRadians = 0.017453292f;

struct GuiDrawState {
  CQxTexture* avatars[kAvatarCount];
  bool avatarsLoaded;
  // The line tables WrapText fills for DrawTextBox.
  int32_t lineLengths[GUI_TEXT_LINES_MAX];
  // Points into the caller's text rather than at a copy, so an entry is good only while that text
  // lives and until the next DrawTextBox call refills the tables.
  const char* lineStarts[GUI_TEXT_LINES_MAX];
};
GuiDrawState g_draw;

void resetGuiDraw() {
  // The avatar pictures are this module's own (LoadTextureFile); other textures are the resource
  // tables' to free, and their handles are only forgotten.
  for (CQxTexture* picture : g_draw.avatars) FreeTextureFile(picture);
  // Clearing avatarsLoaded along with the pointers lets the next LoadAvatarTextures load the
  // pictures again and keeps freed handles from being handed out.
  g_draw = GuiDrawState{};
}
GAME_RESET_HOOK(GuiDraw, resetGuiDraw);

// The amount is not clamped: a value a little over 1 goes past b, which the overshoot of
// GuiElasticMorph relies on.
float lerp(float a, float b, float t) { return a + (b - a) * t; }

bool drawingSkipped() {
  return (GameGxView.flags & QXGX_FLAG_SKIP_QUADS) != 0 || !QxGxStarted();
}

// Tests the top byte of each colour, the alpha; a null pose counts as invisible.
bool anyVisible(const GuiVertex* pose, int32_t count) {
  if (!pose) return false;
  for (int32_t i = 0; i < count; ++i)
    if (pose[i].colour >> 24) return true;
  return false;
}

BitmapFont* fontOf(bool second) { return second ? gFrame.ThinFont : gFrame.NormalFont; }

// A count of -1 measures up to the terminator. Without a font the width is 0, so WrapText then
// finds that every piece fits a box of non-negative width.
float measure(BitmapFont* font, const char* text, int32_t count, float scale) {
  if (!font || !text) return 0.0f;
  FontText t{0, 0, scale, 0, 0, -1, count, text};
  return font->MeasureText(t);
}

// The strip's vertices go to the quad batch's screen drawing: the HUD's coordinates are already the
// batch's square space, so the shapes lie over the scene with the batch's texts and quads, in the
// order they are drawn, whatever view the world left current.
void drawStrip(float x, float y, float uOffset, float vOffset, float anchorX, float anchorY, float tPos, int32_t w,
               const GuiVertex* a, const GuiVertex* b, int32_t count, const CQxTexture* texture, uint32_t tint,
               uint32_t flags, float scaleX, float scaleY) {
  // A negative u in pose b marks the first vertex of a new strip. Each mark costs two extra
  // vertices: eight vertices with a mark at index 4 need ten, written as 0 1 2 3 3 4 4 5 6 7.
  int32_t breaks = 0;
  for (int32_t k = 0; k < count; ++k) breaks += b[k].u < 0.0f;
  const int32_t n = count + 2 * breaks;
  auto* vertices = static_cast<QuadVertex*>(QxGxDataCacheAlloc(sizeof(QuadVertex) * static_cast<size_t>(n)));
  if (!vertices) return;
  int32_t out = 0;
  auto put = [&](const QuadVertex& v) {
    if (out < n) vertices[out++] = v;
  };
  QuadVertex previous{};
  bool havePrevious = false;
  for (int32_t k = 0; k < count; ++k) {
    // Without a pose a, both ends of the blend are the same vertex, so the morph amount has no
    // effect on the position.
    const GuiVertex& va = a ? a[k] : b[k];
    const GuiVertex& vb = b[k];
    const bool stripStart = va.u < 0.0f || vb.u < 0.0f;
    // The start mark is an offset taken off the real u; adding it back before blending keeps the
    // mark from shifting the texture. Each pose is restored on its own, as one may carry the mark
    // and the other not.
    const float ua = va.u < 0.0f ? va.u + GUI_STRIP_START_OFFSET : va.u;
    const float ub = vb.u < 0.0f ? vb.u + GUI_STRIP_START_OFFSET : vb.u;
    QuadVertex v{};
    v.x = HudToNdcX(scaleX * (x + lerp(va.x, vb.x, tPos)), anchorX);
    v.y = HudToNdcY(scaleY * (y + lerp(va.y, vb.y, tPos)), anchorY);
    // The texture is laid over the whole screen instead of the shape: -1 to 1 in device space
    // becomes 0 to 1, so x = 0 samples the middle. The u and v offsets are not used here.
    if (flags & GUI_ELEM_SCREEN_UV) {
      v.u = v.x * 0.5f + 0.5f;
      v.v = v.y * 0.5f + 0.5f;
    } else {
      v.u = (uOffset + lerp(ua, ub, tPos)) / GUI_SHEET_TEXELS;
      v.v = (vOffset + lerp(va.v, vb.v, tPos)) / GUI_SHEET_TEXELS;
    }
    // Colours blend by w, the plain morph amount in 256ths, while positions use tPos, so an
    // elastic overshoot moves vertices but never pushes a colour channel past its end value.
    v.colour = a ? LerpColour(va.colour, vb.colour, w) : vb.colour;
    // A tint of 0 means no tint; multiplying by it would turn the colour fully transparent black.
    if (tint) v.colour = ModulateColour(v.colour, tint);
    // Strips are joined by degenerate triangles: the last vertex before and the first of the new
    // strip are each written twice (a strip at the very start repeats its own first vertex).
    if (stripStart && vb.u < 0.0f) put(havePrevious ? previous : v);
    put(v);
    if (stripStart && vb.u < 0.0f) put(v);
    previous = v;
    havePrevious = true;
  }
  DrawScreenStrip(vertices, out, const_cast<CQxTexture*>(texture),
                  (flags & GUI_ELEM_ALT_BLEND) ? QUAD_FLAG_ADDITIVE : 0);
}

// A label's two vertices are a text box, not geometry. Vertex 0 holds the top left corner, the
// alignment in u and the text scale in v; vertex 1 holds the right and bottom edges and the line
// spacing in u. The text colour comes from vertex 0.
void drawLabel(float x, float y, float anchorX, float anchorY, float tPos, int32_t w, const GuiVertex* a,
               const GuiVertex* b, const char* text, uint32_t tint, float scaleX, float scaleY) {
  if (!text) return;
  const GuiVertex& a0 = a ? a[0] : b[0];
  const GuiVertex& a1 = a ? a[1] : b[1];
  const float x0 = lerp(a0.x, b[0].x, tPos), y0 = lerp(a0.y, b[0].y, tPos);
  const float x1 = lerp(a1.x, b[1].x, tPos), y1 = lerp(a1.y, b[1].y, tPos);
  const float left = NdcToScreenX(HudToNdcX(scaleX * (x + x0), anchorX));
  const float top = NdcToScreenY(HudToNdcY(scaleY * (y + y0), anchorY));
  const float right = NdcToScreenX(HudToNdcX(scaleX * (x + x1), anchorX));
  // The clip band is placed without the element's position, so a label scrolled by its offset fades
  // out at a fixed band.
  const float clipTop = NdcToScreenY(HudToNdcY(scaleY * y0, anchorY));
  const float clipBottom = NdcToScreenY(HudToNdcY(scaleY * y1, anchorY));
  const float textScale = HudUnitPixels() * scaleY * lerp(a0.v, b[0].v, tPos);
  const float spacing = lerp(a1.u, b[1].u, tPos);
  // The cast truncates, so two poses with different alignments switch partway through the morph
  // instead of blending.
  const auto alignment = static_cast<int32_t>(lerp(a0.u, b[0].u, tPos));
  uint32_t colour = a ? LerpColour(a0.colour, b[0].colour, w) : b[0].colour;
  if (tint) colour = ModulateColour(colour, tint);
  DrawTextBox(left, top, clipTop, clipBottom, right - left, textScale, spacing, alignment, colour, text);
}

// A copy of a pose turned by the angle (radians), colours and texels kept.
void turn(const GuiVertex* in, GuiVertex* out, int32_t count, float radians) {
  const float c = std::cos(radians), s = std::sin(radians);
  for (int32_t i = 0; i < count; ++i) {
    out[i] = in[i];
    if (radians != 0.0f) {
      out[i].x = c * in[i].x - s * in[i].y;
      out[i].y = c * in[i].y + s * in[i].x;
    }
  }
}

}  // namespace

bool GuiDrawingSkipped() { return drawingSkipped(); }

// ---- shapes -------------------------------------------------------------------------------------------

float GuiElasticMorph(float t) {
  // Reaches 1 at about t = 0.42, then makes two small bounces above it, the second starting where
  // 0.7 is taken off r. The part over 1 is cut to 4 percent: t = 0.5 gives 1.2, then 1.008, and
  // the peak is 1.014. At t = 1, r is 2.4, q is 1.7 and the result is 1, so the shape settles on
  // its pose.
  const float r = 2.4f * t;
  const float q = r > 1.7f ? r - 0.7f : r;
  float e = q > 1.35f ? 2.7f - q : q;
  if (e > 1.0f) e = 1.0f + (e - 1.0f) * 0.04f;
  return e;
}

void DrawGuiShape(float x, float y, float uOffset, float vOffset, float anchorX, float anchorY, float t,
                  const GuiVertex* poseA, const GuiVertex* poseB, int32_t count, const void* label, uint32_t tint,
                  uint32_t flags, float scaleX, float scaleY) {
  if (count <= 0 || !poseB) return;
  // At exactly 1 pose A no longer counts, so it is dropped and B is drawn unblended; at exactly 0
  // A alone decides whether there is anything to see. In between, no visibility test is made, as
  // one pose may be fading into the other.
  if (!poseA || t == 1.0f) {
    if (!anyVisible(poseB, count)) return;
    poseA = nullptr;
  } else if (t == 0.0f) {
    if (!anyVisible(poseA, count)) return;
  }
  if (count == 2) {
    const float tPos = (flags & GUI_ELEM_ELASTIC) ? GuiElasticMorph(t) : t;
    drawLabel(x, y, anchorX, anchorY, tPos, static_cast<int32_t>(t * 256.0f), poseA, poseB,
              static_cast<const char*>(label), tint, scaleX, scaleY);
    return;
  }
  if (drawingSkipped()) return;
  const int32_t w = static_cast<int32_t>(t * 256.0f);
  const float tPos = (flags & GUI_ELEM_ELASTIC) ? GuiElasticMorph(t) : t;
  drawStrip(x, y, uOffset, vOffset, anchorX, anchorY, tPos, w, poseA, poseB, count,
            static_cast<const CQxTexture*>(label), tint, flags, scaleX, scaleY);
}

void DrawGuiShapeRotated(float x, float y, float uOffset, float vOffset, float anchorX, float anchorY, float t,
                         const GuiVertex* poseA, const GuiVertex* poseB, int32_t count, const void* label,
                         uint32_t tint, uint32_t flags, float angle) {
  // Turns copies of the poses about the pose's own origin, before the element's position is added,
  // so the caller's poses stay as they were. Only x and y change, which keeps the strip marks in
  // u. For a label just the box corners turn: DrawTextBox takes no angle, so the letters stay
  // upright.
  if (count <= 0 || !poseB) return;
  const auto n = static_cast<size_t>(count);
  auto* copyA = poseA ? static_cast<GuiVertex*>(qxcrt::malloc(n * sizeof(GuiVertex))) : nullptr;
  auto* copyB = static_cast<GuiVertex*>(qxcrt::malloc(n * sizeof(GuiVertex)));
  // Either allocation may fail alone, so both pointers are released before giving up and the shape
  // is not drawn.
  if ((poseA && !copyA) || !copyB) {
    qxcrt::free(copyA);
    qxcrt::free(copyB);
    return;
  }
  const float radians = angle * kDegreesToRadians;
  if (copyA) turn(poseA, copyA, count, radians);
  turn(poseB, copyB, count, radians);
  DrawGuiShape(x, y, uOffset, vOffset, anchorX, anchorY, t, copyA, copyB, count, label, tint, flags, 1.0f, 1.0f);
  qxcrt::free(copyA);
  qxcrt::free(copyB);
}

void DrawGuiShapeHighlight(float x, float y, float anchorX, float anchorY, float t, const GuiVertex* poseA,
                           const GuiVertex* poseB, int32_t count) {
  // Labels are left out, since their two vertices do not form a strip.
  if (count <= 2 || !poseB || drawingSkipped()) return;
  const auto n = static_cast<size_t>(count);
  auto* flatA = poseA ? static_cast<GuiVertex*>(qxcrt::malloc(n * sizeof(GuiVertex))) : nullptr;
  auto* flatB = static_cast<GuiVertex*>(qxcrt::malloc(n * sizeof(GuiVertex)));
  if ((poseA && !flatA) || !flatB) {
    qxcrt::free(flatA);
    qxcrt::free(flatB);
    return;
  }
  // Only the colour is replaced. Texture coordinates must be copied too, although no texture is
  // drawn, because drawStrip finds the strip breaks in u.
  for (size_t i = 0; i < n; ++i) {
    if (flatA) {
      flatA[i] = poseA[i];
      flatA[i].colour = GUI_HIGHLIGHT_COLOUR;
    }
    flatB[i] = poseB[i];
    flatB[i].colour = GUI_HIGHLIGHT_COLOUR;
  }
  drawStrip(x, y, 0, 0, anchorX, anchorY, t, static_cast<int32_t>(t * 256.0f), flatA, flatB, count, nullptr, 0, 0,
            1.0f, 1.0f);
  qxcrt::free(flatA);
  qxcrt::free(flatB);
}

void GuiShape::Draw(float x, float y, float uOffset, float vOffset, float anchorX, float anchorY, float t,
                    const void* label, uint32_t tint, uint32_t elementFlags, bool pressed, float scaleX,
                    float scaleY) const {
  // A pressed shape morphs from shown to pressed, any other from hidden to shown, so t means press
  // depth in the first case and visibility in the second. A shape without a pressed pose keeps to
  // the hidden and shown pair.
  const GuiVertex* a = pressed && pressedPose ? shownPose : hiddenPose;
  const GuiVertex* b = pressed && pressedPose ? pressedPose : shownPose;
  DrawGuiShape(x, y, uOffset, vOffset, anchorX, anchorY, t, a, b, count, label, tint, elementFlags, scaleX, scaleY);
}

void GuiShape::DrawRotated(float x, float y, float uOffset, float vOffset, float anchorX, float anchorY, float t,
                           const void* label, uint32_t tint, uint32_t elementFlags, bool pressed, float angle) const {
  const GuiVertex* a = pressed && pressedPose ? shownPose : hiddenPose;
  const GuiVertex* b = pressed && pressedPose ? pressedPose : shownPose;
  DrawGuiShapeRotated(x, y, uOffset, vOffset, anchorX, anchorY, t, a, b, count, label, tint, elementFlags, angle);
}

// ---- texts ----------------------------------------------------------------------------------------

int32_t WrapText(const char* text, bool wrap, BitmapFont* font, float width, float scale, int32_t* lengths,
                 const char** starts) {
  if (!text) text = "";
  int32_t n = 0;
  // Returns true only while there is room for another line after this one. The callers stop on
  // false, so a text with too many lines is cut at GUI_TEXT_LINES_MAX.
  auto emit = [&](const char* start, int32_t length) {
    if (n >= GUI_TEXT_LINES_MAX) return false;
    starts[n] = start;
    lengths[n] = length;
    ++n;
    return n < GUI_TEXT_LINES_MAX;
  };
  auto lineEnd = [](char c) { return c == '\n' || c == '\r'; };
  // A "\r\n" or "\n\r" pair is one line end.
  auto skipLineEnd = [](const char* p) { return p + ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r') ? 2 : 1); };
  if (!wrap) {
    const char* start = text;
    for (const char* p = text;;) {
      if (*p == 0) {
        // The last unwrapped line gets length -1, meaning up to the terminator. "a\nb" yields
        // lengths 1 and -1, and a text ending in a line break yields a last empty line.
        emit(start, -1);
        return n;
      }
      if (lineEnd(*p)) {
        if (!emit(start, static_cast<int32_t>(p - start))) return n;
        p = skipLineEnd(p);
        start = p;
      } else {
        ++p;
      }
    }
  }
  const char* start = text;
  // The latest blank at which the line still fitted, or null while not even the first word has.
  // With a width that holds "aa bb" but not "aa bb cc", it stands after "bb" when the terminator
  // is measured too wide, so the lines are "aa bb" and "cc".
  const char* fitted = nullptr;
  for (const char* p = text;;) {
    const char c = *p;
    // A run of blanks is one break: it is measured at its first blank only.
    if ((c != ' ' && !lineEnd(c) && c != 0) || (c == ' ' && p > start && p[-1] == ' ')) {
      ++p;
      continue;
    }
    const bool fits = measure(font, start, static_cast<int32_t>(p - start), scale) <= width;
    if (fits) fitted = p;
    if (fits && c == ' ') {
      ++p;
      continue;
    }
    // The line ends here, or at the last place that still fitted.
    const char* end = fits ? p : (fitted ? fitted : p);
    if (!emit(start, static_cast<int32_t>(end - start))) return n;
    if (*end == 0) return n;
    const char* q = end;
    int32_t lineEnds = 0;
    // Blanks around the break are dropped, so the next line starts on a word. The line ends are
    // counted because the first one merely ends the current line and each further one is an empty
    // line: "a\n\nb" gives three lines.
    while (*q == ' ' || lineEnd(*q)) {
      if (lineEnd(*q)) {
        ++lineEnds;
        q = skipLineEnd(q);
      } else {
        ++q;
      }
    }
    for (int32_t i = 1; i < lineEnds; ++i)
      if (!emit(q, 0)) return n;
    // Trailing blanks that did not fit must not open an empty line. After a real line end the loop
    // goes on, and the empty last line is emitted.
    if (*q == 0 && lineEnds == 0) return n;
    start = p = q;
    // A break found in the previous line lies before the new start and would give a negative
    // length.
    fitted = nullptr;
  }
}

void DrawTextBox(float x, float y, float clipTop, float clipBottom, float width, float scale, float lineSpacing,
                 int32_t alignment, uint32_t colour, const char* text) {
  // The box's arguments carry switches. Alignment is 0 left, 1 centre, 2 right, and adding 3 wraps
  // the text, so 4 is wrapped and centred. Negative spacing picks the thin font. A fully
  // transparent colour or a null text draws nothing.
  if ((colour >> 24) == 0 || !text) return;
  bool wrap = false;
  if (alignment >= 3) {
    wrap = true;
    alignment -= 3;
  }
  const bool second = lineSpacing < 0.0f;
  if (second) lineSpacing = -lineSpacing;
  // A negative width means the box reaches left from x: x = 100 with width -40 becomes x = 60 with
  // width 40.
  if (width < 0.0f) {
    width = -width;
    x -= width;
  }
  // The band's ends may come in either order; the fade below needs the smaller one as the top.
  if (clipBottom < clipTop) {
    const float swap = clipTop;
    clipTop = clipBottom;
    clipBottom = swap;
  }
  BitmapFont* font = fontOf(second);
  if (std::strncmp(text, "<g>", 3) == 0) {
    text += 3;
    const float iconSize = kGemIconSize * scale;
    const float gap = kGemIconGap * scale;
    const float total = measure(font, text, -1, scale) + iconSize + gap;
    // The icon, the gap and the text are measured as one block. In a box 200 wide with a block of
    // 100, alignment 1 puts the icon 50 in from the left, and alignment 2 puts it 100 in.
    const float iconX = x + (width - total) * static_cast<float>(alignment) * 0.5f;
    DrawQuad(iconX, y, iconSize, iconSize, 0, colour, gGuiBindings.uiSheet, 0, kGemU, kGemV, kGemUvSize, kGemUvSize,
             0.0f, 1.0f);
    x = iconX + iconSize + gap;
    width = total;
  }
  int32_t* lengths = g_draw.lineLengths;
  const char** starts = g_draw.lineStarts;
  const int32_t lines = WrapText(text, wrap, font, width, scale, lengths, starts);
  // One line is aligned by the font itself; the clip band and the line tags are handled below, for
  // texts of several lines.
  if (lines == 1 && font) {
    font->DrawTextAligned(x, y, width, scale, alignment, colour, 0, -1, lengths[0], starts[0]);
    FlushQuads();
    return;
  }
  const float h = scale * (lineSpacing != 0.0f ? lineSpacing : 1.0f) * GUI_LINE_PIXELS;
  const float half = h * 0.5f;
  for (int32_t i = 0; i < lines && font; ++i) {
    const float lineY = y + h * static_cast<float>(i);
    uint32_t alpha = colour >> 24;
    if (lineSpacing != 0.0f) {
      if (lineY < clipTop - half || lineY >= clipBottom + half) continue;
      float beyond = 0.0f;
      if (lineY < clipTop) beyond = clipTop - lineY;
      if (lineY > clipBottom) beyond = lineY - clipBottom;
      if (beyond > 0.0f)
        alpha = static_cast<uint32_t>(static_cast<float>(alpha) * (256.0f - 256.0f * beyond / half) / 256.0f);
    }
    const char* line = starts[i];
    int32_t length = lengths[i];
    bool icons[4] = {};
    bool name = false;
    // Strips a tag from the front of the line if it is there. The length check keeps a tag from
    // matching past the end of a short line; -1 needs no check, as the comparison stops at the
    // terminator.
    auto take = [&](const char* tag) {
      const auto tagLength = static_cast<int32_t>(std::strlen(tag));
      if ((length >= 0 && length < tagLength) || std::strncmp(line, tag, static_cast<size_t>(tagLength)) != 0)
        return false;
      line += tagLength;
      if (length >= 0) length -= tagLength;
      return true;
    };
    // Tags are tried once each in table order and the name tag last, so a line must carry them in
    // that order to have them all removed.
    for (int k = 0; k < 4; ++k) icons[k] = take(GUI_TAG_ICON_TEXT[k]);
    name = take("<name>");
    for (int k = 0; k < 4; ++k) {
      if (!icons[k]) continue;
      LoadAvatarTextures();
      const float size = kAvatarSize * scale;
      // The avatar stands left of the box, not of the aligned text, so pictures of several lines
      // form a column. White keeps its own colours, and the line's alpha makes it fade with the
      // text.
      DrawQuad(x - size - kAvatarGap * scale, lineY, size, size, 0, (alpha << 24) | 0x00FFFFFFu, g_draw.avatars[k], 0,
               0, 0, 1, 1, 0.0f, 1.0f);
    }
    // A name line is drawn in black, with just the alpha of the colour kept, and without the small
    // raise that other lines get.
    const uint32_t lineColour = name ? (alpha << 24) : ((colour & 0x00FFFFFFu) | alpha << 24);
    const float drawY = name ? lineY : lineY - kLineRaise * scale;
    const float lineWidth = measure(font, line, length, scale);
    const float lineX = x + static_cast<float>(alignment) * (width - lineWidth) * 0.5f;
    FontText t{lineX, drawY, scale, lineColour, 0, -1, length, line};
    font->DrawText(t);
  }
  FlushQuads();
}

float MeasureTextFill(int32_t widthShape, int32_t scaleShape, float anchorX, const char* text, int32_t length) {
  if (!text || widthShape < 0 || widthShape >= GUI_SHAPE_COUNT || scaleShape < 0 || scaleShape >= GUI_SHAPE_COUNT)
    return 0.0f;
  BitmapFont* font = fontOf(false);
  if (!font) return 0.0f;
  const size_t total = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  // Only the last line counts: the start moves past each line end found, so "ab\ncd" measures
  // "cd".
  size_t from = 0;
  for (size_t i = 0; i < total; ++i)
    if (text[i] == '\n' || text[i] == '\r') from = i + 1;
  // Vertex 0's v is the text scale, as drawLabel reads it. Both shapes must have a shown pose,
  // since neither is checked for null.
  const float scale = GuiShapes[scaleShape].shownPose[0].v;
  float sum = 0.0f;
  for (size_t i = from; i < total; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A multi-byte sequence counts as one '#'.
      while (i + 1 < total && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
      sum += font->CharAdvance('#', 0, scale);
    } else if (c == ' ') {
      sum += 2.0f * font->CharAdvance(FONT_FIRST_CHAR + 1, 0, scale);
    } else {
      sum += font->CharAdvance(c > '}' ? '#' : c, 0, scale);
    }
  }
  const GuiVertex* box = GuiShapes[widthShape].shownPose;
  const float left = NdcToScreenX(HudToNdcX(box[0].x, anchorX));
  const float right = NdcToScreenX(HudToNdcX(box[1].x, anchorX));
  const float span = std::fabs(right - left);
  return span > 0.0f ? 0.54f * sum / span : 0.0f;
}

void FormatCost(float value, char* out, size_t size) {
  // Prices of GEM_PRICE_UNIT or more are in gems, rounded up, with the tag that DrawTextBox turns
  // into an icon. Smaller ones are rounded down: 12345 gives "12k", 9989999 gives "9989k" and
  // 9990000 gives "9m".
  if (!out || size == 0) return;
  if (value >= GEM_PRICE_UNIT)
    std::snprintf(out, size, "<g>%1.0f", std::ceil(value / GEM_PRICE_UNIT));
  else if (value < 10000.0f)
    std::snprintf(out, size, "%1.0f", std::floor(value));
  else if (value < 9990000.0f)
    std::snprintf(out, size, "%1.0fk", std::floor(value / 1000.0f));
  else
    std::snprintf(out, size, "%1.0fm", std::floor(value / 1000000.0f));
}

// ---- frames and colours ---------------------------------------------------------------------------

void DrawNineSlice(float x, float y, float width, float height, float u, float v, float du, float dv, float border,
                   float borderFraction, uint32_t colour, CQxTexture* texture) {
  // Corners keep their size while the middle stretches: width 100 with border 10 gives columns of
  // 10, 80 and 10. Width and height must be at least twice the border, or the middle becomes
  // negative. The border's share of the texture is set separately by borderFraction.
  const float t = du * borderFraction, m = dv * borderFraction;
  const float xs[3] = {x, x + border, x + width - border};
  const float ws[3] = {border, width - 2.0f * border, border};
  const float ys[3] = {y, y + border, y + height - border};
  const float hs[3] = {border, height - 2.0f * border, border};
  const float us[3] = {u, u + t, u + du - t};
  const float uw[3] = {t, du - 2.0f * t, t};
  const float vs[3] = {v, v + m, v + dv - m};
  const float vh[3] = {m, dv - 2.0f * m, m};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      DrawQuad(xs[col], ys[row], ws[col], hs[row], 0, colour, texture, 0, us[col], vs[row], uw[col], vh[row], 0.0f,
               1.0f);
}

uint32_t ModulateColour(uint32_t a, uint32_t b) {
  // Each channel is multiplied and divided by 256, not 255, so full white is not quite neutral:
  // 255 by 255 gives 254, and 255 by 128 gives 127.
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= ((((a >> shift) & 0xFFu) * ((b >> shift) & 0xFFu)) >> 8) << shift;
  return out;
}

uint32_t ScaleAlpha(uint32_t colour, float factor) {
  // The factor must lie between 0 and 1. A larger one can wrap in the byte mask: alpha 200 doubled
  // is 400, which is kept as 144.
  const auto alpha = static_cast<uint32_t>(static_cast<float>(colour >> 24) * factor);
  return (colour & 0x00FFFFFFu) | (alpha & 0xFFu) << 24;
}

void ReanchorHudPoint(const GuiPoint& point, float anchorX, float anchorY, GuiPoint* out, float targetX,
                      float targetY) {
  if (!out) return;
  // Goes through device space, which does not depend on an anchor, so the point stays at the same
  // place on screen. The output may be the input point itself, as x is written before y is read
  // but y does not depend on it.
  out->x = NdcToHudX(HudToNdcX(point.x, anchorX), targetX);
  out->y = NdcToHudY(HudToNdcY(point.y, anchorY), targetY);
}

// ---- bounds and hits -----------------------------------------------------------------------------

GuiBounds GetPoseBounds(float x, float y, float anchorX, float anchorY, const GuiVertex* pose, int32_t count) {
  // Starts inside out so the first vertex sets both ends. A null or empty pose leaves it that way,
  // and no point can then hit it.
  GuiBounds b{GUI_NO_HIT, GUI_NO_HIT, -GUI_NO_HIT, -GUI_NO_HIT};
  for (int32_t i = 0; pose && i < count; ++i) {
    b.minX = std::fmin(b.minX, pose[i].x);
    b.maxX = std::fmax(b.maxX, pose[i].x);
    b.minY = std::fmin(b.minY, pose[i].y);
    b.maxY = std::fmax(b.maxY, pose[i].y);
  }
  // An anchor of 1 mirrors the axis, so the range is negated and its ends swapped: 10 to 50
  // becomes -50 to -10. The position is added afterwards, unmirrored.
  if (anchorX == 1.0f) {
    const float minX = -b.maxX;
    b.maxX = -b.minX;
    b.minX = minX;
  }
  if (anchorY == 1.0f) {
    const float minY = -b.maxY;
    b.maxY = -b.minY;
    b.minY = minY;
  }
  b.minX += x;
  b.maxX += x;
  b.minY += y;
  b.maxY += y;
  // A flat pose would hold no point in the half-open test of HitTestPose, so it gets a little
  // height.
  if (b.maxY == b.minY) {
    b.minY -= 0.1f;
    b.maxY += 0.1f;
  }
  return b;
}

float HitTestPose(float x, float y, float anchorX, float anchorY, const GuiVertex* pose, int32_t count,
                  const GuiPoint& point) {
  // A hit returns the box's area, so overlapping hits can be compared by size. The lower edges
  // count as inside and the upper ones do not, so two touching boxes never both claim their common
  // edge.
  if (!pose || count <= 0) return GUI_NO_HIT;
  const GuiBounds b = GetPoseBounds(x, y, anchorX, anchorY, pose, count);
  if (b.minX <= point.x && point.x < b.maxX && b.minY <= point.y && point.y < b.maxY)
    return (b.maxY - b.minY) * (b.maxX - b.minX);
  return GUI_NO_HIT;
}

float DistanceBelowPoseTop(float x, float y, float anchorX, float anchorY, const GuiVertex* pose, int32_t count,
                           const GuiPoint& point) {
  const GuiBounds b = GetPoseBounds(x, y, anchorX, anchorY, pose, count);
  return NdcToScreenY(HudToNdcY(point.y, anchorY)) - NdcToScreenY(HudToNdcY(b.minY, anchorY));
}

float GuiShape::HitTest(float x, float y, float anchorX, float anchorY, float visibility, float activeAt,
                        const GuiPoint& point, bool force) const {
  if (!force && !(flags & GUI_SHAPE_TOUCHABLE)) return GUI_NO_HIT;
  // Below GUI_ACTIVE_ANYWHERE, activeAt is the visibility at which the shape takes touches, with a
  // tolerance of about 0.316: for activeAt 1, visibility must be at least about 0.684. Force lifts
  // the touchable flag but not this test.
  if (activeAt < GUI_ACTIVE_ANYWHERE) {
    const float d = visibility - activeAt;
    if (d * d > 0.1f) return GUI_NO_HIT;
  }
  return HitTestPose(x, y, anchorX, anchorY, visibility < 0.5f ? hiddenPose : shownPose, count, point);
}

namespace {
GuiPoint positionOf(const GuiElement& e) {
  // The offsets are pointers read at each call, so hits and bounds follow an element that is being
  // scrolled or moved.
  return {e.x + (e.xOffset ? *e.xOffset : 0.0f), e.y + (e.yOffset ? *e.yOffset : 0.0f)};
}
const GuiShape* shapeOf(const GuiElement& e) {
  return e.shape >= 0 && e.shape < GUI_SHAPE_COUNT ? &GuiShapes[e.shape] : nullptr;
}
}  // namespace

float GuiElement::HitTest(float visibility, const GuiPoint& point, bool force) const {
  if (!force && IsGuiElementSkipped(*this)) return GUI_NO_HIT;
  // While the screen is dimmed, elements outside modal groups take no hits, and force does not
  // change that.
  if (GuiDimAmount > GUI_DIM_THRESHOLD && !IsModalGroup(group)) return GUI_NO_HIT;
  const GuiShape* s = shapeOf(*this);
  if (!s) return GUI_NO_HIT;
  const GuiPoint at = positionOf(*this);
  // A close button still coming in is tested at its final place, whatever its visibility, and
  // without the touchable check.
  if (IsCloseComingIn(*this)) return HitTestPose(at.x, at.y, anchorX, anchorY, s->shownPose, s->count, point);
  return s->HitTest(at.x, at.y, anchorX, anchorY, visibility, activeAt, point, force);
}

GuiBounds GuiElement::GetBounds(float t) const {
  const GuiShape* s = shapeOf(*this);
  if (!s) return GuiBounds{};
  const GuiPoint at = positionOf(*this);
  // Switches poses at one half, as GuiShape::HitTest does, so bounds and hits agree on where the
  // element is.
  return GetPoseBounds(at.x, at.y, anchorX, anchorY, t < 0.5f ? s->hiddenPose : s->shownPose, s->count);
}

float GuiElement::DistanceBelowTop(float t, const GuiPoint& point) const {
  const GuiShape* s = shapeOf(*this);
  if (!s) return 0.0f;
  const GuiPoint at = positionOf(*this);
  return DistanceBelowPoseTop(at.x, at.y, anchorX, anchorY, t < 0.5f ? s->hiddenPose : s->shownPose, s->count,
                              point);
}

// ---- pictures ----------------------------------------------------------------------------------

void LoadAvatarTextures() {
  if (g_draw.avatarsLoaded) return;
  // Set before loading, so a picture that fails to load is not tried again on every drawn line;
  // the game reset clears it.
  g_draw.avatarsLoaded = true;
  for (int32_t i = 0; i < kAvatarCount; ++i)
    if (const char* file = GetAvatarSpriteFile(i)) g_draw.avatars[i] = LoadTextureFile(file);
}

CQxTexture* GetAvatarTexture(int32_t index) {
  // Does not load anything: the result is null until LoadAvatarTextures has run, as well as for an
  // index out of range.
  return index >= 0 && index < kAvatarCount ? g_draw.avatars[index] : nullptr;
}

void DrawIconButton(float x, float visibleTop, float top, float bottom, float width, float scale, float lineSpacing,
                    int32_t alignment, uint32_t colour, const char* text) {
  SeamNote("DrawIconButton", x, visibleTop, top, bottom, width, scale, lineSpacing, colour);
  // The text starts at top but is clipped at visibleTop, so a scrolled text can begin above the
  // visible band.
  if (text && *text) DrawTextBox(x, top, visibleTop, bottom, width, scale, lineSpacing, alignment, colour, text);
}

void DrawSplashOverlay() { SeamNote("DrawSplashOverlay"); }

void DrawPulsingMarkers(float frameSeconds) {
  SeamNote("DrawPulsingMarkers", frameSeconds);
  DrawScreenHints();
}
