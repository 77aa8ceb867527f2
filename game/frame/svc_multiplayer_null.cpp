/*
 * Reports the multiplayer shutdown to the seam recorder and ends no session itself.
 */
#include "frame/svc_multiplayer.h"
#include "frame/svc_null.h"
#include "frame/svc_settlements.h"

void ShutdownMultiplayer() { SeamNote("ShutdownMultiplayer"); }
