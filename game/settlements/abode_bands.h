// The heights, in terrain steps, where the middle and the high abode bands start: an abode's
// location level (its material and models) and the commandments' count of new abodes by height
// both read them.
#pragma once

extern float loc2Start;  // 23: from here an abode stands in the middle band
extern float loc3Start;  // 26: from here, in the high band
