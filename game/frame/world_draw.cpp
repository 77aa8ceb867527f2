/*
 * Draws markers, lines, rings, strips and billboards into the rendered world, does packed-colour
 * arithmetic, and keeps a table of effect shapes addressed by slot number. Screen pieces are
 * projected first and go to the quad batch. World pieces are built in one memory block, then blend
 * and texture state is set, and last the block is submitted as a triangle strip. The effect
 * shapes, the cached ring texture and the scratch block share one static state, which the reset
 * hook empties. A slot number holds its shape until FreeEffectShape or a reset.
 */
#include "frame/world_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/texture_files.h"
#include "frame/game_reset.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "frame/svc_graphics.h"
#include "graphics/material.h"
#include "graphics/texture.h"
#include "gx/gx.h"
#include "qxcrt/qxcrt.h"

namespace {

constexpr int32_t kRingSide = 256;
constexpr int32_t kRingInner2 = 93 * 93;     // the ring ramps up from radius 93 ...
constexpr int32_t kRingFull2 = 12101;        // ... to about 110
// This is 12100 - 8649, the span of squared radii in the inner ramp, so alpha reaches exactly 255
// at 12100. Change it together with the two radii above.
constexpr int32_t kRingRamp = 3451;
constexpr int32_t kRingOuterBase = 110;
constexpr int32_t kRingFadeStart2 = 12100;
constexpr uint32_t kRingTexelColour = 0xFEFEFE;
constexpr float kRingLift = 0.2f;
constexpr float kShortLine = 0.1f;  // pixels
constexpr int32_t kFormatThreeFloats = 0x1806;
constexpr int32_t kFormatTwoFloats = 0x1006;
constexpr int32_t kFormatFourBytes = 0x2001;
constexpr int32_t kFormatIndices = 0x803;
constexpr int32_t kModelSpace = 1;
// The keep and take factors must add up to 1, or a smoothed fade would settle on a value other
// than its target.
constexpr float kSmoothKeep = 0.98f;
constexpr float kSmoothTake = 0.02f;
constexpr int32_t kSmoothColourWeight = 250;

struct WorldDrawState {
  CQxTexture* ring;
  EffectShape* shapes[EFFECT_SHAPE_SLOTS];
  // One past the highest slot ever filled since the last reset. Freeing a shape leaves it alone,
  // so slots below it may be null, while those at or above it have never been filled.
  int32_t slotsUsed;
  // Where strips are written while the graphics module has no per-frame memory.
  uint8_t* scratch;
  size_t scratchBytes;
};
constinit WorldDrawState g_draw{};

// The shapes are freed before the state is zeroed, because the table holds the pointers needed to
// free them. Clearing the ring pointer also lets the next DrawWorldRing build its texture with a
// different outer radius.
void releaseAll() {
  delete g_draw.ring;
  for (int32_t i = 0; i < g_draw.slotsUsed; ++i) qxcrt::free(g_draw.shapes[i]);
  qxcrt::free(g_draw.scratch);
  g_draw = WorldDrawState{};
}
GAME_RESET_HOOK(WorldDraw, releaseAll);

// Memory for one strip's data that lives until the graphics module draws it.
void* stripMemory(size_t bytes) {
  // Once the graphics state exists the scratch block is bypassed. Until then every strip shares
  // that one block, so building a second strip overwrites the first.
  if (QxGxStatePtr) return QxGxDataCacheAlloc(bytes);
  if (bytes > g_draw.scratchBytes) {
    void* grown = qxcrt::realloc(g_draw.scratch, bytes);
    // A failed growth leaves the old block and its recorded size in place, so smaller strips can
    // still be built.
    if (!grown) return nullptr;
    g_draw.scratch = static_cast<uint8_t*>(grown);
    g_draw.scratchBytes = bytes;
  }
  return g_draw.scratch;
}

struct StripVertex {
  float x, y, z;
};
struct StripUv {
  float u, v;
};

// The data of a strip of `count` vertices laid out in one block: positions, texture coordinates,
// colours, normals, indices.
struct Strip {
  StripVertex* positions;
  StripUv* uvs;
  uint32_t* colours;
  StripVertex* normals;
  uint16_t* indices;
};

// Carves one allocation into five arrays, in the order positions, normals, texture coordinates,
// colours, indices. The 4-byte types come first and the 16-bit indices last, so each array is
// aligned without padding. A vertex takes 38 bytes, so a quad takes 152. Only the indices are
// filled here, as 0, 1, 2 and so on; the caller writes the rest, and on false must not touch the
// strip.
bool makeStrip(int32_t count, Strip& s) {
  const size_t n = static_cast<size_t>(count);
  const size_t bytes = n * (sizeof(StripVertex) * 2 + sizeof(StripUv) + sizeof(uint32_t) + sizeof(uint16_t));
  auto* block = static_cast<uint8_t*>(stripMemory(bytes));
  if (!block) return false;
  s.positions = reinterpret_cast<StripVertex*>(block);
  s.normals = s.positions + n;
  s.uvs = reinterpret_cast<StripUv*>(s.normals + n);
  s.colours = reinterpret_cast<uint32_t*>(s.uvs + n);
  s.indices = reinterpret_cast<uint16_t*>(s.colours + n);
  for (size_t i = 0; i < n; ++i) s.indices[i] = static_cast<uint16_t>(i);
  return true;
}

// Callers choose blend and textures before this call. Without a material, ApplyRenderState runs
// just ahead of the draw; with one, QxGxSetMaterial takes its place. Normals travel as a plain
// pointer rather than a stream, which is why four streams are enough for five arrays.
void drawStrip(const Strip& s, int32_t count, bool withNormals, CQxMaterial* material) {
  CQxGxStream* streams = TakeDrawStreams(4);
  CQxGxStream& positions = streams[0];
  CQxGxStream& uvs = streams[1];
  CQxGxStream& colours = streams[2];
  CQxGxStream& indices = streams[3];
  QxGxStreamInit(&positions, kFormatThreeFloats, s.positions, count, sizeof(StripVertex));
  QxGxStreamInit(&uvs, kFormatTwoFloats, s.uvs, count, sizeof(StripUv));
  QxGxStreamInit(&colours, kFormatFourBytes, s.colours, count, sizeof(uint32_t));
  colours.streamFlags = QX_STREAM_OWNS_DATA;
  QxGxStreamInit(&indices, kFormatIndices, s.indices, count, 0);
  if (material)
    QxGxSetMaterial(material);
  else
    ApplyRenderState();
  QxGxSetVertStreamObject(kModelSpace, &positions);
  QxGxSetUVStreamObject(&uvs, 0);
  QxGxSetColStreamObject(&colours, count);
  QxGxSetNormStream(withNormals ? s.normals : nullptr, withNormals ? count : 0);
  QxGxDrawPrimsObject(QX_GX_TRIANGLE_STRIP, &indices, count);
}

void setBlend(int32_t blendMode) { SetBlendMode(blendMode != WORLD_BLEND_NONE, blendMode == WORLD_BLEND_ADDITIVE); }

void upNormals(Strip& s, int32_t count) {
  for (int32_t i = 0; i < count; ++i) s.normals[i] = StripVertex{0.0f, 0.0f, 1.0f};
}

CQxTexture* ringTexture(int32_t extraOuterRadius) {
  // The radius argument counts only while no texture is cached; later calls get the first ring
  // whatever they pass.
  if (g_draw.ring) return g_draw.ring;
  const size_t texels = static_cast<size_t>(kRingSide) * kRingSide;
  auto* pixels = static_cast<uint32_t*>(qxcrt::malloc(texels * sizeof(uint32_t)));
  if (!pixels) return nullptr;
  const int64_t outer = kRingOuterBase + static_cast<int64_t>(extraOuterRadius);
  const int64_t outer2 = outer * outer;
  for (int32_t y = 0; y < kRingSide; ++y)
    for (int32_t x = 0; x < kRingSide; ++x) {
      // Distances are measured from texel (128, 128) and compared as squares, which avoids a
      // square root per texel. An outer radius above 128 is cut off by the texture's sides.
      const int64_t dx = x - kRingSide / 2, dy = y - kRingSide / 2;
      const int64_t d2 = dx * dx + dy * dy;
      int64_t alpha;
      if (d2 > outer2 || d2 < kRingInner2)
        alpha = 0;
      else if (d2 == kRingInner2)
        alpha = 255;
      else if (d2 < kRingFull2)
        alpha = (d2 - kRingInner2) * 255 / kRingRamp;
      else
        // An outer edge at or inside the full ring leaves nothing to fade over.
        alpha = outer2 > kRingFadeStart2 ? (outer2 - d2) * 255 / (outer2 - kRingFadeStart2) : 0;
      // On the outer fade, an extra radius of 10 gives outer2 = 14400, so a texel at d2 = 13250
      // gets 1150 * 255 / 2300 = 127.
      pixels[y * kRingSide + x] = static_cast<uint32_t>(std::clamp<int64_t>(alpha, 0, 255)) << 24 | kRingTexelColour;
    }
  g_draw.ring = CreateTextureFromPixels(kRingSide, kRingSide, pixels, 0, 0);
  qxcrt::free(pixels);
  return g_draw.ring;
}

// The bounds are tested before the table is read, so -1 and slots not yet used are rejected
// without touching memory. The null test then rejects slots whose shape was freed or could not be
// allocated.
bool validSlot(int32_t slot) { return slot >= 0 && slot < g_draw.slotsUsed && g_draw.shapes[slot]; }

uint32_t channel(uint32_t colour, int shift) { return (colour >> shift) & 0xFFu; }

}  // namespace

