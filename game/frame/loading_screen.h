// The loading screen's dialog takes pointer presses and moves before the game does.
#pragma once
#include <cstdint>

// True when the dialog took the press.
bool LoadingDialogPointerPress(int32_t x, int32_t y);
void LoadingDialogPointerMove(int32_t x, int32_t y);
