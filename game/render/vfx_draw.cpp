/*
 * Builds and submits the geometry of camera-facing ribbons and works out the sprites for flares
 * and glints. A ribbon lives as raw parameter bytes in an effect shape entry: CreateRibbon and
 * SetRibbonParams write them, and DrawRibbon copies them out, fits the grid to the room in the
 * data cache, writes rows from bottom to top and hands the arrays to the graphics streams.
 * DrawVfxRibbon steps the ribbon's clock first, so a caller that uses DrawRibbon directly has to
 * move the clock itself. Flares keep their flicker state in the FlareParams passed in, which
 * drawing may change.
 */
#include "render/vfx_draw.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frame/game_clock.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "frame/svc_graphics.h"
#include "render/landscape_heights.h"
#include "frame/world_draw.h"
#include "gx/gx.h"
#include "gx/gx_stream.h"
#include "qxcrt/qxcrt.h"

// The parameters go into and out of a plain byte array by memcpy, so a larger RibbonParams would
// write past the array's end in CreateRibbon and SetRibbonParams.
static_assert(sizeof(RibbonParams) <= EFFECT_SHAPE_DATA_BYTES, "a ribbon's parameters fit its shape entry");

namespace {

// DrawRibbon divides by steps - 1, so a single step would divide by zero.
constexpr int32_t kMinSteps = 2;
constexpr int32_t kMaxVertices = 65535;
constexpr float kGlintThreshold = 0.25f;
// The factor 4/3 makes up for the threshold: a segment aimed straight at the camera has h = 1, and
// (1 - 0.25) * 26.67 gives a sprite size of 20.
constexpr float kGlintSize = 20.0f * 1.3333334f;
// One part in 800 of the screen width: a flare of size 10 on a screen 1600 wide is drawn 20 wide.
constexpr float kFlareScreenScale = 0.00125f;
// Development marker colours: border rows, border columns; in mode 2 by the vertex alpha's top bit.
constexpr uint32_t kMarkerRow = 0xFF00FFFFu;
constexpr uint32_t kMarkerColumn = 0xFFFF00FFu;
constexpr uint32_t kMarkerOpaque = 0xFF00FF00u;
constexpr uint32_t kMarkerClear = 0xFF0000FFu;

struct RibbonVertex {
  float x, y, z;
};
struct RibbonUv {
  float u, v;
};

struct VfxDrawState {
  RibbonBuildView last;
};
constinit VfxDrawState g_vfx{};

void resetVfxDraw() { g_vfx = VfxDrawState{}; }
GAME_RESET_HOOK(VfxDraw, resetVfxDraw);

// Copies the bytes instead of casting the pointer, so the alignment and type of the byte array do
// not matter.
RibbonParams paramsOf(const EffectShape& shape) {
  RibbonParams p;
  std::memcpy(&p, shape.data, sizeof p);
  return p;
}

uint32_t channel(uint32_t c, int shift) { return (c >> shift) & 0xFFu; }

uint32_t rotl7(uint32_t v) { return (v << 7) | (v >> 25); }

// The byte of the edge-alpha word, scaled by the adjustment alpha and the row alpha.
uint32_t edgeAlpha(uint32_t edge, int byte, uint32_t adj, uint32_t alpha) {
  // Both shifts divide by 256, not 255, so full values lose a little: 255 * 255 >> 8 is 254, and
  // 254 * 255 >> 8 is 253.
  return ((channel(edge, byte * 8) * adj >> 8) * alpha) >> 8;
}

// Bytes the cache must hold for a ribbon of that many rows and columns.
size_t ribbonBytes(int32_t rows, int32_t columns) {
  const size_t vertices = static_cast<size_t>(rows) * static_cast<size_t>(columns);
  // DrawRibbon repeats this formula for indexCount, so the two have to change together or the
  // index writes outgrow the block. With 4 rows and 4 columns it gives 34 indices, and the block
  // is 16 * 24 + 34 * 2 + 16 = 468 bytes.
  const size_t indices = columns > 2 ? static_cast<size_t>((rows + 1) * (columns - 1) * 2 + 4) : 0;
  return vertices * (sizeof(RibbonVertex) + sizeof(RibbonUv) + sizeof(uint32_t)) + indices * sizeof(uint16_t) + 16;
}

void* cacheMemory(size_t bytes) { return QxGxStarted() ? QxGxDataCacheAlloc(bytes) : nullptr; }

// The script's alpha key stores 0 for N, 1 for B and 2 for A; a mode other than 0 and 1 takes the
// last branch.
void setBlendFromMode(int32_t mode) {
  if (mode == 0)
    SetBlendMode(0, 0);
  else if (mode == 1)
    SetBlendMode(1, 0);
  else
    SetBlendMode(1, 1);
}

}  // namespace

