// What followers and settlements use of the frame's world-space drawing, its lighting and shader
// parameters, its camera and its warnings: sprites, rings and triangle lists in the 3-D world
// (world_draw.h), the shader state of the next model draws, the light override and the camera
// shake, and the warning lines. The quad batch's own calls (DrawQuad, SetShaderTechnique,
// WorldToScreen) are in quad_batch.h.
// The warning lines are the development link's (frame/dev_link.cpp). Until the lighting and camera
// are built their null forms (svc_world_draw_null.cpp) stand in: no shader parameter or light
// changes and the camera does not shake; every cell's land mood is plain (no beauty, no blight).
#pragma once
#include <cstdint>

#include "frame/world_draw.h"

class CQxTexture;
class CQxMaterial;
class CQxModel;
class CQxGxShaderTechnique;

// Shader state of the next model draws. A null technique means the current one (SetShaderAlpha)
// or the land technique (SetLandShaderParams, ResetObjectInfluence).
void SetLightAngle(float angle);
void SetObjectLightFromMatrix(const float* rotation3x3);
void SetShaderAlpha(float alpha, CQxGxShaderTechnique* technique);
void SetBeautifyScale(float value);
// The land mood of map cell (x, y) for the next draw; beauty and blight go to the outputs when
// given.
void SetLandShaderParams(CQxGxShaderTechnique* technique, int32_t x, int32_t y, float* beauty, float* blight);
void ResetObjectInfluence(CQxGxShaderTechnique* technique);
// "Tint" and, when given, "Tint2" (4 floats each) of the current technique.
void SetShaderTints(const float* tint, const float* tint2);
// The blight and detail mask textures on every material of the model.
void SetModelMaskTextures(CQxModel* model, int32_t isTree, int32_t isRock);
// Overrides the scene light for this frame only (4 floats each; strength 0..1); callers that want
// it to last call it every frame.
void SetLightOverride(const float* colour, const float* ambient, float strength);
// The camera's shake (AddCameraShake) is the camera's own: input/camera.h.

// Adds a line to the on-screen warnings, once: an equal text already listed is not added again.
void AddWarningMessage(const char* text);
