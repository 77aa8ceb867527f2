// The boot: the game services started once the saved state is read (InitGameServices), the last
// preparations before the frame loop (PrepareBoot), the 45 numbered boot steps and the manifest
// step that build the world inside the start-up splash page's hold window (InitialiseDataStep, run
// by UpdateSplashScreen), the gate that holds the world back until the splash reaches its last
// fade-out (UpdateBootGate), and the game's shutdown.
//
// The boot steps load the textures and effect scripts the game keeps for the whole run; each is
// found again by its path. A texture or script that does not load leaves its handle empty and its
// step still counts as done.
//
// Application thread only.
#pragma once
#include <cstdint>

class CQxTexture;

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

bool IsBootComplete();
bool IsWorldReleased();
// The step to run next (0 at start).
int32_t GetBootStepCounter();

// A texture or effect script a boot step loaded, by the path the step names (letter case
// ignored): null, or 0, when the path is no boot step's or its file did not load.
CQxTexture* GetBootTexture(const char* path);
int32_t GetBootVfx(const char* path);
