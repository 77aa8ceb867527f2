// Stands in until the engine's model class is built: models have no materials and cannot be
// copied. Techniques are the engine's own.
#include "frame/game_reset.h"
#include "frame/resource_classes.h"
#include "gx/gx_shader.h"
#include "util/managed.h"

namespace {

int noMaterials(CQxResource*) { return 0; }
CQxMaterial* noMaterial(CQxResource*, int) { return nullptr; }
CQxResource* noCopy(CQxResource*) { return nullptr; }
void deleteCopy(CQxResource* copy) { delete copy; }
// A resource bound as a technique that is of another class is no technique.
CQxGxShaderTechnique* techniqueOf(CQxResource* technique) { return dynamic_cast<CQxGxShaderTechnique*>(technique); }
CQxGxShaderParam* techniqueParam(CQxResource* technique, const char* name) {
  CQxGxShaderTechnique* t = techniqueOf(technique);
  return t ? t->GetParam(name) : nullptr;
}

constexpr ResourceClassLink kPlaceholderLink{noMaterials, noMaterial, noCopy, deleteCopy, techniqueOf, techniqueParam};

void resetResourceClassLink() { gResourceClassLink = &kPlaceholderLink; }
GAME_RESET_HOOK(ResourceClassLink, resetResourceClassLink);

}  // namespace

const ResourceClassLink* gResourceClassLink = &kPlaceholderLink;
const ResourceClassLink* DefaultResourceClassLink() { return &kPlaceholderLink; }
