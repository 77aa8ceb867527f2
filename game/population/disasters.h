// Disasters and wonder events: the two short lists of G (16 disasters, 4 wonder events) that make
// followers react to what just happened near them. A collapsing abode or a meteor records a
// disaster, which followers of either side flee; beautified land, a tree or rock tapped away or a
// new plot records a wonder, which the local player's followers come to admire. The job choice
// reads both lists; the frame ages them and lets them expire (timeToPanic, timeToAdmire).
//
// A full list never refuses: the entry that has waited longest gives its node to the new one, so
// what happened last is always seen. Wonders stay quiet while the level start rebuilds its plots.
//
// Application thread only.
#pragma once
#include <cstdint>

// Records a disaster at the point; a point that is not a number records nothing.
void AddDisaster(float x, float y, float z);
// Records a wonder event of the caller's kind at the point (kind 0 makes followers admire it with
// the wide-eyed reaction, any other kind with the cheering one); nothing while wonders are
// suppressed or for a point that is not a number.
void AddWonderEvent(float x, float y, float z, int32_t kind);
// While set, AddWonderEvent records nothing: the level start rebuilds every plot at once, and each
// new plot would otherwise announce itself as a wonder.
void SetWonderEventsSuppressed(int32_t suppressed);
