// What the followers, wolves and buildings use of the engine's models and skeletal animation: the
// animation player with its working skeleton and bones (anim/anim_player.h), the animation
// context that names the skeleton and skin of the next skinned draw (anim/anim.h, with the bones,
// skeletons and animations), and a model's draw and material flags. The object matrix of the next draw is the
// graphics module's own (QxGxSetViewMatrix, gx/gx.h).
// Models are the engine's (graphics/model.h: Render, GetMaterialCount, GetMaterialFlags).
#pragma once
#include <cstdint>

#include "anim/anim.h"
#include "anim/anim_player.h"
#include "graphics/model.h"
#include "util/geometry.h"
#include "util/managed.h"


