// The boot: the game services started once the saved state is read (InitGameServices), the last
// preparations before the frame loop (PrepareBoot), the 45 numbered boot steps and the manifest
// step that build the world inside the start-up splash page's hold window, in one frame, the first
// StartLevel among them (InitialiseDataStep, run by UpdateSplashScreen), the gate that holds the
// world back until the splash reaches its last fade-out at 2.5 s of its clock (UpdateBootGate),
// and the game's shutdown. TestWorld::bootWorld (tests/support/boot_world.h) runs the same boot
// without the splash frames.
//
// The boot steps load the textures and effect scripts the game keeps for the whole run; the other
// folders find them by their paths, and ask whether the boot is complete, through
// frame/boot_results.h.
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr int BOOT_STEP_LAST = 45;                   // the manifest step; it repeats until the manifest ends
constexpr int BOOT_WORK_GRID_CELLS = 1024 * 1024;  // one 4-byte cell a map cell
constexpr int BOOT_KEY_ESCAPE = 1;

void InitGameServices();
void PrepareBoot();
// 1 while the world is still held back (UpdateFrame stops after it), 0 once it runs.
int32_t UpdateBootGate(float seconds);
// 1 when the boot was complete before the call (nothing done); else 0 after one step.
int32_t InitialiseDataStep();
void ShutdownGame();

bool IsWorldReleased();
// The step to run next (0 at start).
int32_t GetBootStepCounter();