// ---- drawing ----

void DrawWorldSprite(const float* point, float size, CQxTexture* texture, uint32_t colour, int32_t flags) {
  float screen[2];
  WorldToScreen(screen, point[0], point[1], point[2]);
  // The batch takes a top-left corner, so half the size is subtracted: a 32-pixel sprite projected
  // to (100, 50) starts at (84, 34).
  DrawQuad(screen[0] - size * 0.5f, screen[1] - size * 0.5f, size, size, 0, colour, texture, flags, 0, 0, 1, 1, 0, 1);
}

void DrawWorldLine(const float* from, const float* to, float halfWidth, CQxTexture* texture, uint32_t colour,
                   int32_t flags) {
  float a[2], b[2];
  WorldToScreen(a, from[0], from[1], from[2]);
  WorldToScreen(b, to[0], to[1], to[2]);
  const float dx = b[0] - a[0], dy = b[1] - a[1];
  const float length = std::sqrt(dx * dx + dy * dy);
  float ox = 0.0f, oy = 0.5f;  // a point: half a pixel above and below, one pixel high
  // The threshold also keeps the division below away from zero. Shorter segments ignore halfWidth
  // and use the offset set above.
  if (length >= kShortLine) {
    // The offset is the segment's direction turned by 90 degrees and scaled to halfWidth. From (0,
    // 0) to (10, 0) with halfWidth 2 it is (0, 2), giving corners at y = -2 and y = 2 on both
    // ends.
    ox = -dy / length * halfWidth;
    oy = dx / length * halfWidth;
  }
  const float corners[8] = {a[0] - ox, a[1] - oy, b[0] - ox, b[1] - oy, a[0] + ox, a[1] + oy, b[0] + ox, b[1] + oy};
  DrawQuadCorners(corners, colour, texture, flags & QUAD_FLAG_ADDITIVE, 0, 1);
}

