// The world's animated and built objects drawn near the camera: the villagers' skinned bodies,
// whose textures are composed per player from layer lists, and the buildings (abodes and
// temples), each in an opaque pass and a second pass behind a shader binding; and the follower
// render resources those draws use, built once at boot step 3 (the scene and tool models, ten
// body-set pairs whose textures are composed per player from layer lists, a 188-place layer sprite
// cache). An abode's visual update has nothing to advance: all it shows is worked out from its
// record at each draw.
//
// Only objects inside the 48 x 48 square around the camera focus are drawn. The opaque passes
// find them with one spatial partition query each and keep the result list for their second
// pass, which hands the result nodes back. A kept list whose second pass never ran (drawing
// switched off in between, a debug switch) is handed back before the next query, so the 4,096
// result nodes cannot drain.
//
// Headless (no graphics module) the four passes are skipped; the abodes' per-frame visual update
// (UpdateNearbyAbodeVisuals) still runs, from the frame's abode pass, before its drawing.
//
// Outside data is checked before it indexes anything: a model or skin number outside the loaded
// tables gives none, and a body set without a model draws nothing (logged once); a missing layer
// list leaves its body untextured (logged); sprite and layer-table lookups out of range give none.
//
// State: the body sets, scene and tool models, tint packs, the sprite cache, the layer tables,
// the kept query results and the building binding, in one record with a reset hook. Application
// thread only.
#pragma once
#include <cstdint>

class CQxResource;
class CQxTexture;
struct ShaderTechniqueRef;
struct TintPack;
struct VfxShaderBinding;

// ---- follower bodies ----
constexpr int FOLLOWER_BODIES = 5;        // female, male, alpha reward, big, champion
constexpr int FOLLOWER_LAYER_LISTS = 2;   // the type001 and the type002 lists
constexpr int FOLLOWER_BODY_PLAYERS = 2;  // textures are composed for players 0 and 1
constexpr int FOLLOWER_BODY_SETS = FOLLOWER_BODIES * FOLLOWER_LAYER_LISTS * FOLLOWER_BODY_PLAYERS;
constexpr int FOLLOWER_DRAWN_SETS = FOLLOWER_BODIES * FOLLOWER_BODY_PLAYERS;  // the type002 list's
constexpr int32_t FOLLOWER_BODY_FEMALE = 0;
constexpr int32_t FOLLOWER_BODY_MALE = 1;
constexpr int32_t FOLLOWER_BODY_ALPHA_REWARD = 2;
constexpr int32_t FOLLOWER_BODY_BIG = 3;
constexpr int32_t FOLLOWER_BODY_CHAMPION = 4;
constexpr int32_t MODEL_ENUM_NONE = 1581;  // a model number that names no model
constexpr int32_t SKIN_ENUM_NONE = 32;     // a skin number that names no skin
constexpr uint32_t BODY_TEXTURE_BASE = 0xFF000000u;  // opaque black under the layers

struct FollowerBodySet {
  CQxResource* model;        // null when the tables lack it: the set draws nothing
  CQxResource* skin;
  CQxResource* secondModel;  // may be null
  CQxResource* secondSkin;
};

// The body of a follower's kind and flag: kind 1 the alpha reward, 2 the big one, 3 the champion;
// any other kind the male when the flag byte is 0, else the female.
int32_t FollowerBodyIndex(int32_t kind, int32_t flag);
// The drawn set (type002 list) of the body and player (0 or 1): index body x 2 + player; null
// outside those ranges.
const FollowerBodySet* GetDrawnFollowerBodySet(int32_t body, int32_t player);
// Draws the drawn set of the body and player with the skeleton the animation context holds, then
// clears the context's skin and skeleton; a set without a model draws nothing (logged once).
void DrawFollowerBodySet(int32_t body, int32_t player);
// Any of the 20 sets: list 0 (type001) or 1 (type002), then body x 2 + player; null out of range.
const FollowerBodySet* GetFollowerBodySet(int32_t list, int32_t index);

// ---- resources ----
// Once during boot, after the resource tables and techniques: the scene models, the ten body-set
// pairs with their composed textures, the tool models with their skins and animation, the layer
// sprite cache cleared, and the ground model's blend bits cleared with back faces culled.
void InitFollowerRenderResources();

