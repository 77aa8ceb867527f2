// Stands in until the loading screen is built: nothing is drawn, no dialog is open, so it takes
// nothing, and a registration is tried once without asking the player.
#include "frame/loading_screen.h"
#include "frame/svc_null.h"

bool LoadingDialogPointerPress(int32_t x, int32_t y) { return SeamAnswer("LoadingDialogPointerPress", false, x, y); }
void LoadingDialogPointerMove(int32_t x, int32_t y) { SeamNote("LoadingDialogPointerMove", x, y); }

void DrawLoadingScreen() { SeamNote("DrawLoadingScreen"); }
void ReleaseLoadingScreenTextures() { SeamNote("ReleaseLoadingScreenTextures"); }
int RegisterConfigFileWithRetry(const char* name, const char* subFolder, int tableIndex,
                                ConfigLineHandler lineHandler, int parentTable, int noDialog) {
  SeamNote("RegisterConfigFileWithRetry", tableIndex, parentTable, noDialog);
  return RegisterConfigFile(name, subFolder, tableIndex, lineHandler, parentTable);
}
