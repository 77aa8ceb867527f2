/*
 * Fakes of the lighting and shader setters, which set no shader state and note their calls with
 * the plain values they were given. Techniques and models are ignored.
 */
#include "frame/svc_null.h"
#include "frame/svc_world_draw.h"

void SetLightAngle(float angle) { SeamNote("SetLightAngle", angle); }
// Notes only whether a matrix was given, not its contents.
void SetObjectLightFromMatrix(const float* rotation) { SeamNote("SetObjectLightFromMatrix", rotation != nullptr); }
void SetShaderAlpha(float alpha, CQxGxShaderTechnique*) { SeamNote("SetShaderAlpha", alpha); }
void SetBeautifyScale(float value) { SeamNote("SetBeautifyScale", value); }
// Either output may be null and is then skipped, but the call itself is noted regardless.
void SetLandShaderParams(CQxGxShaderTechnique*, int32_t x, int32_t y, float* beauty, float* blight) {
  if (beauty) *beauty = SeamAnswer("SetLandShaderParams.beauty", 0.0f, x, y);
  if (blight) *blight = SeamAnswer("SetLandShaderParams.blight", 0.0f, x, y);
  SeamNote("SetLandShaderParams", x, y);
}
void ResetObjectInfluence(CQxGxShaderTechnique*) { SeamNote("ResetObjectInfluence"); }
void SetShaderTints(const float* tint, const float* tint2) {
  SeamNote("SetShaderTints", tint != nullptr, tint2 != nullptr);
}
void SetModelMaskTextures(CQxModel*, int32_t isTree, int32_t isRock) {
  SeamNote("SetModelMaskTextures", isTree, isRock);
}
// Both pointers are dropped; only the strength is noted.
void SetLightOverride(const float*, const float*, float strength) { SeamNote("SetLightOverride", strength); }

