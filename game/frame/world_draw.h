// World-space drawing and colour helpers: markers, lines, rings, sprites, billboards and triangle
// strips put into the 3-D world over the rendered frame (debug views, selection rings, god-power
// feedback, effect sprites); the colour arithmetic of tints and fades; a texture composed from
// tinted layers; and the table of effect shapes that the effect sequencer creates, moves and draws.
//
// Colours are 0xAABBGGRR; 4-float colours are (r, g, b, a) in 0..1. Screen-space pieces (sprites,
// lines) go through the quad batch at the camera's projection; world-space pieces (rings, strips,
// billboards) are handed to the graphics module as immediate strips with their data in its
// per-frame memory (a scratch buffer of this module while the graphics module has not started).
//
// State: the ring texture (made on the first DrawWorldRing and kept for the run) and the effect
// shape table; the reset hook frees both.
// Application thread only, inside the frame's drawing.
#pragma once
#include <cstdint>

class CQxMaterial;
class CQxTexture;
struct VfxShaderBinding;

// Blend modes of the world-space strips.
constexpr int32_t WORLD_BLEND_NONE = 0;
constexpr int32_t WORLD_BLEND_ALPHA = 1;
constexpr int32_t WORLD_BLEND_ADDITIVE = 2;

// ---- drawing ----
// A size x size screen quad centred on the projected point; flags are the quad batch's.
void DrawWorldSprite(const float* point, float size, CQxTexture* texture, uint32_t colour, int32_t flags);
// A screen quad along the projected segment, halfWidth pixels to each side; always blended,
// additively with bit 0 of flags. A segment that projects shorter than 0.1 pixel is drawn as a
// quad one pixel high.
void DrawWorldLine(const float* from, const float* to, float halfWidth, CQxTexture* texture, uint32_t colour,
                   int32_t flags);
// A flat ring on the ground, 2 x halfSize across and 0.2 above the point, in white at the alpha
// (0..255), drawn with the depth test off. The first call makes the shared ring texture, whose
// outer edge reaches extraOuterRadius texels past 110.
void DrawWorldRing(const float* point, float halfSize, float ignored, int32_t alpha, int32_t extraOuterRadius);
// `count` vertices (3 position floats, 2 texture floats and one colour each) drawn in reverse order
// as one strip, with the depth test off; nothing for a count of 0 or less.
void DrawWorldTriangles(const float* positions, const float* uvs, const uint32_t* colours, int32_t count,
                        int32_t blendMode, CQxTexture* texture);
// The quad centre +- right x halfWidth +- up x halfHeight with the texture rectangle (u, v) to
// (u + du, v + dv). A material, when given, is the one drawn with; a second texture goes to stage 1.
void DrawBillboard(const float* centre, const float* right, const float* up, float halfWidth, float halfHeight,
                   uint32_t colour, int32_t blendMode, CQxTexture* texture, float u, float v, float du, float dv,
                   CQxMaterial* material, CQxTexture* secondTexture);
// A billboard facing the camera at the point moved `distance` toward the eye.
void DrawSpriteTowardCamera(const float* point, float halfWidth, float halfHeight, float distance, uint32_t colour,
                            int32_t blendMode, CQxTexture* texture, float u, float v, float du, float dv,
                            CQxMaterial* material, CQxTexture* secondTexture);

// ---- colours ----
// Each channel (a x (256 - w) + b x w) >> 8, w in 0..256.
uint32_t LerpColour(uint32_t a, uint32_t b, int32_t w);
// Each component's whole part of x 255, components held to 0..1.
uint32_t PackColour(const float* colour);
// Each channel, alpha too: a pixel of 128 gives the tint, below it darkens toward 0, above it
// brightens toward 255.
uint32_t TintColour(uint32_t tint, uint32_t pixel);
// A new width x height texture: each pixel starts at the base colour, then each layer's pixel,
// tinted, covers it by its alpha (below 4 leaves it, 252 or more replaces it). Null for a size or
// layer list that gives nothing to compose.
CQxTexture* CompositeTextureLayers(int32_t width, int32_t height, int32_t layerCount, const uint32_t* const* layers,
                                   const uint32_t* tints, uint32_t base);

// ---- effect shapes ----
constexpr int EFFECT_SHAPE_SLOTS = 512;
// Room for an effect block's ribbon parameters (25 words and three pointers, RibbonParams).
constexpr int EFFECT_SHAPE_DATA_BYTES = 128;

struct EffectShape {
  float position[4];
  uint8_t data[EFFECT_SHAPE_DATA_BYTES];  // the effect script block that made it
  float fadeA, fadeB;                     // 1 at creation
  uint32_t colour;                        // 0xFFFFFFFF at creation
  float elapsed;                          // seconds; the sequencer adds its steps
  const VfxShaderBinding* binding;        // what it is drawn with
};

// A slot for a new shape (the highest free slot in use before, else the next unused one), or -1
// when all 512 hold shapes. A shape that cannot be allocated leaves its slot empty.
int32_t AddEffectShape(const float* position, const void* data);
// Every operation on slot -1, a slot outside the table or an empty slot does nothing (and answers
// -1 where it answers).
void SetEffectShapePosition(int32_t slot, const float* position);
void SetEffectShapeData(int32_t slot, const void* data);
// With smooth set each fade moves 2% and the colour 6/256 of the way to the new value per call;
// otherwise all three are set. 0, or -1 for a slot that holds no shape.
int32_t SetEffectShapeFade(int32_t slot, float fadeA, float fadeB, uint32_t colour, int32_t smooth);
void SetEffectShapeBinding(int32_t slot, const VfxShaderBinding* binding);
void FreeEffectShape(int32_t slot);
// The shape in the slot, null when none; and the number of slots used so far (for the sequencer's
// drawing).
EffectShape* GetEffectShape(int32_t slot);
int32_t GetEffectShapeSlotsUsed();