void DrawWorldRing(const float* point, float halfSize, float, int32_t alpha, int32_t extraOuterRadius) {
  CQxTexture* texture = ringTexture(extraOuterRadius);
  Strip s;
  // Leaving here happens before any render state is changed, so a failed allocation needs nothing
  // restored.
  if (!makeStrip(4, s)) return;
  // The order zigzags across the quad, so that the strip's triangles 0-1-2 and 1-2-3 share a
  // diagonal and cover it fully.
  static constexpr float kCorner[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  const uint32_t colour = static_cast<uint32_t>(alpha) << 24 | 0xFFFFFFu;
  for (int i = 0; i < 4; ++i) {
    s.positions[i] = StripVertex{point[0] + kCorner[i][0] * halfSize, point[1] + kCorner[i][1] * halfSize,
                                 point[2] + kRingLift};
    s.uvs[i] = StripUv{kCorner[i][0] < 0 ? 0.0f : 1.0f, kCorner[i][1] < 0 ? 0.0f : 1.0f};
    s.colours[i] = colour;
  }
  upNormals(s, 4);
  SetDepthTest(0);
  setBlend(WORLD_BLEND_ALPHA);
  SetTexture(texture, 0);
  drawStrip(s, 4, true, nullptr);
  // The depth test is set back on unconditionally, not to its earlier value, so a caller that had
  // it off must turn it off again.
  SetDepthTest(1);
}

void DrawWorldTriangles(const float* positions, const float* uvs, const uint32_t* colours, int32_t count,
                        int32_t blendMode, CQxTexture* texture) {
  // A strip's indices are 16 bits wide.
  if (count <= 0 || count > 0x10000) return;
  Strip s;
  if (!makeStrip(count, s)) return;
  for (int32_t i = 0; i < count; ++i) {
    // With 4 vertices the first one written comes from vertex 3, which is floats 9 to 11 of the
    // positions and 6 to 7 of the texture coordinates.
    const int32_t from = count - 1 - i;
    s.positions[i] = StripVertex{positions[from * 3], positions[from * 3 + 1], positions[from * 3 + 2]};
    s.uvs[i] = StripUv{uvs[from * 2], uvs[from * 2 + 1]};
    s.colours[i] = colours[from];
  }
  upNormals(s, count);
  SetDepthTest(0);
  setBlend(blendMode);
  SetTexture(texture, 0);
  drawStrip(s, count, true, nullptr);
  SetDepthTest(1);
}

void DrawBillboard(const float* centre, const float* right, const float* up, float halfWidth, float halfHeight,
                   uint32_t colour, int32_t blendMode, CQxTexture* texture, float u, float v, float du, float dv,
                   CQxMaterial* material, CQxTexture* secondTexture) {
  Strip s;
  if (!makeStrip(4, s)) return;
  static constexpr float kCorner[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    const float kx = kCorner[i][0] * halfWidth, ky = kCorner[i][1] * halfHeight;
    // The axes are used as given, so they must be unit length for the half sizes to be world
    // distances. With right (1, 0, 0), up (0, 0, 1) and halves 2 and 3, the corners lie at x +-2
    // and z +-3 from the centre.
    s.positions[i] = StripVertex{centre[0] + right[0] * kx + up[0] * ky, centre[1] + right[1] * kx + up[1] * ky,
                                 centre[2] + right[2] * kx + up[2] * ky};
    s.uvs[i] = StripUv{kCorner[i][0] < 0 ? u : u + du, kCorner[i][1] < 0 ? v : v + dv};
    s.colours[i] = colour;
  }
  setBlend(blendMode);
  SetTexture(texture, 0);
  if (secondTexture) SetTexture(secondTexture, 1);
  // No normals are submitted, so the strip's normal array stays unwritten. The depth test is left
  // as the caller set it, unlike in the ring and triangle draws.
  drawStrip(s, 4, false, material);
}

void DrawSpriteTowardCamera(const float* point, float halfWidth, float halfHeight, float distance, uint32_t colour,
                            int32_t blendMode, CQxTexture* texture, float u, float v, float du, float dv,
                            CQxMaterial* material, CQxTexture* secondTexture) {
  const CameraView& c = gCameraView;
  float toEye[3] = {c.eye[0] - point[0], c.eye[1] - point[1], c.eye[2] - point[2]};
  const float length = std::sqrt(toEye[0] * toEye[0] + toEye[1] * toEye[1] + toEye[2] * toEye[2]);
  // A point at the eye has no direction to move along.
  const float k = length > 0.0f ? distance / length : 0.0f;
  // The factor k is a fraction of the way to the eye: distance 2 for a point 10 away gives 0.2. It
  // is not limited, so a distance beyond the eye passes it and a negative one moves the point
  // away.
  const float moved[3] = {point[0] + toEye[0] * k, point[1] + toEye[1] * k, point[2] + toEye[2] * k};
  DrawBillboard(moved, c.right, c.up, halfWidth, halfHeight, colour, blendMode, texture, u, v, du, dv, material,
                secondTexture);
}

// ---- colours ----

uint32_t LerpColour(uint32_t a, uint32_t b, int32_t w) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // Dividing by 256 rather than 255 makes both ends exact: w = 0 returns a and w = 256 returns
    // b. Results round down, so 0 and 255 at w = 128 give 127.
    const int32_t mixed = (static_cast<int32_t>(channel(a, shift)) * (256 - w) + static_cast<int32_t>(channel(b, shift)) * w) >> 8;
    out |= (static_cast<uint32_t>(mixed) & 0xFFu) << shift;
  }
  return out;
}

