// What followers and settlements use of the frame's world-space drawing, its lighting and shader
// parameters, its camera and its warnings: sprites, rings and triangle lists in the 3-D world
// (world_draw.h), the shader state of the next model draws, the light override and the camera
// shake, and the warning lines. The quad batch's own calls (DrawQuad, SetShaderTechnique,
// WorldToScreen) are in quad_batch.h.
// The warning lines are the development link's (frame/dev_link.cpp).
#pragma once
#include <cstdint>

#include "frame/day_night.h"
#include "frame/world_draw.h"
#include "render/terrain_passes.h"

class CQxTexture;
class CQxMaterial;
class CQxModel;
class CQxGxShaderTechnique;

// The shader state of the next model draws (light, alpha, land mood, tints, the light override)
// is the lighting's: frame/day_night.h. The models' mask textures are the terrain passes':
// render/terrain_passes.h.
// The camera's shake (AddCameraShake) is the camera's own: input/camera.h.

// Adds a line to the on-screen warnings, once: an equal text already listed is not added again.
void AddWarningMessage(const char* text);
