/*
 * Builds the models, skins and composed textures that followers, scene objects and tools are drawn
 * with, and hands them out by slot. InitFollowerRenderResources walks the constant tables and
 * fills the shared gObjectRender, loading through gObjectResourceSource. A body's texture starts
 * as a tint pack, cached by the hash of its path, and is composed once for each player. Layer
 * sprites are loaded only when first asked for, from the tables given to SetFollowerTables.
 * FreeObjectRenderResources releases the packs and the recorded textures.
 */
#include <cstdio>

#include "frame/game_log.h"
#include "frame/resource_classes.h"
#include "frame/resource_tables.h"
#include "frame/texture_files.h"
#include "frame/world_draw.h"
#include "graphics/material.h"
#include "graphics/texture.h"
#include "qxcrt/qxcrt.h"
#include "render/object_render.h"
#include "render/object_render_internal.h"
#include "render/shader_binding.h"

namespace {

constexpr const char* kLayerFolder = "art/characters/follower_group/PNG_layers/";
constexpr int kPathSize = 160;

// One body's resources. The file names are picked by list, while the models and skins are the same
// for both lists.
struct BodyRow {
  const char* layers[FOLLOWER_LAYER_LISTS];  // file names in kLayerFolder
  const char* parts[FOLLOWER_LAYER_LISTS];   // null: the second model takes no texture
  int32_t model, skin;
  int32_t secondModel, secondSkin;
};

// The drawn (type002) lists take the same models; the big body keeps its type001 parts and the
// champion its type001 list.
constexpr BodyRow kBodies[FOLLOWER_BODIES] = {
    {{"female_type001.csv", "female_type002.csv"}, {nullptr, nullptr}, 9, 5, MODEL_ENUM_NONE, SKIN_ENUM_NONE},
    {{"male_type001.csv", "male_type002.csv"}, {nullptr, nullptr}, 27, 23, MODEL_ENUM_NONE, SKIN_ENUM_NONE},
    {{"male_alphareward_type001.csv", "male_alphareward_type002.csv"},
     {"male_alphareward_parts_type001.csv", "male_alphareward_parts_type002.csv"},
     27,
     23,
     24,
     20},
    {{"male_big_type001.csv", "male_big_type002.csv"},
     {"male_big_parts_type001.csv", "male_big_parts_type001.csv"},
     28,
     24,
     8,
     4},
    {{"male_champion_type001.csv", "male_champion_type001.csv"}, {nullptr, nullptr}, 29, 25, 30, 26},
};

struct SceneModel {
  int32_t model;
  int32_t skin;  // SKIN_ENUM_NONE: none
  int32_t shader;
};
// The row number is the slot GetObjectSceneModel takes. The ground model has to stay last, because
// InitFollowerRenderResources gives the last slot its own blend and culling treatment.
constexpr SceneModel kSceneModels[OBJECT_SCENE_MODELS] = {
    {37, 31, OBJECT_SHADER_FOLLOWER},  {39, SKIN_ENUM_NONE, OBJECT_SHADER_FOLLOWER},
    {33, SKIN_ENUM_NONE, OBJECT_SHADER_FOLLOWER}, {38, SKIN_ENUM_NONE, OBJECT_SHADER_FOLLOWER},
    {OBJECT_GROUND_MODEL, SKIN_ENUM_NONE, OBJECT_SHADER_ABODE},
};
constexpr int32_t kToolModels[OBJECT_TOOL_MODELS] = {25, 32, 26, 31};
// Skins pair with the tool models by index: 25 with 21, 32 with 28, 26 with 22. Model 31 has no
// skin here.
constexpr int32_t kToolSkins[OBJECT_TOOL_SKINS] = {21, 28, 22};
constexpr int32_t kToolAnimation = 27;

// ---- the default source: the resource tables and the frame's texture code ----
CQxResource* tableModelVariant(int32_t model, ShaderTechniqueRef* technique, CQxTexture* texture) {
  return GetModelVariant(model, technique, texture, nullptr);
}
CQxResource* tableSkin(int32_t skin) { return GetResource(RESOURCE_SKIN, skin, nullptr); }
CQxResource* tableAnimation(int32_t animation) { return GetResource(RESOURCE_ANIMATION, animation, nullptr); }
CQxResource* tableSprite(int32_t sprite) { return GetResource(RESOURCE_TEXTURE, sprite, nullptr); }
// The entries are matched by position, so their order must follow the fields of
// ObjectResourceSource.
constexpr ObjectResourceSource kTableSource{tableModelVariant, tableSkin,       tableAnimation,
                                            tableSprite,       TextureTintPack, CompositeTextureLayers};

// Gives null for a shader without a binding; the model is then requested with a null technique.
ShaderTechniqueRef* techniqueOf(int32_t shader) {
  VfxShaderBinding* binding = GetShaderTechniqueBinding(shader);
  return binding ? binding->technique : nullptr;
}

// Clears the blend bits in the model's own materials, either in all of them or in the first alone.
// Without a count function the count is 0 and nothing is changed.
void clearBlendBits(CQxResource* model, bool everyMaterial) {
  if (!model || !gResourceClassLink->modelMaterial) return;
  const int count = gResourceClassLink->modelMaterialCount ? gResourceClassLink->modelMaterialCount(model) : 0;
  for (int i = 0; i < (everyMaterial ? count : (count > 0 ? 1 : 0)); ++i)
    if (CQxMaterial* material = gResourceClassLink->modelMaterial(model, i)) material->flags &= ~QX_MATERIAL_BLEND_MASK;
}

// The composed texture of the list for the player, kept for the reset; null (logged) when the
// list gives nothing.
CQxTexture* listTexture(const char* file, int32_t player) {
  char path[kPathSize];
  std::snprintf(path, sizeof path, "%s%s", kLayerFolder, file);
  CQxTexture* texture = ComposeBodyTexture(FindOrLoadTintPack(path), player);
  ObjectRenderState& s = gObjectRender;
  if (!texture) {
    LogPrint(LOG_FOLLOWER, "Follower layers %s give no texture for player %d: the body is drawn untextured", path,
             player);
  } else if (s.textureCount < static_cast<int32_t>(sizeof s.textures / sizeof s.textures[0])) {
    s.textures[s.textureCount++] = texture;
  }
  return texture;
}

// Fills one set per player for this body and list. The players' sets ask for the same models and
// skins and differ in the composed textures.
void buildFollowerBodySet(int32_t list, int32_t body, ShaderTechniqueRef* technique) {
  const ObjectResourceSource& source = *gObjectResourceSource;
  const BodyRow& row = kBodies[body];
  for (int32_t player = 0; player < FOLLOWER_BODY_PLAYERS; ++player) {
    // The players of a body lie side by side: body 2, player 1 is entry 2 * FOLLOWER_BODY_PLAYERS
    // + 1. GetDrawnFollowerBodySet uses the same formula, so the two must change together.
    FollowerBodySet& set = gObjectRender.sets[list][body * FOLLOWER_BODY_PLAYERS + player];
    set.model = source.modelVariant(row.model, technique, listTexture(row.layers[list], player));
    clearBlendBits(set.model, false);
    if (row.secondModel != MODEL_ENUM_NONE) {
      // A null parts name skips listTexture altogether, so it takes no pack slot and logs nothing.
      CQxTexture* parts = row.parts[list] ? listTexture(row.parts[list], player) : nullptr;
      set.secondModel = source.modelVariant(row.secondModel, technique, parts);
      clearBlendBits(set.secondModel, false);
    }
    set.skin = source.skin(row.skin);
    set.secondSkin = row.secondSkin != SKIN_ENUM_NONE ? source.skin(row.secondSkin) : nullptr;
  }
}

}  // namespace

