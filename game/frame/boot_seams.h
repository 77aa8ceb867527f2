// What the file registry and the boot data use of game-frame parts that are built later: the
// loading screen with its retry of a registration, the debug bitmap font, the key bindings' file
// handler and the influence areas. Until each is built its placeholder (boot_seams_placeholder.cpp)
// stands in: nothing is drawn, a registration is tried once and never asks the player, no key
// binding is read and there are no influence areas to clear.
#pragma once
#include <cstdint>

#include "frame/config_files.h"

// Registers the file (RegisterConfigFile); when that fails, tries again and, unless noDialog is
// set, asks the player to retry or cancel. 1 when the file was registered and read.
int RegisterConfigFileWithRetry(const char* name, const char* subFolder, int tableIndex,
                                ConfigLineHandler lineHandler, int parentTable, int noDialog);
void DrawLoadingScreen();
void ReleaseLoadingScreenTextures();

// Draws a text in the debug bitmap font; the width it took in pixels.
float DrawDebugFontText(float x, float y, float scale, uint32_t colour, const char* text);

// The line handler of "keyboard.txt".
int OnKeyboardFileLine(int lineIndex, const char* line);

void ClearInfluenceAreas();
