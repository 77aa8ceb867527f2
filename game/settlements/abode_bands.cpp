/*
 * Gives the two height thresholds their starting values and registers them as tunables.
 */
#include "settlements/abode_bands.h"

#include "frame/tunables.h"

AUTOREG(loc2Start, 23.0f);
AUTOREG(loc3Start, 26.0f);