// ---- the ribbon table ----

int32_t CreateRibbon(const float* position, const RibbonParams& params) {
  // Zeroed first, so that the bytes behind the parameters have a defined value when the whole
  // array is handed to the table.
  uint8_t data[EFFECT_SHAPE_DATA_BYTES] = {};
  std::memcpy(data, &params, sizeof params);
  const int32_t slot = AddEffectShape(position, data);
  // An index whose entry cannot be fetched is reported as -1, so the caller gets either a usable
  // index or the same failure value as for a full table.
  if (slot >= 0 && !GetEffectShape(slot)) return -1;
  return slot;
}

void MoveRibbon(int32_t index, const float* position) { SetEffectShapePosition(index, position); }

void SetRibbonParams(int32_t index, const RibbonParams& params) {
  uint8_t data[EFFECT_SHAPE_DATA_BYTES] = {};
  std::memcpy(data, &params, sizeof params);
  SetEffectShapeData(index, data);
}

void AdjustRibbon(int32_t index, float widthScale, float heightScale, uint32_t colour, int32_t smooth) {
  SetEffectShapeFade(index, widthScale, heightScale, colour, smooth);
}

void SetRibbonShader(int32_t index, const VfxShaderBinding* binding) { SetEffectShapeBinding(index, binding); }

void FreeRibbon(int32_t index) { FreeEffectShape(index); }

void AdvanceRibbonClock(int32_t index, float dt) {
  if (EffectShape* shape = GetEffectShape(index)) shape->elapsed += dt;
}

// ---- ribbons ----

float RibbonRandomOf(const void* record) {
  // Hashes the low 32 bits of the record's address down to 16 bits. The same table entry thus
  // gives the same number in each frame, which keeps a ribbon's random factors steady without
  // storing them. Dividing by 65536 keeps the result below 1; low address bits of 0 give 0xC977 /
  // 65536, about 0.787.
  const auto identity = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record));
  const uint32_t h = (rotl7(identity) * 0x2D79u - 0x3689u) & 0xFFFFu;
  return static_cast<float>(h) / 65536.0f;
}

void DrawVfxRibbon(int32_t index, float dt, const float* slots, int32_t slotCount) {
  EffectShape* shape = GetEffectShape(index);
  if (!shape) return;
  shape->elapsed += dt;
  DrawRibbon(*shape, slots, slotCount);
}

