// Stands in until the game-loop services are built: no splash page, cursor or markers; pausing
// and resuming do nothing.
#include "frame/game_loop_services.h"
#include "frame/svc_null.h"

void DrawFrameMarkers() { SeamNote("DrawFrameMarkers"); }
void DrawMouseCursor() { SeamNote("DrawMouseCursor"); }
bool OnSplashTap(int32_t x, int32_t y) { return SeamAnswer("OnSplashTap", false, x, y); }
void SelectQuadTechnique(float a, float b) { SeamNote("SelectQuadTechnique", a, b); }
void OnAppPause() { SeamNote("OnAppPause"); }
void OnAppUnpause() { SeamNote("OnAppUnpause"); }
