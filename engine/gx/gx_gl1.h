// The fixed-function draw path of the GL back end, for a GL ES 1.x context: the same flush order,
// merging, clears and swap as the programmable path (gx_backend.h), but each batch is drawn with
// the matrix stacks (projection and model-view loaded per batch, rebuilt only when their inputs
// change), client-side vertex arrays, fixed-function fog once a list, fixed-function lighting in
// 16.16 fixed point and the texture matrices of stages 0 and 1. No shader program is used.
//
// Skinned batches: the matrix palette is used only when the GPU offers it (extension
// "GL_OES_matrix_palette"), with each bone's matrix in its own palette entry and the weight and
// index arrays bound; otherwise the palette is skipped (one log line) and the batch draws the
// positions it was given, which the animation code skins on the CPU for this back end.
#pragma once
#include <cstdint>

#include "gx/gx.h"

struct QxGxGL1State {
  const QxGxPrimBatch* lighting;  // the batch the lighting hook lights (while it is drawn)
  bool fogSet;                    // fog range and colour went to GL in the current list
  bool paletteSkipReported;       // a skinned draw without the palette extension was logged
  // What each stage's texture matrix was last loaded with: the UV offset on top of the record.
  bool texMatrixLoaded[2];
  float texOffset[2][2];
  bool texFloats[2];
};
QxGxGL1State& QxGxGL1();
void QxGxGL1Reset();

// The flush hook on GL ES 1: forgets the attribute cache, then the common flush.
void QxGxGL1FlushHook();
// The fixed-function part of a flush's start: fog off, the perspective projection loaded, the
// texture coordinate arrays of both client stages off, the texture matrices to be loaded anew.
void QxGxGL1BeginFlush();
// Draws one list; true when something was drawn.
bool QxGxGL1DrawList(QxListNode* list);
// The projection of a batch on the projection stack (only when its inputs changed).
void QxGxGL1BuildProjection(const QxGxPrimBatch* batch);
// Loads the model-view matrix of the batch's position kind and binds its position array.
void QxGxGL1LoadModelView(const QxGxPrimBatch* batch);
// Fixed-function lighting and current colour of a batch.
void QxGxGL1ApplyLighting(const QxGxPrimBatch* batch);
// The lighting hook's form: lights the batch being drawn (nothing outside a fixed-function draw).
void QxGxGL1LightingHook();
