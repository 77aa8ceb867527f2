// The game's bitmap fonts ("<name>.font" with its texture).
#pragma once

class BitmapFont;

// A font loaded from the file at the scale; null when it cannot be loaded.
BitmapFont* CreateBitmapFont(const char* path, float scale);
// Deletes the font and its texture; null is ignored.
void DestroyBitmapFont(BitmapFont* font);
