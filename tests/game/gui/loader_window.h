// The loader's real main window for the menus' display test: the loader's core subsystems, its UI
// thread on a display (Xvfb when none is set) and the main window, with the window extension as
// the game binds it. Kept apart from the game's headers: the loader and the module name their
// functions alike.
#pragma once
#include <cstdint>

namespace loaderwindow {

// False when no display can be had (the test skips).
bool start();
void stop();
// The extension look-up of the loader's registry for the window extension, as the game's binder
// calls it; 1 for any other extension.
int32_t windowExtGetHash(uint32_t hash, void* target, uint32_t size);
bool isWindowExtension(uint32_t hash);
// What the next presented frame does with a requested full-screen change; 0 when one was applied.
int applyFullscreen();
bool isFullscreen();
// The main window's size as the X server has it.
bool mainWindowSize(unsigned* width, unsigned* height);

}  // namespace loaderwindow