void DrawRibbon(EffectShape& ribbon, const float* slots, int32_t slotCount) {
  RibbonBuildView view{};
  const float* base = ribbon.position;
  // The test uses the base point's x and y, not its height. The view is still recorded, with
  // counts of 0, so that it does not show the ribbon drawn before.
  if (!IsNearFocus(base[0], base[1])) {
    view.skipped = true;
    g_vfx.last = view;
    return;
  }
  const RibbonParams p = paramsOf(ribbon);
  const float W = p.width * ribbon.fadeA;
  const float H = p.height * ribbon.fadeB;
  const uint32_t adjust = ribbon.colour;
  const uint32_t adj = adjust >> 24;
  uint32_t tint = p.tint;
  const bool gradientTint = IsColourGradientReference(tint);
  // Plain colours have the top bit clear and are multiplied channel by channel with the adjustment
  // colour. Words with the top bit set, gradient references among them, are left as they are,
  // since mixing their bits would turn a reference into a different one.
  if (static_cast<int32_t>(tint) >= 0) {
    uint32_t mixed = 0;
    for (int shift = 0; shift < 24; shift += 8) mixed |= ((channel(tint, shift) * channel(adjust, shift)) >> 8) << shift;
    tint = mixed;
  }

  const int32_t columns = 2 + (p.borderLeft != 0 ? 1 : 0) + (p.borderRight != 0 ? 1 : 0);
  // A border row is counted and written on one condition: one counted and left unwritten (a
  // height of 0, a border below 0) drew the cache's stale vertices as stray triangles.
  const bool extraBottom = p.borderBottom > 0 && H > 0, extraTop = p.borderTop > 0 && H > 0;
  const int32_t extraRows = (extraBottom ? 1 : 0) + (extraTop ? 1 : 0);
  // Fewer than two rows have no height to divide; more than the cache holds would write past it,
  // and more vertices than 16-bit indices reach would draw the wrong ones.
  int32_t n = p.steps < kMinSteps ? kMinSteps : (p.steps > kMaxVertices ? kMaxVertices : p.steps);
  const size_t room = QxGxStarted() ? QxGxDataCacheRoom() : 0;
  const auto tooMany = [&](int32_t steps) {
    return ribbonBytes(steps + extraRows, columns) > room || (steps + extraRows) * columns > kMaxVertices;
  };
  // The first guess divides the room by the cost of a lone row, which is more than a further row
  // costs, so it errs low. With 14400 bytes free, 4 columns and 2 border rows, 200 steps become
  // 14400 / 144 - 2 - 2 = 96. Falling back to n - 1 makes n shrink on each pass, so the loop ends.
  // With the graphics not started the room is 0 and n drops to 2.
  while (n > kMinSteps && tooMany(n)) {
    const int32_t fit = static_cast<int32_t>(room / ribbonBytes(1, columns)) - extraRows - 2;
    n = fit < n - 1 ? (fit > kMinSteps ? fit : kMinSteps) : n - 1;
  }
  const int32_t rows = n + extraRows;
  const float segment = 1.0f / static_cast<float>(n - 1);
  // A border is a fraction of the height, held to one segment so that its row cannot pass the next
  // main row. With 3 steps a segment is 0.5, so a border of 0.7 on a height of 4 becomes 2 units.
  const float borderBottom = (p.borderBottom < segment ? p.borderBottom : segment) * H;
  const float borderTop = (p.borderTop < segment ? p.borderTop : segment) * H;
  const int32_t vertexCount = rows * columns;
  const int32_t indexCount = columns > 2 ? (rows + 1) * (columns - 1) * 2 + 4 : 0;

  // Orientation: upright, turned about z to face the camera.
  const float centre[3] = {base[0], base[1], base[2] + H * 0.5f};
  float d[3] = {centre[0] - gCameraView.eye[0], centre[1] - gCameraView.eye[1], centre[2] - gCameraView.eye[2]};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // With the camera exactly at the centre d stays zero and the ribbon has no width. z is left
  // undivided because it is not used again.
  if (length > 0) {
    d[0] /= length;
    d[1] /= length;
  }
  // Half the width, at right angles to the view direction in the ground plane. The length above
  // includes z, so the ribbon narrows when seen steeply: 4 units wide and seen at 60 degrees from
  // the horizontal, it gets 2 * 0.5 = 1 unit to each side.
  const float side[2] = {W * 0.5f * d[1], -W * 0.5f * d[0]};

  // Per-ribbon randomness from the record's identity.
  const float r = p.instanceRandomness * RibbonRandomOf(&ribbon);
  // The factors are centred on 1: r = 0 gives 0.9 and 0.8, r = 0.5 gives 1 for both, and r = 1
  // gives 1.1 and 1.2.
  const float fa = 0.9f + 0.2f * r;
  const float fs = 0.8f + 0.4f * r;
  float A[3], S[3], P[3];
  for (int i = 0; i < 3; ++i) {
    A[i] = p.amplitude[i] * fa;
    S[i] = p.speed[i] * fs;
    P[i] = p.spread[i] * fs;
  }
  const float time = ribbon.elapsed;
  const float scroll = p.texScroll * time * (0.7f + 0.6f * r);

  view.rows = rows;
  view.columns = columns;
  view.vertexCount = vertexCount;
  view.indexCount = indexCount;
  view.amplitudeFactor = fa;
  view.speedFactor = fs;
  view.borderTop = borderTop;
  view.borderBottom = borderBottom;
  // Recorded before the memory is requested, so the counts can be read even when there is no block
  // and nothing is drawn.
  g_vfx.last = view;

  auto* block = static_cast<uint8_t*>(cacheMemory(ribbonBytes(rows, columns)));
  if (!block) return;
  // One block holds four arrays in a row. The 4-byte types come first and the 16-bit indices last,
  // so no padding is needed between them.
  auto* positions = reinterpret_cast<RibbonVertex*>(block);
  auto* uvs = reinterpret_cast<RibbonUv*>(positions + vertexCount);
  auto* colours = reinterpret_cast<uint32_t*>(uvs + vertexCount);
  auto* indices = reinterpret_cast<uint16_t*>(colours + vertexCount);

  int32_t written = 0;
  // One row of vertices at height z (x, y spread by s and o), with its edge rule: main rows 0 and
  // n - 1 take the bottom and top bytes in their inner columns, other rows adj x alpha.
  const auto writeRow = [&](float z, float sx, float sy, float o, int32_t innerByte) {
    const float v = H != 0 ? (z - base[2]) / H : 0.0f;
    const float texV = v + scroll;
    uint32_t colour = gradientTint ? EvalColourGradient(p.tint, v, 0) & 0xFFFFFFu : tint & 0xFFFFFFu;
    uint32_t alpha = 255;
    if (p.alphaGradient >= 0) {
      float a = EvalFloatGradient(p.alphaGradient, v, 0) * 255.0f;
      if (!(a >= 0)) a = 0;  // NaN too
      alpha = static_cast<uint32_t>(std::lround(a > 255 ? 255 : a));
    }
    // The offset o moves both ends the same way and keeps the width: with a half width of 2 and o
    // = 0.25 the ends lie at -1.5 and 2.5.
    const float left[3] = {base[0] - sx * (1 - o), base[1] - sy * (1 - o), z};
    const float right[3] = {base[0] + sx * (1 + o), base[1] + sy * (1 + o), z};
    const uint32_t innerAlpha = innerByte >= 0 ? edgeAlpha(p.edgeAlpha, innerByte, adj, alpha) : (adj * alpha) >> 8;
    const auto put = [&](const float* at, float u, uint32_t a) {
      positions[written] = RibbonVertex{at[0], at[1], at[2]};
      uvs[written] = RibbonUv{u, texV};
      colours[written] = colour | (a & 0xFFu) << 24;
      ++written;
    };
    put(left, 0.0f, edgeAlpha(p.edgeAlpha, 2, adj, alpha));
    if (p.borderLeft != 0) {
      // s is half the width, so the border's fraction is taken of 2 * s. The same fraction serves
      // as u, which keeps the texture even across the columns.
      const float at[3] = {left[0] + sx * 2 * p.borderLeft, left[1] + sy * 2 * p.borderLeft, z};
      put(at, p.borderLeft, innerAlpha);
    }
    if (p.borderRight != 0) {
      const float at[3] = {right[0] - sx * 2 * p.borderRight, right[1] - sy * 2 * p.borderRight, z};
      put(at, 1.0f - p.borderRight, innerAlpha);
    }
    put(right, 1.0f, edgeAlpha(p.edgeAlpha, 3, adj, alpha));
  };

  float rowSide[2] = {side[0], side[1]};
  float rowOffset = 0;
  for (int32_t k = 0; k < n; ++k) {
    const float zk = base[2] + static_cast<float>(k) * H * segment;
    const float v = H != 0 ? (zk - base[2]) / H : 0.0f;
    const float wg = p.widthGradient >= 0 ? EvalFloatGradient(p.widthGradient, v, 0) : 1.0f;
    const float rg = p.wobbleGradient >= 0 ? EvalFloatGradient(p.wobbleGradient, v, 0) : 1.0f;
    const float twoK = 2.0f * static_cast<float>(k);
    // Narrows the row in a wave, and m does not rise above 1: a weighted amplitude of 0.4 lets it
    // swing between 0.6 and 1. The row number enters the phase, so the wave runs along the height.
    const float m = wg * A[0] > 0 ? 1 - (std::sin(time * S[0] + twoK * P[0]) + 1) * 0.5f * wg * A[0] : 1.0f;
    float o = 0;
    if (wg * A[1] > 0) o += std::sin(time * S[1] + twoK * P[1]) * wg * A[1] * rg;
    if (wg * A[2] > 0) o += std::sin(time * S[2] + twoK * P[2]) * wg * A[2] * rg;
    rowSide[0] = side[0] * rg * m;
    rowSide[1] = side[1] * rg * m;
    rowOffset = o;
    // The top border row goes before the last main row and the bottom one after the first, so that
    // rows are stored from low to high. The strips below join neighbouring rows and would fold
    // over otherwise. Both reuse the side and offset of the main row they belong to.
    if (k == n - 1 && extraTop) writeRow(zk - borderTop, rowSide[0], rowSide[1], rowOffset, -1);
    writeRow(zk, rowSide[0], rowSide[1], rowOffset, k == 0 ? 1 : (k == n - 1 ? 0 : -1));
    if (k == 0 && extraBottom) writeRow(zk + borderBottom, rowSide[0], rowSide[1], rowOffset, -1);
  }

  // Each pair of neighbouring columns makes a strip of 2 * rows indices. Repeating the last index
  // and the first of the next strip joins them through triangles without area. With 3 columns and
  // 4 rows that is 8 + 2 + 8 = 18 of 24 indices, which leaves 6 to fill.
  if (columns > 2) {
    int32_t at = 0;
    for (int32_t c = 0; c + 1 < columns; ++c) {
      if (c > 0) {
        indices[at] = indices[at - 1];
        ++at;
        indices[at++] = static_cast<uint16_t>(c);
      }
      for (int32_t row = 0; row < rows; ++row) {
        indices[at++] = static_cast<uint16_t>(row * columns + c);
        indices[at++] = static_cast<uint16_t>(row * columns + c + 1);
      }
    }
    // The rest repeats the last index: degenerate triangles that draw nothing.
    while (at < indexCount) {
      indices[at] = indices[at - 1];
      ++at;
    }
  }

  const uint32_t markers = p.ribbonFlags & RIBBON_FLAG_MARKERS;
  if (markers) {
    for (int32_t i = 0; i < vertexCount; ++i) {
      const int32_t row = i / columns, column = i % columns;
      const bool borderRow = (borderBottom > 0 && row == 1) || (borderTop > 0 && row == rows - 2);
      const bool borderColumn = column != 0 && column != columns - 1;
      if (!borderRow && !borderColumn) continue;
      uint32_t colour = borderRow ? kMarkerRow : kMarkerColumn;
      if (markers == 2) colour = (colours[i] & 0x80000000u) ? kMarkerOpaque : kMarkerClear;
      const float at[3] = {positions[i].x, positions[i].y, positions[i].z};
      DrawWorldSprite(at, RIBBON_MARKER_SIZE, nullptr, colour, 0);
    }
  }

  ApplyVfxShaderBinding(ribbon.binding, slots, slotCount);
  // The positions are already in world space, so a leftover model matrix would move them a second
  // time.
  QxGxSetModelMatrix(QxGeomMatIdentity);
  setBlendFromMode(p.alphaMode);
  SetTexture(p.texture0, 0);
  if (p.texture1) SetTexture(p.texture1, 1);
  CQxGxStream* streams = TakeDrawStreams(4);
  CQxGxStream& ps = streams[0];
  CQxGxStream& us = streams[1];
  CQxGxStream& cs = streams[2];
  CQxGxStream& is = streams[3];
  QxGxStreamInit(&ps, QX_STREAM_THREE_FLOATS, positions, vertexCount, sizeof(RibbonVertex));
  QxGxStreamInit(&us, QX_STREAM_TWO_FLOATS, uvs, vertexCount, sizeof(RibbonUv));
  QxGxStreamInit(&cs, QX_STREAM_FOUR_BYTES, colours, vertexCount, sizeof(uint32_t));
  cs.streamFlags = QX_STREAM_OWNS_DATA;
  ApplyRenderState();
  QxGxSetVertStreamObject(QX_GX_KIND_MODEL, &ps);
  QxGxSetUVStreamObject(&us, 0);
  QxGxSetColStreamObject(&cs, vertexCount);
  QxGxSetNormStream(nullptr, 0);
  // Binding, textures and streams are set by now; the flag leaves out just the draw calls.
  if (QxGx().flags & RIBBON_SKIP_DRAW_FLAG) return;
  if (indexCount) {
    QxGxStreamInit(&is, QX_STREAM_INDICES, indices, indexCount, 0);
    QxGxDrawPrimsObject(QX_GX_TRIANGLE_STRIP, &is, indexCount);
    if (p.ribbonFlags & RIBBON_FLAG_WIRE) QxGxDrawPrimsObject(QX_GX_LINE_STRIP, &is, indexCount);
  } else {
    // With two columns the vertices lie in left and right pairs from bottom to top, which is
    // already strip order.
    QxGxDrawPrimsObject(QX_GX_TRIANGLE_STRIP, nullptr, vertexCount);
    if (p.ribbonFlags & RIBBON_FLAG_WIRE) QxGxDrawPrimsObject(QX_GX_LINE_STRIP, nullptr, vertexCount);
  }
}

