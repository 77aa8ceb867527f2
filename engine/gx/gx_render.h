// GL render state around the back end's drawing: the default GL state (at back-end start and after
// a context restore), the fixed-function texture matrices, a batch's depth range, the GL viewport
// from the module's viewport and orientation, the fixed-function projection, the clear request,
// the end of a flush and clearing by drawing a rectangle.
// Settings (group "GX"): "MaxTextureStages" (replaces the texture units GL reports).
#pragma once
#include <cstdint>

#include "gx/gx.h"

// The fixed-function texture matrix of one stage: loaded before a draw when it changed.
struct QxGxTexMatrix {
  bool changed;
  float uvScale[2];
  float m[16];  // column-major, as GL loads it
};

struct QxGxRenderState {
  QxGxTexMatrix texMatrices[2];
  int32_t defaultFramebuffer;  // the framebuffer bound when the default state was set
  bool texCoordFormats;        // texture coordinates are taken as floats (no 1/4096 scale)
};
QxGxRenderState& QxGxRender();

void QxGxSetDefaultGLState();
void QxGxResetTexMatrices();
// A stage's UV scale (when a texture is bound to stage 0 or 1).
void QxGxSetTexMatrixScale(int32_t stage, float u, float v);
// Loads a changed stage matrix (fixed-function pipeline).
void QxGxApplyTexMatrix(int32_t stage);
// The depth range of a batch from its depth and depth offset; screen-space batches set none.
void QxGxSetBatchDepthRange(const QxGxPrimBatch* batch);
// The depth range both pipelines take: glDepthRangef, or glDepthRangex in 16.16.
void QxGxDepthRange(float nearValue, float farValue);
void QxGxEndFlush();
void QxGxApplyViewport();
void QxGxApplyFixedProjection();
// The clear hook: the buffers (1 colour, 2 depth) are cleared at the next flush.
void QxGxRequestClear(uint32_t mask);
void QxGxClearByDrawing();
