#include "terrain/vertex_patch.h"

#include "frame/game_reset.h"

namespace {

constexpr VertexAdjustmentPatch inactivePatch() {
  VertexAdjustmentPatch p{};
  p.m_inactive = 1;
  for (float& d : p.m_hDiffApplied) d = VERTEX_NOT_ADJUSTED;
  return p;
}

void resetPatches() {
  for (VertexAdjustmentPatch& p : gVertexAdjustmentPatches) p = inactivePatch();
}

}  // namespace

constinit VertexAdjustmentPatch gVertexAdjustmentPatches[VERTEX_PATCH_COUNT] = {
    inactivePatch(), inactivePatch(), inactivePatch(), inactivePatch(), inactivePatch(),
    inactivePatch(), inactivePatch(), inactivePatch(), inactivePatch(), inactivePatch()};

GAME_RESET_HOOK(VertexPatches, resetPatches);
