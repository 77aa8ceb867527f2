#include "pause_hooks.h"

#include "device.h"
#include "egl_layer.h"
#include "keyboard.h"
#include "media.h"
#include "surface.h"

namespace {

// A key held across a pause would stay down for ever: the game sees its release instead.
void releaseHeldKeys() { keyboardResetKeys(true); }

}  // namespace

void devicesInstallPauseHooks() {
  // The media pause runs on the application thread that carries the pause out; the UI-side
  // steps have nothing to do on this platform.
  static const DevicePauseHooks hooks = {
      mediaOnAppPause, nullptr, mediaOnAppResume, nullptr, releaseHeldKeys, surfaceInvalidateAll,
      glWantsPauseCallbacks,
  };
  deviceSetPauseHooks(&hooks);
}
