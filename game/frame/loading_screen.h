// The loading screen shown while the boot registers its data files, and its connection-error
// dialog, which takes pointer presses and moves before the game does.
//
// Both are drawn straight with the quad batch and the normal font, outside the frame loop, and
// presented at once: the maker's logo in the middle, the acknowledgements in the lower right and
// "Loading..." (or the dialog's question and its "Cancel" and "Retry" buttons) below the logo.
// A table file whose read took no row (missing, empty or no line it takes) is named on standard
// error and in the log. A file that cannot be registered is tried five times; then, unless the caller asked for no
// dialog, the player chooses: Retry draws the loading screen and tries five times again, Cancel
// leaves the application with exit code 3.
//
// Without a display (no GL, or the setting "SysDialogsHeadless") the dialog prints its question
// on standard error and takes the answer of the setting "ConnectionDialogAnswer" (group "ZYR":
// "retry" or "cancel"), Cancel when it is not set.
#pragma once
#include <cstdint>

#include "frame/config_files.h"

class CQxTexture;

constexpr int32_t LOADING_ATTEMPTS = 5;
constexpr int32_t LOADING_SCREEN_FRAMES = 5;
constexpr int32_t LOADING_DIALOG_NONE = 0;
constexpr int32_t LOADING_DIALOG_RETRY = 1;
constexpr int32_t LOADING_DIALOG_CANCEL = 2;
constexpr int32_t LOADING_CANCEL_EXIT_CODE = 3;
constexpr uint32_t LOADING_TEXT_COLOUR = 0xFF1A1A1Au;
constexpr uint32_t LOADING_BUTTON_COLOUR = 0xFF800000u;
constexpr uint32_t LOADING_BUTTON_HOVER_COLOUR = 0xFFC000C0u;

struct LoadingScreenState {
  CQxTexture* logo;              // loaded on first use, released when the boot's files are in
  CQxTexture* acknowledgements;
  bool texturesLoaded;
  float logoSize;                // 0.4 x the screen height
  bool dialogShown;
  int32_t choice;                // LOADING_DIALOG_...
  int32_t pointerX, pointerY;    // the last pointer position seen
};
extern LoadingScreenState gLoadingScreen;

// True when the dialog took the press (it takes every press while it is shown).
bool LoadingDialogPointerPress(int32_t x, int32_t y);
void LoadingDialogPointerMove(int32_t x, int32_t y);

// Draws and presents five loading-screen frames.
void DrawLoadingScreen();
void ReleaseLoadingScreenTextures();
// Registers the file (RegisterConfigFile); when that fails, tries again and, unless noDialog is
// set, asks the player to retry or cancel. 1 when the file was registered and read; 0 when it was
// given up (noDialog, or Cancel when the application did not end).
int RegisterConfigFileWithRetry(const char* name, const char* subFolder, int tableIndex,
                                ConfigLineHandler lineHandler, int parentTable, int noDialog);
// A table file the home world cannot be played without: registered as above, and when its read
// took no row the start ends with exit code 1 before any save is read or written (said on stderr
// and in the log). What RegisterConfigFileWithRetry gives otherwise.
int RegisterRequiredTableFile(const char* name, const char* subFolder, int tableIndex, int parentTable);
