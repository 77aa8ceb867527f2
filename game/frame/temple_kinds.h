// The temple kinds' values, read from the boot table's "Temple Types" rows when the level starts
// (app/game_loop_services.cpp).
//
// Application thread only.
#pragma once
#include <cstdint>

struct TempleKindValues {
  float w, h, radius, timeToBuild, effect;
  const char* name;  // the table's texts; null until a row gives them
  const char* description;
};
// The kind's values (0 to 15), null for another kind.
const TempleKindValues* GetTempleKindValues(int32_t kind);
void ApplyTempleTypes();
