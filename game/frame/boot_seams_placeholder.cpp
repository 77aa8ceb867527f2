/*
 * Notes each call and answers with fixed values; only the registration has an effect, as it goes
 * on to RegisterConfigFile.
 */
#include "frame/boot_seams.h"
#include "frame/svc_null.h"

int RegisterConfigFileWithRetry(const char* name, const char* subFolder, int tableIndex,
                                ConfigLineHandler lineHandler, int parentTable, int noDialog) {
  // noDialog is noted and has no other use here: the result of the single attempt goes straight
  // back to the caller.
  SeamNote("RegisterConfigFileWithRetry", tableIndex, parentTable, noDialog);
  return RegisterConfigFile(name, subFolder, tableIndex, lineHandler, parentTable);
}
void DrawLoadingScreen() { SeamNote("DrawLoadingScreen"); }
void ReleaseLoadingScreenTextures() { SeamNote("ReleaseLoadingScreenTextures"); }

float DrawDebugFontText(float x, float y, float scale, uint32_t colour, const char*) {
  return SeamAnswer("DrawDebugFontText", 0.0f, x, y, scale, colour);
}

int OnKeyboardFileLine(int lineIndex, const char*) { return SeamAnswer("OnKeyboardFileLine", 0, lineIndex); }

void ClearInfluenceAreas() { SeamNote("ClearInfluenceAreas"); }