// The shader table's techniques the object passes draw with.
constexpr int32_t OBJECT_SHADER_FOLLOWER = 10;  // the land technique: objects standing on the land
constexpr int32_t OBJECT_SHADER_ABODE = 11;
constexpr int32_t OBJECT_SHADER_BUILDING = 19;

// The scene models (by resource-table model number) and the tool models built at boot.
constexpr int OBJECT_SCENE_MODELS = 5;
constexpr int32_t OBJECT_GROUND_MODEL = 1294;  // drawn without blending, back faces culled
constexpr int OBJECT_TOOL_MODELS = 4;
CQxResource* GetObjectSceneModel(int32_t slot);  // 0..4: models 37, 39, 33, 38, 1294
CQxResource* GetObjectToolModel(int32_t slot);   // 0..3: models 25, 32, 26, 31
CQxResource* GetObjectToolSkin(int32_t slot);    // 0..2: skins 21, 28, 22; none for slot 3

// Where the resources come from: the resource tables, the tint packs and the texture composer. A
// test may point gObjectResourceSource at a record of its own; the game's reset puts the default
// back.
struct ObjectResourceSource {
  // The model copied once per technique and texture override (the model itself for neither).
  CQxResource* (*modelVariant)(int32_t model, ShaderTechniqueRef* technique, CQxTexture* texture);
  CQxResource* (*skin)(int32_t skin);
  CQxResource* (*animation)(int32_t animation);
  CQxResource* (*sprite)(int32_t sprite);
  void (*loadTintPack)(TintPack* pack, const char* path);
  CQxTexture* (*compose)(int32_t width, int32_t height, int32_t layerCount, const uint32_t* const* layers,
                         const uint32_t* tints, uint32_t base);
};
extern const ObjectResourceSource* gObjectResourceSource;
const ObjectResourceSource* DefaultObjectResourceSource();

// The loaded tint pack of the layer list (known by HashFileName, frame/texture_files.h), loading it
// when missing; null only when every pack
// place is taken (reported once).
TintPack* FindOrLoadTintPack(const char* path);
// The composed body texture of the pack for the player: the pack's layer images over opaque
// black, each tinted by the player's colour slot; null when the pack gives nothing to compose.
CQxTexture* ComposeBodyTexture(const TintPack* pack, int32_t player);

// ---- the follower tables ----
constexpr int FOLLOWER_TABLE_COLUMNS = 97;
constexpr int32_t FOLLOWER_SPRITE_NONE = 188;
constexpr int FOLLOWER_SPRITE_CACHE = 188;
// The layer table (97 sprite numbers a type) and the value table (97 floats a row), read from the
// data when they load; the arrays stay the caller's and must outlive their use.
void SetFollowerTables(const int32_t* layers, int32_t layerTypes, const float* values, int32_t valueRows);
// The sprite of the type's layer: an entry of 188 falls back to column 0, and 188 there gives
// null; a sprite is taken from the resource tables on first use and then kept.
CQxResource* GetFollowerLayerSprite(int32_t type, int32_t layer);
// first + (second - first) x t, with the first two floats of the value table's row; 0 for a row
// that is not there.
float LerpFollowerTableValue(int32_t row, float t);

// ---- the passes ----
// The square around the camera focus the passes draw in.
constexpr float OBJECT_DRAW_RANGE = 24.0f;
void DrawNearbyFollowers(const VfxShaderBinding* binding);
void DrawFollowerSecondPass(const VfxShaderBinding* binding);
void DrawNearbyBuildings(const VfxShaderBinding* binding, float seconds);
void DrawBuildingsSecondPass(const VfxShaderBinding* binding, float seconds);
// Every abode strictly within 24 units of the focus gets its per-frame visual update.
void UpdateNearbyAbodeVisuals(float seconds);
// Hands back the kept query results (the level's reset, and each opaque pass before it queries).
void ReleaseKeptObjectResults();

// ---- state a test reads ----
struct ObjectRenderView {
  bool resourcesBuilt;
  int32_t tintPacks;
  int32_t keptFollowers;  // result nodes kept for the second follower pass
  int32_t keptAbodes;
  const VfxShaderBinding* buildingBinding;
  int32_t missingModelReports;  // body sets found without a model, each logged once
};
ObjectRenderView GetObjectRenderView();
