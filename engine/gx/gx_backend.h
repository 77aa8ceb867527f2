// The GL back end of the graphics module: what happens to the draw lists on GL. At the module's
// GL binding it takes its settings and slot lists and installs its hooks; a flush clears what was
// asked for and draws every pending batch, list by list in a fixed order (opaque, alpha-tested,
// back slots on the far plane, blended, front slots over everything), merging runs of compatible
// triangle lists into one draw; a swap shows the frame (with the brightness overlay) through EGL.
// Without GL (version 0) the module keeps hooks that do nothing and frames still end.
// Settings (group "GX"): "GL2FlatShading", "GLMipmapOffset".
// Depends on: the graphics module's state (gx.h), materials, streams, shader programs
// (gx_program.h), render state (gx_render.h), the GL layer (engine/gl).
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

// Joins the run of compatible triangle lists that starts at first into it; the next batch to draw.
QxListNode* QxGxMergeBatches(QxListNode* list, QxListNode* first);
// The projection of a batch into the back end's scratch (rebuilt only when its inputs changed).
void QxGxBuildProjection(const QxGxPrimBatch* batch);
// Draws one list; true when something was drawn.
bool QxGxDrawList(QxListNode* list);

// The draw-primitives hook: the current state recorded as a batch and filed into its list.
void QxGxRecordPrims(int32_t type, const void* indices, int32_t count);
