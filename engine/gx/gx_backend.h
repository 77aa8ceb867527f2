// The GL back end of the graphics module: what happens to the draw lists on GL. At the module's
// GL binding it takes its settings and slot lists and installs its hooks; a flush clears what was
// asked for and draws every pending batch, list by list in a fixed order (opaque, alpha-tested,
// back slots on the far plane, blended, front slots over everything), merging runs of compatible
// triangle lists into one draw; a swap shows the frame (with the brightness overlay) through EGL.
// Without GL (version 0) the module keeps hooks that do nothing and frames still end.
//
// Uniforms are sent only when they change (a skin palette of more than 32 matrices sends the first
// 32, with one log line). Quad lists reach GL as triangle lists (a, b, d, d, b, c a quad), quad
// strips as triangle strips, polygon lists ear-clipped (a single convex outline stays a fan;
// outlines of any length) and sprite lists as rectangles of the texels their UV rectangles cover;
// blend mode 1 draws raw vertex colours at half alpha. On a GL ES 1.1 context ("SysGlesVersion" 1)
// the same lists are drawn by the fixed-function path (gx_gl1.h). The graphics module itself draws
// unmapped: the GL layer's virtual screen (gl/gl_virtual.h) maps its viewport and scissor.
//
// Settings (group "GX"): "GL2FlatShading", "GLMipmapOffset".
#pragma once
#include <cstdint>

#include "gx/gx.h"

struct QxGxProgramInfo;

// Back-end state: one record, one reset.
struct QxGxBackEndState {
  const void* attribPointers[9];  // the data pointer last bound per attribute location (per flush)
  uint32_t attribBuffers[9];      // and its buffer object
  bool viewportSwitched;          // the viewport covers the device surface for screen-space batches
  bool freshDepth;                // the depth buffer needs no clearing
  bool pass3D;                    // the opaque, alpha-tested or blended list is being drawn
  bool swapRequested;
  bool skinCapReported;  // a draw with more skin matrices than a program takes was logged
  // The projection of the current batch: rotation rows, translation and the w column (one float
  // per row of the 4x4 form).
  CQxMat projection;
  float projectionW[4];
  // What the projection was built from, so that an unchanged batch keeps it.
  bool projectionValid;
  int32_t projKind;
  uint32_t projOrtho;
  float projTranslation[3];
  int16_t projZBias;
  uint16_t projSubPixel;
  // Painted opaque lists (paintOpaqueList in gx_backend.cpp): whether the depth buffer was cleared since the last
  // swap, the depth the next batch of the painter's order takes (each one nearer than the last),
  // the step between two, and the depth the batch being drawn is pinned to (negative: none).
  bool depthClearedThisFrame;
  float paintDepth;
  float paintStep;
  float pinnedDepth = -1.0f;
  uint32_t paintedLists;  // since start, for the tests
  // Flushes drawn behind what the frame drew before (QxGxSetDrawBehind).
  bool drawBehind;
};
QxGxBackEndState& QxGxBack();
void QxGxBackEndReset();

// The GL back end's functions for the module (the module uses it unless a test gives another).
const QxGxBackEnd* QxGxGLBackEnd();

// Called by the module's GL binding once GL is up.
void QxGxGLStart();
void QxGxGL2FlushHook();
void QxGxGLFlush();
void QxGxGLClear();
void QxGxGLSwapHook();
void QxGxGLSwap();
void QxGxRunEventHandlers(int32_t event);
void QxGxClearFogBit();
void QxGxApplyFogRange();

// Whether the opaque draws of this frame's next flush leave their depth behind (painted on a
// depth buffer cleared this frame, or drawn with the depth test on), so that what lies behind them
// can be drawn after them and shaded only where nothing covers it.
bool QxGxOpaqueDrawsWriteDepth();
// Draws behind: everything pending is flushed first; the flushes that follow, until it is turned
// off again (which flushes too), draw every batch on the far plane with the depth test on, so
// that a batch shows only where nothing drawn before it wrote depth, and later batches of these
// flushes cover earlier ones as in the painter's order.
void QxGxSetDrawBehind(bool on);

// Joins the run of compatible triangle lists that starts at first into it; the next batch to draw.
QxListNode* QxGxMergeBatches(QxListNode* list, QxListNode* first);
// The projection of a batch into the back end's scratch (rebuilt only when its inputs changed).
void QxGxBuildProjection(const QxGxPrimBatch* batch);
// Whether the batch's projection inputs (kind, orthographic bit, world translation, z bias,
// sub-pixel value) differ from those of the projection built last; they are kept as the new ones.
bool QxGxProjectionInputsChanged(const QxGxPrimBatch* batch);
// Draws one list (by the pipeline in use); true when something was drawn.
bool QxGxDrawList(QxListNode* list);
// Draws a batch's primitives in a GL mode from its index stream (object or raw 16-bit indices;
// none draws the vertices in order).
void QxGxDrawBatchElements(const QxGxPrimBatch* batch, GLenum mode);
// Draws a list batch by batch, each run of mergeable batches joined first; true when something
// was drawn.
bool QxGxDrawBatches(QxListNode* list, void (*draw)(QxGxPrimBatch* batch, const QxGxPrimBatch* previous));

// The draw-primitives hook: the current state recorded as a batch and filed into its list.
void QxGxRecordPrims(int32_t type, const void* indices, int32_t count);

// ---- primitive submission (gx_batch.cpp, gx_prims.cpp) ----
// The one road by which primitives are drawn: types 0-2 and 5-6 as they are, quad lists as
// triangle lists (a, b, d, d, b, c per quad), quad strips as triangle strips, polygon lists
// triangulated and sprite lists expanded into screen rectangles. A count of 0 takes the index
// object's count; quads, sprites and polygons without raw indices take the un-indexed table. A
// hidden material draws nothing.
void QxGxDrawPrims(int32_t type, const CQxGxStream* indexObject, const uint16_t* indices, int32_t count);
// Quads (a, b, c, d) as the triangles (a, b, d) and (d, b, c) in the data cache; a trailing
// incomplete quad is left out. False when the data cache is full.
bool QxGxRewriteQuads(const uint16_t** indices, int32_t* count);
// A polygon list as triangles: a single convex outline stays the caller's indices drawn as a fan,
// anything else becomes a triangle list in the data cache. False (nothing drawn) when an index
// names no vertex or the data cache is full.
bool QxGxRewritePolygons(int32_t* type, const uint16_t** indices, int32_t* count);
// Triangulates the outlines of a polygon list into out (room for count * 3 indices): outlines of
// fewer than 3 vertices are dropped, the others ear-clipped in the plane of their positions (of
// this kind; null positions give fans). convexSingle: the list was one unterminated convex outline.
// Returns the number of indices written.
int32_t QxGxTriangulatePolygons(const uint16_t* indices, int32_t count, const void* positions, int32_t kind,
                                uint16_t* out, bool* convexSingle);
// Sprites: each index names a screen position (shorts) and a UV rectangle (s0, t0, s1, t1) of the
// current material's stage 0 texture, drawn as a rectangle of the texels it covers.
void QxGxExpandSprites(const uint16_t* indices, int32_t count);
// Blend mode 1 draws its raw vertex colours at half alpha: the copy with alpha 0x80, or null when
// the colours are drawn as they are.
const uint8_t* QxGxPrepareColours(const CQxMaterial* material);