// The loads here go through this pointer. Replacing it affects later loads only; packs and sprites
// already cached stay as they are.
const ObjectResourceSource* gObjectResourceSource = &kTableSource;
const ObjectResourceSource* DefaultObjectResourceSource() { return &kTableSource; }

void FreeObjectRenderResources() {
  ObjectRenderState& s = gObjectRender;
  for (int32_t i = 0; i < s.packCount; ++i) {
    // FreeTintPack needs the pack's memory, so it runs before the block itself is freed. The block
    // came from qxcrt::calloc and must go back through qxcrt::free.
    FreeTintPack(s.packs[i]);
    qxcrt::free(s.packs[i]);
    s.packs[i] = nullptr;
  }
  s.packCount = 0;
  for (int32_t i = 0; i < s.textureCount; ++i) {
    delete s.textures[i];
    s.textures[i] = nullptr;
  }
  s.textureCount = 0;
}

// Kinds 1 to 3 ignore the flag. For other kinds only its low byte counts: 1 gives the female body,
// 0x100 the male one.
int32_t FollowerBodyIndex(int32_t kind, int32_t flag) {
  switch (kind) {
    case 1: return FOLLOWER_BODY_ALPHA_REWARD;
    case 2: return FOLLOWER_BODY_BIG;
    case 3: return FOLLOWER_BODY_CHAMPION;
    default: return (flag & 0xFF) == 0 ? FOLLOWER_BODY_MALE : FOLLOWER_BODY_FEMALE;
  }
}

