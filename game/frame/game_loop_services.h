// Services of the game loop: frame markers, the mouse cursor, the splash pages' tap, and the
// application's pause and resume.
#pragma once
#include <cstdint>

void DrawFrameMarkers();
void DrawMouseCursor();
// True when a splash page took the tap.
bool OnSplashTap(int32_t x, int32_t y);
void OnAppPause();
void OnAppUnpause();
// Makes the quad batch's technique current with the batch's coverage ramp a..b.
void SelectQuadTechnique(float a, float b);