RibbonBuildView GetLastRibbonBuild() { return g_vfx.last; }

// ---- flares ----

float StepFlareFlicker(FlareParams& f, float frameTime) {
  if (!(f.flickerSpeed > 0)) return 1.0f;
  // A halfPeriod of 0 marks the start of a new swing. flickerSpeed is the length of a full cycle,
  // so larger values flicker more slowly: 2 gives a swing of 1, which a random share e of 0.25
  // shortens to 0.75.
  if (f.halfPeriod == 0) {
    f.direction = -f.direction;
    f.halfPeriod = f.flickerSpeed * 0.5f;
    if (f.flickerRnd > 0) {
      const float e = f.flickerRnd * static_cast<float>(qxcrt::rand()) / 32767.0f;
      f.halfPeriod *= 1 - e;
    }
    f.elapsed = 0;
  }
  f.elapsed += frameTime;
  float fraction = f.halfPeriod != 0 ? f.elapsed / f.halfPeriod : 1.0f;
  // The swing is held at its end for this call, and the zero makes the next call turn around.
  if (fraction > 1) {
    fraction = 1;
    f.halfPeriod = 0;
  }
  // Rising gives g = fraction, falling gives 1 - fraction. A quarter into a fall from 1 to 0.2, g
  // is 0.75 and the result 0.2 + 0.75 * 0.8 = 0.8.
  float g = (1 - f.direction) * 0.5f + f.direction * fraction;
  return f.flickerMin + g * (f.flickerMax - f.flickerMin);
}

