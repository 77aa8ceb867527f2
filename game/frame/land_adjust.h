// What the frame loop calls of the land vertex adjustment (AgePrevSpeeds, once a frame).
#pragma once
#include "terrain/land_adjust.h"