const FollowerBodySet* GetFollowerBodySet(int32_t list, int32_t index) {
  if (list < 0 || list >= FOLLOWER_LAYER_LISTS || index < 0 || index >= FOLLOWER_DRAWN_SETS) return nullptr;
  return &gObjectRender.sets[list][index];
}

// Body and player are checked before they are joined into one index; otherwise a player one too
// high would silently yield the next body's first set.
const FollowerBodySet* GetDrawnFollowerBodySet(int32_t body, int32_t player) {
  if (body < 0 || body >= FOLLOWER_BODIES || player < 0 || player >= FOLLOWER_BODY_PLAYERS) return nullptr;
  return GetFollowerBodySet(1, body * FOLLOWER_BODY_PLAYERS + player);
}

TintPack* FindOrLoadTintPack(const char* path) {
  ObjectRenderState& s = gObjectRender;
  const uint32_t hash = HashFileName(path);
  for (int32_t i = 0; i < s.packCount; ++i)
    if (s.packs[i]->nameHash == hash) return s.packs[i];
  // The search runs first, so packs already held are still found when the table is full. The
  // refusal is logged once, as the flag then stays set.
  if (s.packCount >= OBJECT_TINT_PACKS) {
    if (!s.packsFullReported) LogPrint(LOG_FOLLOWER, "Tint packs full (%d): %s not loaded", OBJECT_TINT_PACKS, path);
    s.packsFullReported = true;
    return nullptr;
  }
  // The zeroed block matters: if loading writes nothing, entryCount stays 0 and ComposeBodyTexture
  // returns null.
  auto* pack = static_cast<TintPack*>(qxcrt::calloc(1, sizeof(TintPack)));
  if (!pack) return nullptr;
  gObjectResourceSource->loadTintPack(pack, path);
  // The pack is known by its name even when its file was missing, so that it is asked for once.
  pack->nameHash = hash;
  s.packs[s.packCount++] = pack;
  return pack;
}

// Accepts a null pack, so the result of FindOrLoadTintPack can be passed on unchecked.
CQxTexture* ComposeBodyTexture(const TintPack* pack, int32_t player) {
  if (!pack || pack->entryCount <= 0 || player < 0 || player >= TINT_PACK_TRIPLES) return nullptr;
  // Each layer's line carries one colour a player: the player's slot tints every layer.
  return gObjectResourceSource->compose(pack->width, pack->height, pack->entryCount, pack->images,
                                        pack->colours[player], BODY_TEXTURE_BASE);
}