namespace {
// trunc(f x 256), held to 0 .. 65536 so that scripts' factors cannot overflow the alpha arithmetic.
int32_t alphaFactor(float f) {
  const float scaled = f * 256.0f;
  if (!(scaled > 0)) return 0;
  return scaled > 65536.0f ? 65536 : static_cast<int32_t>(scaled);
}
}  // namespace

void DrawVfxFlare(FlareParams& flare, const float* position, const float*, float instanceTime) {
  CQxTexture* texture = flare.texture0 ? flare.texture0 : gFrame.WhiteTexture;
  int32_t a = flare.alpha < 0 ? 0 : (flare.alpha > 255 ? 255 : flare.alpha);
  if (flare.flickerSpeed > 0) a = a * alphaFactor(StepFlareFlicker(flare, GetFrameTime())) >> 8;
  // Position 0 makes the gradient lookup go by time, so the flare fades over its instance time.
  if (flare.alphaGradient >= 0) a = a * alphaFactor(EvalFloatGradient(flare.alphaGradient, 0, instanceTime)) >> 8;
  a = a < 0 ? 0 : (a > 255 ? 255 : a);
  float size;
  // Projects the centre and a point flare.size units along the camera's right axis; their
  // horizontal distance on screen is the size, so it shrinks with distance.
  if (flare.flags & FLARE_FLAG_WORLD_SIZE) {
    float p0[2], p1[2];
    WorldToScreen(p0, position[0], position[1], position[2]);
    WorldToScreen(p1, position[0] + gCameraView.right[0] * flare.size, position[1] + gCameraView.right[1] * flare.size,
                  position[2] + gCameraView.right[2] * flare.size);
    size = std::fabs(p1[0] - p0[0]);
  } else {
    size = gFrame.ScreenWidth * kFlareScreenScale * flare.size;
  }
  const uint32_t colour = static_cast<uint32_t>(a) << 24 | (flare.colour & 0xFFFFFFu);
  DrawWorldSprite(position, size, texture, colour, static_cast<int32_t>(flare.flags & 0xFFFFu));
}

