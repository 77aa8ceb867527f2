// What the boot steps and the game-loop services use of the frame's and the land's parts that are
// not built yet (and of the camera, input/camera.h): the shader
// techniques' look-up and the influence override, the effect attachments and the camera nudge of
// the development link; water, swamps, wind and influence come from their own headers.
// Their placeholders (frame_neighbours_placeholder.cpp) stand in until the owners land: each owner
// moves its declarations into its own header and deletes its placeholders.
#pragma once
#include <cstdint>

#include "input/camera.h"

// ---- the level start and its content (their own headers) ----
#include "level/level_content.h"
#include "level/level_start.h"

// ---- terrain draw passes and shader techniques ----
// Looks the techniques up in the loaded resource groups (gTerrainTechniques, game_loop_services.h).
void ResolveShaderTechniques();
void SetInfluenceOverride(float value);
float GetInfluenceOverride();
void DrawTerrainOpaque(float seconds);
void DrawTerrainAlpha();
void UpdateDayNightCycle(float seconds);
// The cloud layer's pass 1, after the particles.
void DrawCloudLayer(float frameSeconds, int32_t pass);

// ---- clouds and effect attachments ----
int32_t ResolveAttachment(void* object, const char* typeName, uint32_t animationKey, const char* boneName);
void GetAttachmentPosition(int32_t handle, const float* basePosition, void* body, float* out);
float GetAttachmentAnimTime(int32_t handle, void* body);
// A development-link message that nudges the camera focus; always handled (1).
int32_t NudgeCameraFocus(const uint8_t* message, uint32_t size);

// ---- water, swamps, wind and influence ----
#include "terrain/dynamic_water.h"
#include "terrain/influence_areas.h"
#include "terrain/swamps.h"
#include "terrain/wind.h"

// ---- sculpting ----
namespace Landsculpt {
void DrawSculptingLines();
}  // namespace Landsculpt

// The automatic test players are frame/test_players.h.
