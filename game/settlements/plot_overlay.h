// The plot overlay: a frame around each plot near the camera (growing, shrinking, turning and
// fading with the plot's changes, brighter while held, pulsing while a plot power is selected), and
// for a few seconds after a plot shows up or changes three icons on it (its height rating, its
// surroundings rating and the rank it can hold). Abodes near the camera that belong to no
// settlement get the same frame round their footprint; abodes of a settlement get a textured
// ground plate instead.
//
// Each frame builds at most three vertex batches (plots, abode frames, abode plates), each a
// triangle strip of quads joined by repeated indices, drawn with one call. The pieces of a batch
// are counted first and its memory reserved once; a batch is cut to the pieces whose vertices
// 16-bit indices still reach (a plot field of single cells could otherwise wrap them).
//
// The overlay keeps no state of its own beyond the last batches a test reads. It writes into the
// plots only what is cosmetic: the normalised previous rotation and an expired overlay timer.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/tunables.h"

struct Abode;
struct Plot;

// Tunables (the overlay timing and the hold time are the plots', plots.cpp).
extern float overlayFadeIn, overlayStay, overlayFadeOut;
extern float timeToStartPlotDrag;
extern float OverlayHorizontalSize, OverlayVerticalSize, OverlayBorderSize, OverlayEdgeSize;
extern float OverlayRankSizeMultiplier;
extern AutoRegVec3 heightPlotOverlayColour, beautyPlotOverlayColour, rankPlotOverlayColour;
extern float DrawPlotsOutsideOfAreaOfInfluence;
extern float SETTLEMENT_PLOT_ALPHA, SETTLEMENT_FRAC_GROUND_TINT;

constexpr int32_t PLOT_FRAME_VERTICES = 20;  // five quads
constexpr int32_t PLOT_FRAME_INDICES = 30;
constexpr int32_t PLOT_INFO_VERTICES = 12;   // three quads
constexpr int32_t PLOT_INFO_INDICES = 18;
constexpr int32_t PLOT_PLATE_VERTICES = 4;
constexpr int32_t PLOT_PLATE_INDICES = 6;
constexpr int32_t PLOT_BATCH_VERTICES_MAX = 0x10000;  // what 16-bit indices reach
constexpr float PLOT_OVERLAY_RANGE = 24.0f;           // half-side of the square around the focus

// ---- the frame's entry points ----
// Plots near the focus (inside the player's influence unless DrawPlotsOutsideOfAreaOfInfluence)
// go to DrawPlotOverlayBatch.
void DrawPlotOverlays();
// The partition callback (user, first result): builds and draws the plots' batch, then hands the
// result nodes back.
void DrawPlotOverlayBatch(void* user, void* result);
// The abodes near the focus: frames for those without a settlement, plates for the others.
void DrawAbodePlots();
// The overlay's per-frame hook; there is nothing to do each frame.
void UpdatePlotOverlay();

// 0..1: fading in over overlayFadeIn, staying overlayStay, fading out over overlayFadeOut; an
// expired timer is set to 0. Always 0 for a plot whose size or previous size is 0.
float GetPlotOverlayAlpha(Plot* plot);

// ---- the pieces (the batch writer's own; public for tests) ----
struct PlotVertex {
  float x, y, z;
  float u, v;
  uint32_t colour;  // 0xAABBGGRR
};
// The square a plot shows: low corner of the drawn (turned) square, its side, its angle, and the
// edge and centre alphas. Normalises the plot's previous rotation in place.
struct PlotSquare {
  float x, y;  // the drawn square's low corner before turning
  float side;
  float theta;
  int32_t edgeAlpha;
  int32_t centreAlpha;
  float z;
};
// changingOnly: the changing-plot formulas whatever the sizes (the info icons' square).
PlotSquare ComputePlotSquare(Plot* plot, bool changingOnly);
// A local point (p, q) of the square in the world: x and y into out.
void PlotSquarePoint(const PlotSquare& square, float p, float q, float* out);
// Frames: 20 vertices; centre region of a plot or (abode) of an abode's footprint.
void BuildPlotFrame(Plot* plot, bool abode, PlotVertex* out);
// Icons: 12 vertices.
void BuildPlotInfo(Plot* plot, PlotVertex* out);
// An abode's ground plate: 4 vertices.
void BuildSettlementPlate(const Abode* abode, PlotVertex* out);
// The abode presented as a plot record.
Plot AbodeAsPlot(const Abode* abode);

// ---- state a test reads ----
constexpr int32_t PLOT_BATCH_PLOTS = 0;
constexpr int32_t PLOT_BATCH_ABODE_FRAMES = 1;
constexpr int32_t PLOT_BATCH_PLATES = 2;
struct PlotBatchView {
  const PlotVertex* vertices;  // valid until the frame's end
  const uint16_t* indices;
  int32_t vertexCount;
  int32_t indexCount;
  int32_t pieces;   // frames or plates written
  int32_t dropped;  // pieces left out for the 16-bit limit
  int32_t draws;    // draw calls made this run of the game
};
PlotBatchView GetPlotBatchView(int32_t batch);
