// Stands in until the per-frame world update is built: the world does nothing and draws nothing.
#include "frame/svc_null.h"
#include "frame/world_update.h"
#include "frame/boot_steps.h"
#include "frame/splash.h"

// The boot still runs behind its gate, and the last splash page still fades out after it.
void UpdateFrame(float seconds) {
  SeamNote("UpdateFrame", seconds);
  if (UpdateBootGate(seconds)) return;
  CountSplashFrame();
  UpdateSplashScreen(seconds);
}
void RebuildCommandmentIndex() { SeamNote("RebuildCommandmentIndex"); }
