// The virtual screen: the engine and the Flash kit may draw into a screen of a size and rotation
// of their choosing ("VirtualWidth", "VirtualHeight", "VirtualRotate" of group "gl"); the layer's
// glViewport and glScissor map its rectangles onto the surface, glLoadIdentity and glLoadMatrix*
// add its rotation to the projection (GL ES 1), and with "VirtualLetterbox" a picture of another
// aspect ratio is centred between black bars that nothing draws over. "VirtualResolution" 0 turns
// the mapping off; while a framebuffer object is bound nothing is mapped (it has pixels of its own).
// Sizes of 0 (or below) follow the surface like -1; a 0 x 0 surface (a minimised window) maps
// nothing, so no size ever divides.
#pragma once
#include <cstdint>

#include "zyr/zyr_gl.h"

// 4.12 fixed point: the whole surface.
constexpr int32_t QX_GL_VIRTUAL_SCALE_ONE = 0x1000;

// The mapping: one record, one reset.
struct QxGLVirtualState {
  int32_t surfaceWidth, surfaceHeight;
  int32_t surfaceRotation;  // quarter turns of the surface, as last reported
  int32_t rotation;         // quarter turns of the virtual screen
  int32_t width, height;    // the virtual screen as its callers see it
  int32_t scaleX, scaleY;   // share of the surface's width and height the picture covers (4.12)
  int32_t barX, barY;       // letterbox band on each side, in surface pixels
  int32_t scissor[4];       // the scissor box last requested
  GLenum matrixMode;        // the mode last given to glMatrixMode
  bool started;             // computed at least once
  bool registered;          // the surface callback is registered
};
QxGLVirtualState& QxGLVirtual();
void QxGLVirtualReset();

// GL start-up: the surface presented unrotated by the system layer, the mapping computed, and
// recomputed on every surface change.
void QxGLVirtualInit();
// GL shut-down: the surface callback goes.
void QxGLVirtualStop();
// Recomputes the mapping from the surface's size and rotation now.
void QxGLVirtualRefresh();
void QxGLVirtualUpdate(int32_t surfaceWidth, int32_t surfaceHeight, int32_t surfaceRotation);
// A virtual point on the surface (unchanged while nothing is mapped).
void QxGLVirtualMapPoint(int32_t x, int32_t y, int32_t* surfaceX, int32_t* surfaceY);
// Paints the bars black and leaves the scissor on the inner rectangle.
void QxGLDrawLetterbox();
// The option getter's answers: the virtual size, and the rotation the caller must draw with
// (0 into a framebuffer object).
int32_t QxGLVirtualWidth();
int32_t QxGLVirtualHeight();
int32_t QxGLVirtualRotate();
// Whether bars are on the screen, and the inner rectangle they leave (x, y, width, height).
bool QxGLVirtualBarsVisible();
void QxGLVirtualInnerArea(int32_t box[4]);
// The state cache's glDisable of GL_SCISSOR_TEST: true when the scissor stays on (on the inner
// rectangle, so that nothing draws over the bars) instead of going off.
bool QxGLVirtualKeepScissor();