uint32_t PackColour(const float* colour) {
  uint32_t out = 0;
  // Running from alpha down to red leaves red in the lowest byte: (1, 0.5, 0, 1) becomes
  // 0xFF007FFF.
  for (int i = 3; i >= 0; --i) {
    // Out of range (or not a number) would spill into the next channel.
    const float x = std::isnan(colour[i]) ? 0.0f : std::clamp(colour[i], 0.0f, 1.0f);
    out = out * 256 + static_cast<uint32_t>(x * 255.0f);
  }
  return out;
}

uint32_t TintColour(uint32_t tint, uint32_t pixel) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t t = channel(tint, shift), p = channel(pixel, shift);
    // Both halves meet at the tint when p is 128. With t = 200, p = 64 gives 100 and p = 192 gives
    // 200 + (55 * 64 >> 7) = 227.
    const uint32_t c = p <= 128 ? (t * p) >> 7 : t + (((255 - t) * (p - 128)) >> 7);
    out |= (c & 0xFFu) << shift;
  }
  return out;
}

// Each non-null layer must hold width * height pixels, since all are read with the same index.
// Later layers cover earlier ones, and zero layers yield a plain texture of the base colour. The
// caller owns the result, as no pointer to it is kept here.
CQxTexture* CompositeTextureLayers(int32_t width, int32_t height, int32_t layerCount, const uint32_t* const* layers,
                                   const uint32_t* tints, uint32_t base) {
  if (width <= 0 || height <= 0 || layerCount < 0 || (layerCount > 0 && (!layers || !tints))) return nullptr;
  if (width > 0xFFFF / 4 || height > 0xFFFF) return nullptr;  // a row's pitch and the height are 16-bit
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  auto* pixels = static_cast<uint32_t*>(qxcrt::malloc(count * sizeof(uint32_t)));
  if (!pixels) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    uint32_t d = base;
    for (int32_t j = 0; j < layerCount; ++j) {
      if (!layers[j]) continue;
      const uint32_t e = TintColour(tints[j], layers[j][i]);
      const uint32_t f = e >> 24;
      if (f >= 252) {
        d = e;
      } else if (f >= 4) {
        // Alpha adds up and stops at 255, while the colours blend by f / 256. A half-covering
        // pixel (f = 128) over alpha 100 gives alpha 228.
        uint32_t mixed = std::min(f + (d >> 24), 255u) << 24;
        for (int shift = 0; shift < 24; shift += 8)
          mixed |= ((channel(d, shift) * (256 - f) + channel(e, shift) * f) >> 8) << shift;
        d = mixed;
      }
    }
    pixels[i] = d;
  }
  // Made from the buffer as it stands: the pixel-buffer helper turns the rows over for the fonts'
  // bottom-up sources, which would leave a composed texture upside down.
  auto* texture = new CQxTexture();
  texture->CopyFromBuffer(width, height, CQxBitmap::ABGR_8888, width * 4, nullptr, pixels);
  qxcrt::free(pixels);
  if (!texture->image.GetTexels()) {
    delete texture;
    return nullptr;
  }
  texture->Upload();
  return texture;
}