// gResourceClassLink must be set before this runs, as the material changes go through it.
void InitFollowerRenderResources() {
  ObjectRenderState& s = gObjectRender;
  const ObjectResourceSource& source = *gObjectResourceSource;
  for (int i = 0; i < OBJECT_SCENE_MODELS; ++i) {
    const SceneModel& scene = kSceneModels[i];
    s.sceneModels[i] = source.modelVariant(scene.model, techniqueOf(scene.shader), nullptr);
    // There is a single scene skin, and only the first row names one (31); with a second such row
    // the later would win.
    if (scene.skin != SKIN_ENUM_NONE) s.sceneSkin = source.skin(scene.skin);
  }
  ShaderTechniqueRef* follower = techniqueOf(OBJECT_SHADER_FOLLOWER);
  for (int32_t list = 0; list < FOLLOWER_LAYER_LISTS; ++list)
    for (int32_t body = 0; body < FOLLOWER_BODIES; ++body) buildFollowerBodySet(list, body, follower);
  for (int i = 0; i < OBJECT_TOOL_MODELS; ++i) {
    s.toolModels[i] = source.modelVariant(kToolModels[i], nullptr, nullptr);
    if (i < OBJECT_TOOL_SKINS) s.toolSkins[i] = source.skin(kToolSkins[i]);
  }
  s.toolAnimation = source.animation(kToolAnimation);
  // An emptied cache makes GetFollowerLayerSprite load each sprite again at its next request.
  for (CQxResource*& sprite : s.sprites) sprite = nullptr;
  CQxResource* ground = s.sceneModels[OBJECT_SCENE_MODELS - 1];
  // Unlike the bodies, the ground has the blend bits cleared in all its materials.
  clearBlendBits(ground, true);
  const int materials = ground && gResourceClassLink->modelMaterialCount ? gResourceClassLink->modelMaterialCount(ground) : 0;
  for (int i = 0; i < materials; ++i)
    if (CQxMaterial* material = gResourceClassLink->modelMaterial(ground, i)) material->SetCullMode(1);
  s.resourcesBuilt = true;
}

CQxResource* GetObjectSceneModel(int32_t slot) {
  return slot >= 0 && slot < OBJECT_SCENE_MODELS ? gObjectRender.sceneModels[slot] : nullptr;
}
CQxResource* GetObjectToolModel(int32_t slot) {
  return slot >= 0 && slot < OBJECT_TOOL_MODELS ? gObjectRender.toolModels[slot] : nullptr;
}
CQxResource* GetObjectToolSkin(int32_t slot) {
  return slot >= 0 && slot < OBJECT_TOOL_SKINS ? gObjectRender.toolSkins[slot] : nullptr;
}

// Keeps the pointers without copying, so both tables must outlive their use. A null table or a
// count below 1 becomes 0 rows, which makes the lookups fail their range checks before touching
// the table.
void SetFollowerTables(const int32_t* layers, int32_t layerTypes, const float* values, int32_t valueRows) {
  ObjectRenderState& s = gObjectRender;
  s.layerTable = layers;
  s.layerTypes = layers && layerTypes > 0 ? layerTypes : 0;
  s.valueTable = values;
  s.valueRows = values && valueRows > 0 ? valueRows : 0;
}

CQxResource* GetFollowerLayerSprite(int32_t type, int32_t layer) {
  ObjectRenderState& s = gObjectRender;
  if (type < 0 || type >= s.layerTypes || layer < 0 || layer >= FOLLOWER_TABLE_COLUMNS) return nullptr;
  const int32_t* row = s.layerTable + static_cast<size_t>(type) * FOLLOWER_TABLE_COLUMNS;
  int32_t sprite = row[layer];
  // Column 0 is the type's default: a row starting with 12 gives sprite 12 for a layer marked
  // FOLLOWER_SPRITE_NONE.
  if (sprite == FOLLOWER_SPRITE_NONE) sprite = row[0];
  // Any other number past the cache is as good as none: it names no sprite.
  if (sprite < 0 || sprite >= FOLLOWER_SPRITE_CACHE) return nullptr;
  // A load that gives null leaves the entry empty, so it is tried again at the next request.
  if (!s.sprites[sprite]) s.sprites[sprite] = gObjectResourceSource->sprite(sprite);
  return s.sprites[sprite];
}

// Blends from column 0 to column 1: values 2 and 6 at t = 0.25 give 3. t is not clamped, so t = 2
// gives 10. A row outside the table gives 0.
float LerpFollowerTableValue(int32_t row, float t) {
  const ObjectRenderState& s = gObjectRender;
  if (row < 0 || row >= s.valueRows) return 0;
  const float* values = s.valueTable + static_cast<size_t>(row) * FOLLOWER_TABLE_COLUMNS;
  return values[0] + (values[1] - values[0]) * t;
}
