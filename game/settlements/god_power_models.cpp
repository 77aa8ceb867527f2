#include "settlements/god_power_models.h"

#include "frame/game_reset.h"
#include "frame/resource_tables.h"

namespace {
CQxResource* worldModel(int32_t enumId) { return GetModel(enumId, nullptr); }
constexpr GodPowerModelSource kWorldModels{worldModel};
void resetSource() { gGodPowerModelSource = &kWorldModels; }
GAME_RESET_HOOK(GodPowerModels, resetSource);
}  // namespace

const GodPowerModelSource* gGodPowerModelSource = &kWorldModels;

CQxResource* GodPowerModel(int32_t enumId) {
  return gGodPowerModelSource && gGodPowerModelSource->model ? gGodPowerModelSource->model(enumId) : nullptr;
}
