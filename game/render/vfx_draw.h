// What effects draw besides particles: ribbons (camera-facing vertical strips of
// several rows, with wobble, per-height gradients, soft borders, edge alpha and shader parameters)
// and flares (screen-aligned sprites with flicker), plus the edge glints of the follower drawing.
//
// Ribbons live in the frame's effect shape table (frame/world_draw.h, 512 entries): the table
// entry holds the base point, the ribbon parameters, the adjustment (width and height scale, a
// colour with alpha), the ribbon's own clock and the binding it is drawn with. Ribbon vertices
// and indices come from the graphics module's per-frame data cache; nothing is allocated per
// ribbon, and a ribbon whose rows would not fit the cache is cut to what fits. Ribbons farther
// than 24 units from the camera focus are skipped before any work.
//
// Application thread only, inside the frame's drawing.
#pragma once
#include <cstdint>

#include "render/vfx_script.h"

struct EffectShape;

constexpr float RIBBON_MARKER_SIZE = 5.0f;
constexpr uint32_t RIBBON_FLAG_MARKERS = 0x3;
constexpr uint32_t RIBBON_FLAG_WIRE = 0x4;
// Rows and columns a ribbon may have beyond its steps: two border rows, two border columns.
constexpr int RIBBON_MAX_COLUMNS = 4;
// The graphics state flag under which ribbons are built but not drawn.
constexpr uint32_t RIBBON_SKIP_DRAW_FLAG = 0x800;

// ---- the ribbon table ----
// The ribbon's index, or -1 when the table is full (scales 1, colour 0xFFFFFFFF, clock 0).
int32_t CreateRibbon(const float* position, const RibbonParams& params);
// Every call on -1 or an index that holds no ribbon does nothing.
void MoveRibbon(int32_t index, const float* position);
void SetRibbonParams(int32_t index, const RibbonParams& params);
// With smooth set the scales move 2% and the colour 6/256 of the way to the new values a call.
void AdjustRibbon(int32_t index, float widthScale, float heightScale, uint32_t colour, int32_t smooth);
void SetRibbonShader(int32_t index, const VfxShaderBinding* binding);
void FreeRibbon(int32_t index);

// The ribbon's clock moves by dt (what drawing does when nothing is drawn).
void AdvanceRibbonClock(int32_t index, float dt);

// ---- drawing ----
// Adds dt to the ribbon's clock and draws it; nothing for -1.
// slots: the drawing block's shader parameter slots (slotCount of them), or null.
void DrawVfxRibbon(int32_t index, float dt, const float* slots, int32_t slotCount);
void DrawRibbon(EffectShape& ribbon, const float* slots, int32_t slotCount);
void DrawVfxFlare(FlareParams& flare, const float* position, const float* slots, float instanceTime);
// Steps the flare's flicker by the frame time; the alpha factor (flickerMin .. flickerMax), 1 when
// the flare does not flicker.
float StepFlareFlicker(FlareParams& flare, float frameTime);
// Points carried by a 3x4 transform (three rows of four); a segment from a point with flag bit 0
// clear to a successor with it set shows a glint where it faces the camera.
struct GlintPoint {
  uint32_t flags;
  float x, y, z;
};
// An effect whose model carries glint points would call it; nothing does, as none of the game's do.
void DrawEdgeGlints(const GlintPoint* points, int32_t count, const float* transform, CQxTexture* texture,
                    uint32_t colour);

// ---- what tests read of the last ribbon built ----
struct RibbonBuildView {
  int32_t rows, columns;
  int32_t vertexCount, indexCount;  // indices 0 when the vertices themselves form the strip
  float amplitudeFactor, speedFactor;
  float borderTop, borderBottom;  // in world units, after the one-segment limit
  bool skipped;                   // beyond the focus range
};
RibbonBuildView GetLastRibbonBuild();
// The per-ribbon random term r / instanceRandomness of a record at that address (0 .. 1).
float RibbonRandomOf(const void* record);
