// The graphics state the game reads when it projects, picks and decides whether to draw. It starts
// as a 1280 x 720 surface looked at straight on, with quad draws skipped, so projection and picking
// work in a headless run; the GL back end clears the skip flag when it finds hardware.
#include "frame/game_reset.h"
#include "frame/svc_graphics.h"

namespace {
// X and Y pass through, W is 1, and the viewport maps -1..1 onto the pixels with y downwards (in
// eighths of a pixel, as the graphics module keeps it).
constexpr QxGxStateRecord kHeadlessState{1280,
                                         720,
                                         QXGX_FLAG_SKIP_QUADS,
                                         nullptr,
                                         {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}},
                                         {1280 * 8, -720 * 8},
                                         {640 * 8, 360 * 8}};
void resetHeadlessGraphics() { GameGxView = kHeadlessState; }
GAME_RESET_HOOK(HeadlessGraphics, resetHeadlessGraphics);
}  // namespace

QxGxStateRecord GameGxView = kHeadlessState;
