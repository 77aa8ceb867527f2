#include "settlements/god_power_models.h"

#include "anim/anim.h"
#include "frame/game_reset.h"
#include "frame/resource_tables.h"
#include "resources/resmanager.h"

namespace {
CQxResource* worldModel(int32_t enumId) { return GetModel(enumId, nullptr); }
// A model's group keeps its animation under the model's own name, as it keeps its locator; the
// group is bound when the model was asked for, so this only looks it up.
CQxAnim* worldAnimation(int32_t enumId) {
  const ResourceKindTable* table = GetResourceKindTable(RESOURCE_MODEL);
  const uint32_t slot = GetResourceSlot(RESOURCE_MODEL, enumId);
  if (!table || slot == RESOURCE_SLOT_NONE) return nullptr;
  const ResourceGroup* group = GetResourceGroup(static_cast<int>(slot & 0xFFFFu));
  if (!group || !group->loaded || !group->engineGroup) return nullptr;
  return dynamic_cast<CQxAnim*>(group->engineGroup->GetResNamed(table->nameHashes[enumId], "CQxAnim", 0, false));
}
constexpr GodPowerModelSource kWorldModels{worldModel, worldAnimation};
void resetSource() { gGodPowerModelSource = &kWorldModels; }
GAME_RESET_HOOK(GodPowerModels, resetSource);
}  // namespace

const GodPowerModelSource* gGodPowerModelSource = &kWorldModels;

CQxResource* GodPowerModel(int32_t enumId) {
  return gGodPowerModelSource && gGodPowerModelSource->model ? gGodPowerModelSource->model(enumId) : nullptr;
}

CQxAnim* GodPowerModelAnimation(int32_t enumId) {
  return gGodPowerModelSource && gGodPowerModelSource->animation ? gGodPowerModelSource->animation(enumId) : nullptr;
}