// ---- effect shapes ----

int32_t AddEffectShape(const float* position, const void* data) {
  int32_t slot = -1;
  // The scan runs downward and stops at the first hole: with slots 0 to 4 used and 1 and 3 empty,
  // it picks 3.
  for (int32_t i = g_draw.slotsUsed - 1; i >= 0 && slot < 0; --i)
    if (!g_draw.shapes[i]) slot = i;
  if (slot < 0) {
    if (g_draw.slotsUsed >= EFFECT_SHAPE_SLOTS) return -1;
    slot = g_draw.slotsUsed++;
  }
  auto* shape = static_cast<EffectShape*>(qxcrt::malloc(sizeof(EffectShape)));
  g_draw.shapes[slot] = shape;
  // The slot number is still returned, but its null entry makes the other slot functions ignore
  // it, and a later call may hand the same slot out again.
  if (!shape) return slot;
  std::memcpy(shape->position, position, sizeof shape->position);
  std::memcpy(shape->data, data, sizeof shape->data);
  shape->fadeA = shape->fadeB = 1.0f;
  shape->colour = 0xFFFFFFFFu;
  shape->elapsed = 0.0f;
  shape->binding = nullptr;
  return slot;
}

void SetEffectShapePosition(int32_t slot, const float* position) {
  if (validSlot(slot)) std::memcpy(g_draw.shapes[slot]->position, position, sizeof(EffectShape::position));
}

