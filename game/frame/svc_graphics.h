// What the game uses of the engine's graphics and its Flash player: module start and stop, the
// steps of one presented frame, the graphics state the game reads (surface size, flags, current
// material, view-projection and viewport) and the movie player.
// GameGxView (headless_graphics.cpp) starts as a 1280 x 720 surface with a fixed view,
// projection and viewport (so projection and picking work headless) and flag 0x800 set so that quad
// draws are skipped. The movie player is the engine's own (flash/scaleform_player.h).
#pragma once
#include <cstdint>

#include "gx/gx_stream.h"
#include "flash/scaleform_player.h"

class CQxMaterial;
class CQxGxShaderTechnique;

constexpr uint32_t QXGX_FLAG_SKIP_QUADS = 0x800;
constexpr uint32_t QXGX_CLEAR_COLOUR_AND_DEPTH = 3;

struct QxGxStateRecord {
  uint32_t surfaceWidth;
  uint32_t surfaceHeight;
  uint32_t flags;
  CQxMaterial* material;        // the current material; null while nothing is drawn
  float viewProjection[4][3];   // rows x, y, z and translation; columns X, Y, W
  // In eighths of a pixel: screen = (offset + scale * (X / 2W, Y / 2W)) / 8.
  int32_t viewportScale[2];
  int32_t viewportOffset[2];
};
extern QxGxStateRecord GameGxView;

void QxGxInstallGLBackEnd();
void QxGLInit();
void QxGraphicsInit();
void QxAnimInit();
void QxAnimTerminate();
void QxGraphicsTerminate();

// The graphics module's start and frame steps (QxGxStart, QxGxSetColClear, QxGxClearBuffers,
// QxGxTickUpdate, QxGxDrawPending, QxGxPresent) are its own (gx/gx.h).

