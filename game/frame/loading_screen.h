// The loading screen shown while the boot registers its data files, and its dialog, which takes
// pointer presses and moves before the game does.
#pragma once
#include <cstdint>

#include "frame/config_files.h"

// True when the dialog took the press.
bool LoadingDialogPointerPress(int32_t x, int32_t y);
void LoadingDialogPointerMove(int32_t x, int32_t y);

void DrawLoadingScreen();
void ReleaseLoadingScreenTextures();
// Registers the file (RegisterConfigFile); when that fails, tries again and, unless noDialog is
// set, asks the player to retry or cancel. 1 when the file was registered and read.
int RegisterConfigFileWithRetry(const char* name, const char* subFolder, int tableIndex,
                                ConfigLineHandler lineHandler, int parentTable, int noDialog);
