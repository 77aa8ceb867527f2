/*
 * Gives boot, GUI and drawing calls a form that reports to the seam recorder and has no other
 * effect.
 */
#include "frame/svc_boot.h"
#include "frame/svc_null.h"

int32_t PointerOverGui = 0;

void InitGodPowers() { SeamNote("InitGodPowers"); }

void SetParticleReloadMode(int32_t flag) { SeamNote("SetParticleReloadMode", flag); }

void GuiLevelStart() { SeamNote("GuiLevelStart"); }
void DrawSplashOverlay() { SeamNote("DrawSplashOverlay"); }
void DrawIconButton(float x, float visibleTop, float top, float bottom, float width, float scale, float frame,
                    int32_t flags, uint32_t colour, const char*) {
  // These eight numbers fill SEAM_ARGS_MAX; with flags passed before colour, colour would be the
  // ninth and be dropped.
  SeamNote("DrawIconButton", x, visibleTop, top, bottom, width, scale, frame, colour);
  (void)flags;
}
void DrawPulsingMarkers(float frameSeconds) { SeamNote("DrawPulsingMarkers", frameSeconds); }


