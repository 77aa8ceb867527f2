/*
 * Fake sky particle step that only notes the day fraction given.
 */
#include "frame/svc_null.h"
#include "frame/svc_render.h"
#include "frame/world.h"

void UpdateSkyParticles(float dayFraction) { SeamNote("UpdateSkyParticles", dayFraction); }
