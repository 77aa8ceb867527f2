// The game's bitmap fonts ("<name>.font" with its texture).
#pragma once
#include <cstdint>

class BitmapFont;

// A font loaded from the file at the scale; null when it cannot be loaded.
BitmapFont* CreateBitmapFont(const char* path, float scale);
// Deletes the font and its texture; null is ignored.
void DestroyBitmapFont(BitmapFont* font);
// Draws a text in the debug font at the scale and colour; the width it took in pixels.
float DrawDebugFontText(float x, float y, float scale, uint32_t colour, const char* text);
