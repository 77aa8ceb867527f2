// Stands in until the loading screen is built: no dialog is open, so it takes nothing.
#include "frame/loading_screen.h"
#include "frame/svc_null.h"

bool LoadingDialogPointerPress(int32_t x, int32_t y) { return SeamAnswer("LoadingDialogPointerPress", false, x, y); }
void LoadingDialogPointerMove(int32_t x, int32_t y) { SeamNote("LoadingDialogPointerMove", x, y); }