// ---- edge glints ----

void DrawEdgeGlints(const GlintPoint* points, int32_t count, const float* m, CQxTexture* texture, uint32_t colour) {
  if (!points || !m) return;
  const auto carry = [&](const GlintPoint& p, float* out) {
    for (int row = 0; row < 3; ++row)
      out[row] = m[row * 4] * p.x + m[row * 4 + 1] * p.y + m[row * 4 + 2] * p.z + m[row * 4 + 3];
  };
  // A segment is a point with flag bit 0 clear followed by one with it set, and the glint sits on
  // its first point. h is 1 when the segment points straight back at the viewer and 0 when it lies
  // across the view. At h = 0.625 the size is 0.375 * 26.67 = 10 and the alpha 159.
  const float* view = gCameraView.forward;
  for (int32_t i = 0; i + 1 < count; ++i) {
    const GlintPoint& p = points[i];
    const GlintPoint& q = points[i + 1];
    if ((p.flags & 1u) || !(q.flags & 1u)) continue;
    float a[3], b[3];
    carry(p, a);
    carry(q, b);
    float dir[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    ++i;  // q ends this segment; it starts no other
    if (!(length > 0)) continue;
    for (float& c : dir) c /= length;
    const float h = -(dir[0] * view[0] + dir[1] * view[1] + dir[2] * view[2]);
    if (h > kGlintThreshold) {
      const uint32_t alpha = static_cast<uint32_t>(h * 255) & 0xFFu;
      DrawWorldSprite(a, (h - kGlintThreshold) * kGlintSize, texture, alpha << 24 | (colour & 0xFFFFFFu),
                      QUAD_FLAG_ADDITIVE);
    }
  }
}
