// Where the god powers' and the chests' models come from: the world model list (GetModel), or a
// record of a test's own; the game's reset puts the default back. Drawing only.
#pragma once
#include <cstdint>

class CQxAnim;
class CQxResource;

// The meteor rock's entry in the world model list.
constexpr int32_t METEOR_ROCK_MODEL = 1452;

struct GodPowerModelSource {
  CQxResource* (*model)(int32_t enumId);  // null when the model is absent
  // The animation kept with a model (the chest lid's hinge); null when it has none.
  CQxAnim* (*animation)(int32_t enumId);
};
extern const GodPowerModelSource* gGodPowerModelSource;

CQxResource* GodPowerModel(int32_t enumId);
CQxAnim* GodPowerModelAnimation(int32_t enumId);