void SetEffectShapeData(int32_t slot, const void* data) {
  if (validSlot(slot)) std::memcpy(g_draw.shapes[slot]->data, data, EFFECT_SHAPE_DATA_BYTES);
}

int32_t SetEffectShapeFade(int32_t slot, float fadeA, float fadeB, uint32_t colour, int32_t smooth) {
  if (!validSlot(slot)) return -1;
  EffectShape& s = *g_draw.shapes[slot];
  if (smooth) {
    s.fadeA = s.fadeA * kSmoothKeep + fadeA * kSmoothTake;
    s.fadeB = s.fadeB * kSmoothKeep + fadeB * kSmoothTake;
    // The new colour goes first and the held one second, because the weight of 250 belongs to the
    // held one. A channel going from 100 toward 200 becomes (200 * 6 + 100 * 250) >> 8 = 102.
    s.colour = LerpColour(colour, s.colour, kSmoothColourWeight);
  } else {
    s.fadeA = fadeA;
    s.fadeB = fadeB;
    s.colour = colour;
  }
  return 0;
}

void SetEffectShapeBinding(int32_t slot, const VfxShaderBinding* binding) {
  // Only the pointer is stored, so the binding must outlive the shape or be replaced first.
  if (validSlot(slot)) g_draw.shapes[slot]->binding = binding;
}

void FreeEffectShape(int32_t slot) {
  if (!validSlot(slot)) return;
  qxcrt::free(g_draw.shapes[slot]);
  // The null marks the slot for reuse and makes a repeated free harmless until then. After reuse
  // the old number refers to the new shape, so holders must drop it.
  g_draw.shapes[slot] = nullptr;
}

EffectShape* GetEffectShape(int32_t slot) { return validSlot(slot) ? g_draw.shapes[slot] : nullptr; }
// This is a loop bound, not a count of live shapes; a loop over it must expect null from
// GetEffectShape.
int32_t GetEffectShapeSlotsUsed() { return g_draw.slotsUsed; }
