// The engine's own classes behind the resource tables: models with their materials and copies,
// and techniques with their parameters.
#include "frame/resource_classes.h"

#include "frame/game_reset.h"
#include "graphics/model.h"
#include "gx/gx_shader.h"
#include "util/managed.h"

namespace {

// A resource bound as a model (or technique) that is of another class is none.
CQxModel* modelOf(CQxResource* model) { return dynamic_cast<CQxModel*>(model); }

int materialCount(CQxResource* resource) {
  CQxModel* model = modelOf(resource);
  return model ? model->materials.Length() : 0;
}
CQxMaterial* materialAt(CQxResource* resource, int index) {
  CQxModel* model = modelOf(resource);
  return model && index >= 0 && index < model->materials.Length() ? model->materials[index] : nullptr;
}
CQxResource* copyModel(CQxResource* resource) {
  CQxModel* model = modelOf(resource);
  return model ? model->Copy() : nullptr;
}
// A copy's destructor frees its material copies and leaves the shared blocks to the original.
void deleteCopy(CQxResource* copy) { delete copy; }
CQxGxShaderTechnique* techniqueOf(CQxResource* technique) { return dynamic_cast<CQxGxShaderTechnique*>(technique); }
CQxGxShaderParam* techniqueParam(CQxResource* technique, const char* name) {
  CQxGxShaderTechnique* t = techniqueOf(technique);
  return t ? t->GetParam(name) : nullptr;
}

void renderModel(CQxResource* resource) {
  CQxModel* model = modelOf(resource);
  if (model) model->Render(false, 0);
}

constexpr ResourceClassLink kEngineLink{materialCount, materialAt,     copyModel,  deleteCopy,
                                        techniqueOf,   techniqueParam, renderModel};

void resetResourceClassLink() { gResourceClassLink = &kEngineLink; }
GAME_RESET_HOOK(ResourceClassLink, resetResourceClassLink);

}  // namespace

const ResourceClassLink* gResourceClassLink = &kEngineLink;
const ResourceClassLink* DefaultResourceClassLink() { return &kEngineLink; }
