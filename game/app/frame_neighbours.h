// What the boot steps and the game-loop services use of the frame's and the land's parts (and of
// the camera, input/camera.h): the shader techniques' look-up and the influence override, the
// lighting, the clouds, the effect attachments and the camera nudge of the development link,
// water, swamps, wind, influence and the sculpting control each come from their own headers.
#pragma once
#include <cstdint>

#include "input/camera.h"

// ---- the level start and its content (their own headers) ----
#include "level/level_content.h"
#include "level/level_start.h"

// ---- the terrain passes, the lighting, the clouds and the effect attachments ----
#include "frame/day_night.h"
#include "render/clouds.h"
#include "render/effect_attachments.h"
#include "render/terrain_passes.h"

// ---- water, swamps, wind and influence ----
#include "terrain/dynamic_water.h"
#include "terrain/influence_areas.h"
#include "terrain/swamps.h"
#include "terrain/wind.h"

// ---- sculpting (its own header) ----
#include "terrain/landsculpt.h"

// The automatic test players are frame/test_players.h.
