// Stand in until the terrain passes and lighting, the effect attachments, sculpting and the test
// players are built: no technique is found, nothing attaches or is drawn, and no test player
// plays.
#include "frame/frame_neighbours.h"
#include "frame/svc_null.h"


void ResolveShaderTechniques() { SeamNote("ResolveShaderTechniques"); }
void SetInfluenceOverride(float value) { SeamNote("SetInfluenceOverride", value); }
float GetInfluenceOverride() { return SeamAnswer("GetInfluenceOverride", 0.0f); }
void DrawTerrainOpaque(float seconds) { SeamNote("DrawTerrainOpaque", seconds); }
void DrawTerrainAlpha() { SeamNote("DrawTerrainAlpha"); }
void UpdateDayNightCycle(float seconds) { SeamNote("UpdateDayNightCycle", seconds); }
void DrawCloudLayer(float frameSeconds, int32_t pass) { SeamNote("DrawCloudLayer", frameSeconds, pass); }

int32_t ResolveAttachment(void*, const char*, uint32_t animationKey, const char*) {
  return SeamAnswer("ResolveAttachment", 0, animationKey);
}
void GetAttachmentPosition(int32_t handle, const float* basePosition, void*, float* out) {
  SeamNote("GetAttachmentPosition", handle);
  if (!out) return;
  for (int i = 0; i < 4; ++i) out[i] = basePosition ? basePosition[i] : 0.0f;
}
float GetAttachmentAnimTime(int32_t handle, void*) { return SeamAnswer("GetAttachmentAnimTime", 0.0f, handle); }
int32_t NudgeCameraFocus(const uint8_t*, uint32_t size) { return SeamAnswer("NudgeCameraFocus", 1, size); }


void Landsculpt::DrawSculptingLines() { SeamNote("Landsculpt::DrawSculptingLines"); }

