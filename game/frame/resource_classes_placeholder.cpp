// Stands in until the engine's model and shader technique classes are built: models have no
// materials and cannot be copied, techniques have no parameters.
#include "frame/game_reset.h"
#include "frame/resource_classes.h"
#include "util/managed.h"

namespace {

int noMaterials(CQxResource*) { return 0; }
CQxMaterial* noMaterial(CQxResource*, int) { return nullptr; }
CQxResource* noCopy(CQxResource*) { return nullptr; }
void deleteCopy(CQxResource* copy) { delete copy; }
// A technique derives from the resource class alone, so both name the same address.
CQxGxShaderTechnique* techniqueOf(CQxResource* technique) {
  return reinterpret_cast<CQxGxShaderTechnique*>(technique);
}
CQxGxShaderParam* noParam(CQxResource*, const char*) { return nullptr; }

constexpr ResourceClassLink kPlaceholderLink{noMaterials, noMaterial, noCopy, deleteCopy, techniqueOf, noParam};

void resetResourceClassLink() { gResourceClassLink = &kPlaceholderLink; }
GAME_RESET_HOOK(ResourceClassLink, resetResourceClassLink);

}  // namespace

const ResourceClassLink* gResourceClassLink = &kPlaceholderLink;
const ResourceClassLink* DefaultResourceClassLink() { return &kPlaceholderLink; }
