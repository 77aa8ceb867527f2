// Resource tables: game code names its models, skins, skeletons, animations, textures and shader
// techniques by enum id. Six generated CSV tables under "GeneratedDataFiles/" map each enum id to
// a resource name and a resource group; "Groups.csv" lists the groups. A group is loaded from its
// file on the first request for one of its resources, and everything of the six kinds that the
// tables place in it is then bound to its enum id, so later look-ups are one array read.
//
// Group files: the group named "x" is read from "x.group.bin" (the engine's loader appends ".bin"
// to the "x.group" the game asks for), through the resource manager's search paths.
//
// An enum id no table row names resolves to none, as do -1 and ids of groups that never load
// (load type 2) or whose file is missing; callers then draw or bind nothing.
//
// Application thread only.
#pragma once
#include <cstdint>

class CQxResource;
class CQxResGroup;
class CQxResManager;
class CQxGxShaderParam;
class CQxTexture;
class Locator;

// The shader parameter names under their fixed indices, registered by the game's main at start-up
// (app/game_main.cpp).
constexpr int SHADER_PARAM_NAMES = 25;
const char* GetShaderParamName(int index);
int GetShaderParamCount();

enum ResourceKind : int {
  RESOURCE_MODEL = 0,
  RESOURCE_SKIN = 1,
  RESOURCE_SKELETON = 2,
  RESOURCE_ANIMATION = 3,
  RESOURCE_TEXTURE = 4,
  RESOURCE_SHADER = 5,
};
constexpr int RESOURCE_KINDS = 6;

// Enum ids of each kind (the rows of its table).
constexpr int MODEL_ENUMS = 1581;
constexpr int SKIN_ENUMS = 32;
constexpr int SKELETON_ENUMS = 4;
constexpr int ANIMATION_ENUMS = 188;
constexpr int TEXTURE_ENUMS = 103;
constexpr int SHADER_ENUMS = 33;
constexpr int RESOURCE_GROUPS_MAX = 50;  // rows of the group table
constexpr int DEFAULT_SHADER_ENUM = 9;   // the technique every model starts with
constexpr int RESOURCE_TABLE_COLUMNS = 8;

// A slot: group index in the low 16 bits, position in the group's list in the high 16 bits.
constexpr uint32_t RESOURCE_SLOT_NONE = 0xFFFFFFFFu;
constexpr uint32_t RESOURCE_POSITION_UNBOUND = 0xFFFFu;

struct ResourceKindRow {
  uint32_t fileName;  // the engine's name hash of the resource name
  int32_t enumId;
  int32_t groupId;
};
static_assert(sizeof(ResourceKindRow) == 12, "kind table rows are 12 bytes");

struct ResourceGroupRow {
  char* fileName;
  int32_t loadType;
};

struct ResourceKindTable {
  const char* tableName;
  const char* fileName;
  const char* className;  // the engine class looked up in a group
  int32_t enumCount;
  ResourceKindRow* rows;
  uint32_t* slots;
  uint32_t* nameHashes;
  int32_t loaded;    // the table's loaded flag (set by every read of its file)
  int32_t rowCount;  // rows read
};

// A technique with its parameters looked up once, one per shader parameter name of the game.
struct ShaderTechniqueRef {
  CQxResource* technique;
  CQxGxShaderParam* params[SHADER_PARAM_NAMES];
};

// One model copy of the variant cache.
struct ModelVariant {
  CQxResource* technique;
  CQxResource* copy;
  CQxTexture* texture;
};

struct ResourceGroupKind {
  int32_t expected;  // enum ids of this kind the tables place in the group
  int32_t bound;
  CQxResource** resources;  // `expected` entries once the group is loaded
  int32_t* useCounts;
};

struct ResourceGroup {
  ResourceGroupKind kinds[RESOURCE_KINDS];
  Locator** locators;                // per bound model, made on first need
  ShaderTechniqueRef** techniqueRefs;  // per bound technique
  char* name;
  int32_t loadType;  // 2: never loaded
  int32_t loaded;
  CQxResGroup* engineGroup;  // null when the file could not be read

  static bool IsLoaded(int group);
  // Loads the group unless it is loaded or of load type 2; the loaded flag.
  bool Load();

  // The materials of a group are its textures (a level's ground, a house's walls). The material at
  // a position of the group's list, counted as one more use; none for an empty list or a position
  // past it. outExtra gets the position's extra word where the list keeps one (textures keep
  // none: null).
  static CQxResource* GetMaterial(ResourceGroup* group, int32_t slot, void** outExtra);
  // The material of a numbered entry of the texture table, its group bound first; none for -1.
  // The multiplayer hub prompt would take its pictures through this; nothing in its own rules
  // names what it reads, so nothing there calls it.
  static CQxResource* GetListedMaterial(int entry, void** outExtra);
};
constexpr int32_t RESOURCE_LOAD_NEVER = 2;

// Registers the locator class, frees existing groups, reads the group table and the six kind
// tables, then gives every model the default technique.
void InitResourceTables();
// Releases every group (and its engine group) and every model variant; the group count becomes 0.
void FreeResourceGroups();

// Loads the group and binds the resources of all six kinds that belong to it; an index at or
// past the group count is ignored.
void BindGroupResources(int group);

// The resource of that kind and enum id, binding its group first; its use count goes up. None for
// -1, an id no row names, a group that did not load or a resource the group lacks. `outExtra`
// receives the model's locator (models), the technique's ref (techniques) or null.
CQxResource* GetResource(int kind, int enumId, void** outExtra);
CQxResource* GetModel(int enumId, Locator** outLocator);
ShaderTechniqueRef* GetShaderTechnique(int enumId, void** outExtra);
// A copy of the model with the ref's technique and the texture on every material's first stage,
// made once per (technique, texture) and kept; the model itself when both are none.
CQxResource* GetModelVariant(int modelEnumId, ShaderTechniqueRef* techniqueRef, CQxTexture* texture,
                             Locator** outLocator);

// Sets the technique of every material; with setBlend each material first takes blending
// (0x40000) when its first-stage texture has alpha and none otherwise. Nothing for a model without
// materials or whose first material has the technique already.
void ApplyTechniqueToModel(CQxResource* model, CQxResource* technique, bool setBlend);
void ApplyShaderRefToModel(CQxResource* model, const ShaderTechniqueRef* ref);
// Every cached variant of the old technique takes the new one.
void ReplaceTechniqueInVariants(CQxResource* oldTechnique, CQxResource* newTechnique);
// Points the ref at the technique and looks its parameters up again.
void SetShaderTechniqueRef(ShaderTechniqueRef* ref, CQxResource* technique);

// Model enum 0 to 1,580 with the technique of DEFAULT_SHADER_ENUM; nothing when that is none.
void ApplyDefaultTechnique();

CQxResManager* GetResourceManager();

// ---- queries of the tables and groups ----
int GetResourceGroupCount();
ResourceGroup* GetResourceGroup(int group);  // null out of range
const ResourceKindTable* GetResourceKindTable(int kind);
uint32_t GetResourceSlot(int kind, int enumId);  // RESOURCE_SLOT_NONE out of range
// The enum id of that kind whose name hash is given; -1 when none.
int FindResourceEnum(int kind, uint32_t nameHash);
