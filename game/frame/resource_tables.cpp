/*
 * Turns enum ids into engine resources through one packed slot per id. InitResourceTables reads
 * the group table first, then the six kind tables, whose indexing gives each listed id an unbound
 * slot and counts how many resources its group expects. The first GetResource for an id in an
 * unloaded group loads that group and binds its ids, rewriting the slots with list positions, so
 * later requests only unpack a slot and check bounds. Model variants are copies cached per model
 * id. g_rows and g_res hold all the shared state, and releaseAll empties it before the tables are
 * read again.
 */
#include "frame/resource_tables.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "frame/config_files.h"
#include "frame/data_tables.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/locator.h"
#include "frame/resource_classes.h"
#include "graphics/material.h"
#include "graphics/texture.h"
#include "image/bitmap.h"
#include "qxcrt/qxcrt.h"
#include "resources/resmanager.h"

namespace {

// The six kinds share flat arrays of 1581 + 32 + 4 + 188 + 103 + 33 = 1941 entries, so a new kind
// has to be added to this sum as well as to kKinds.
constexpr int kAllEnums = MODEL_ENUMS + SKIN_ENUMS + SKELETON_ENUMS + ANIMATION_ENUMS + TEXTURE_ENUMS + SHADER_ENUMS;

struct KindSpec {
  const char* tableName;
  const char* fileName;
  const char* className;
  int32_t enumCount;
};
// Indexed by ResourceKind, so the order of the rows must follow the enum. enumCount limits both
// the rows read from a file and the ids accepted from them.
constexpr KindSpec kKinds[RESOURCE_KINDS] = {
    {"Model Values", "GeneratedDataFiles/Models.csv", "CQxModel", MODEL_ENUMS},
    {"Skin Values", "GeneratedDataFiles/Skins.csv", "CQxAnimSkin", SKIN_ENUMS},
    {"Skel Values", "GeneratedDataFiles/Skels.csv", "CQxAnimSkel", SKELETON_ENUMS},
    {"Anim Values", "GeneratedDataFiles/Anims.csv", "CQxAnim", ANIMATION_ENUMS},
    {"Texture Values", "GeneratedDataFiles/Textures.csv", "CQxTexture", TEXTURE_ENUMS},
    {"Shader Values", "GeneratedDataFiles/Shaders.csv", "CQxGxShaderTechnique", SHADER_ENUMS},
};
constexpr char kGroupTable[] = "Group Values";
constexpr char kGroupFile[] = "GeneratedDataFiles/Groups.csv";

// A growable array of the copies made of one model; g_rows.variants is indexed by model enum id.
struct VariantCache {
  ModelVariant* entries;
  int32_t count;
  int32_t capacity;
};

// The tables' rows are written by the CSV reader at fixed addresses, so they live here for the
// whole run; they are too large for the application stack and are cleared in place.
struct ResourceRows {
  // kindRows, slots and nameHashes are cut into one run per kind at the same offsets. The rows
  // keep the file's order, while the other two are indexed by enum id within the run.
  ResourceKindRow kindRows[kAllEnums];
  uint32_t slots[kAllEnums];
  uint32_t nameHashes[kAllEnums];
  ResourceGroupRow groupRows[RESOURCE_GROUPS_MAX];
  VariantCache variants[MODEL_ENUMS];
};
ResourceRows g_rows;

// The loaded flags and row counts in here are registered with the tables by address, so this state
// must stay in one place for the whole run.
struct ResourceState {
  ResourceKindTable kinds[RESOURCE_KINDS];
  ResourceGroup* groups;
  int32_t groupCount;
  int32_t groupTableLoaded;
  int32_t groupRowCount;
};
ResourceState g_res;

// Gives each kind its run of the shared arrays. Models start at 0, skins at 1581, skeletons at
// 1613, animations at 1617, textures at 1805 and shaders at 1908, which ends at 1941.
void setUpKindTables() {
  int offset = 0;
  for (int k = 0; k < RESOURCE_KINDS; ++k) {
    ResourceKindTable& t = g_res.kinds[k];
    t = ResourceKindTable{kKinds[k].tableName, kKinds[k].fileName, kKinds[k].className, kKinds[k].enumCount,
                          &g_rows.kindRows[offset], &g_rows.slots[offset], &g_rows.nameHashes[offset], 0, 0};
    offset += kKinds[k].enumCount;
  }
  // Zeroed slots would not mean "none": 0 reads as position 0 of group 0.
  for (uint32_t& slot : g_rows.slots) slot = RESOURCE_SLOT_NONE;
}

bool validKind(int kind) { return kind >= 0 && kind < RESOURCE_KINDS; }

// Copies are deleted through the class link, so the record in use must be able to delete what
// copyModel returned. This runs before the groups are destroyed, while the originals that the
// copies share data with still exist.
void freeVariants() {
  for (VariantCache& cache : g_rows.variants) {
    for (int32_t i = 0; i < cache.count; ++i)
      if (cache.entries[i].copy) gResourceClassLink->deleteModelCopy(cache.entries[i].copy);
    qxcrt::free(cache.entries);
    cache = VariantCache{};
  }
}

void freeGroup(ResourceGroup& group, CQxResManager* manager) {
  for (int k = 0; k < RESOURCE_KINDS; ++k) {
    qxcrt::free(group.kinds[k].resources);
    qxcrt::free(group.kinds[k].useCounts);
  }
  // Only positions below bound were ever filled. The refs were allocated by makeTechniqueRef and
  // belong to the group, whereas the locators array holds pointers found in the engine group, so
  // only the array itself is freed.
  if (group.techniqueRefs) {
    for (int32_t i = 0; i < group.kinds[RESOURCE_SHADER].bound; ++i) qxcrt::free(group.techniqueRefs[i]);
  }
  qxcrt::free(group.techniqueRefs);
  qxcrt::free(group.locators);
  qxcrt::free(group.name);
  // The resource pointers in the lists were found in this engine group and are not freed one by
  // one; destroying the group ends their use.
  if (group.engineGroup && manager) manager->DestroyGroup(group.engineGroup);
  group = ResourceGroup{};
}

// Frees what the module holds. Without a resource manager its engine groups have gone with it,
// and so have the models the variants share data with: the copies are then left to the heap.
void releaseAll(CQxResManager* manager) {
  if (manager) {
    freeVariants();
  } else {
    for (VariantCache& cache : g_rows.variants) {
      qxcrt::free(cache.entries);
      cache = VariantCache{};
    }
  }
  for (int32_t g = 0; g < g_res.groupCount; ++g) freeGroup(g_res.groups[g], manager);
  qxcrt::free(g_res.groups);
  g_res.groups = nullptr;
  g_res.groupCount = 0;
  // Old slots would name groups and positions that no longer exist. With every slot at none,
  // look-ups fail until the tables are indexed again.
  for (uint32_t& slot : g_rows.slots) slot = RESOURCE_SLOT_NONE;
}

void resetResourceTables() {
  // Releasing has to come first, because the clearing below wipes the pointers and counts it works
  // from. setUpKindTables comes last, since g_res loses its table pointers too.
  releaseAll(QxResManager());
  std::memset(&g_rows, 0, sizeof g_rows);
  g_res = ResourceState{};
  setUpKindTables();
}
GAME_RESET_HOOK(ResourceTables, resetResourceTables);

// Registers the table once; a later boot reads its file again through the registry.
void readTable(const char* tableName, const char* fileName, int rowStride, int rows, void* firstRow,
               const char* const* columns, const int* offsets, const int* cellKinds, int columnCount,
               int32_t* loaded, int32_t* rowCount) {
  // Registration hands over the addresses of the rows, the loaded flag and the row count, so
  // callers must pass storage that outlives the call. On a later read only the file is registered
  // again, and it fills the same storage.
  int t = FindTable(tableName);
  if (t < 0) {
    t = RegisterTable(tableName, rowStride, rows, RESOURCE_TABLE_COLUMNS, loaded, TABLE_LAYOUT_RECORDS, rowCount);
    for (int c = 0; c < columnCount; ++c)
      AddTableColumn(t, columns[c], static_cast<uint8_t*>(firstRow) + offsets[c], cellKinds[c]);
  }
  *rowCount = 0;
  // The generated tables are read with the balance folder switched off; the setting is left at 1
  // on return.
  SetUseBalanceFolder(0);
  RegisterTableFile(fileName, nullptr, tableName, nullptr);
  SetUseBalanceFolder(1);
}

void readResourceGroups() {
  static constexpr const char* kColumns[] = {"FileName", "LoadType"};
  static constexpr int kOffsets[] = {offsetof(ResourceGroupRow, fileName), offsetof(ResourceGroupRow, loadType)};
  static constexpr int kCells[] = {CELL_STRING, CELL_INT32};
  // Clearing the rows leaves null names behind the last row read, and the count below stops at the
  // first such name.
  std::memset(g_rows.groupRows, 0, sizeof g_rows.groupRows);
  readTable(kGroupTable, kGroupFile, sizeof(ResourceGroupRow), RESOURCE_GROUPS_MAX, g_rows.groupRows, kColumns,
            kOffsets, kCells, 2, &g_res.groupTableLoaded, &g_res.groupRowCount);
  // A group's index is its row number, which is what GroupId in the kind tables refers to.
  // Counting stops at the first empty name: for rows "a", "b", "", "d" the count is 2, and kind
  // rows that name group 3 are ignored.
  int count = 0;
  while (count < g_res.groupRowCount && count < RESOURCE_GROUPS_MAX && g_rows.groupRows[count].fileName &&
         g_rows.groupRows[count].fileName[0])
    ++count;
  if (count == 0) return;
  g_res.groups = static_cast<ResourceGroup*>(qxcrt::calloc(static_cast<size_t>(count), sizeof(ResourceGroup)));
  if (!g_res.groups) {
    LogPrint(LOG_RESOURCE_MANAGER, "ResourceManager: no memory for %d groups", count);
    return;
  }
  for (int g = 0; g < count; ++g) {
    g_res.groups[g].name = qxcrt::strdup(g_rows.groupRows[g].fileName);
    g_res.groups[g].loadType = g_rows.groupRows[g].loadType;
  }
  // Set last, so a failed allocation leaves the count at 0 and no look-up reaches the null array.
  g_res.groupCount = count;
}

// Rebuilds the slots and name hashes of one kind from its rows. The group table must have been
// read already, because group ids are checked against groupCount and the groups' expected counts
// go up here.
void indexResourceTable(int kind) {
  ResourceKindTable& t = g_res.kinds[kind];
  t.loaded = 0;
  for (int32_t i = 0; i < t.enumCount; ++i) {
    t.slots[i] = RESOURCE_SLOT_NONE;
    t.nameHashes[i] = 0;
  }
  // The first row of an id wins; rows of unknown ids or groups are ignored.
  const int32_t rows = t.rowCount < t.enumCount ? t.rowCount : t.enumCount;
  for (int32_t r = 0; r < rows; ++r) {
    const ResourceKindRow& row = t.rows[r];
    if (row.enumId < 0 || row.enumId >= t.enumCount || row.groupId < 0 || row.groupId >= g_res.groupCount) continue;
    if (t.slots[row.enumId] != RESOURCE_SLOT_NONE) continue;
    // An id placed in group 3 gets 0xFFFF0003: group 3 in the low half, not yet bound in the high
    // half. The limit of 50 groups keeps a real slot from ever equalling RESOURCE_SLOT_NONE.
    t.slots[row.enumId] = static_cast<uint32_t>(row.groupId) | (RESOURCE_POSITION_UNBOUND << 16);
    t.nameHashes[row.enumId] = row.fileName;
    // Load sizes the group's lists by this count, so it must go up exactly once for each slot
    // filled.
    ++g_res.groups[row.groupId].kinds[kind].expected;
  }
}

void readResourceKindTable(int kind) {
  static constexpr const char* kColumns[] = {"FileName", "EnumId", "GroupId"};
  static constexpr int kOffsets[] = {offsetof(ResourceKindRow, fileName), offsetof(ResourceKindRow, enumId),
                                     offsetof(ResourceKindRow, groupId)};
  static constexpr int kCells[] = {CELL_NAME_HASH, CELL_INT32, CELL_INT32};
  ResourceKindTable& t = g_res.kinds[kind];
  // Clears the rows of an earlier read, so a shorter file leaves none of them behind.
  if (t.rows) std::memset(t.rows, 0, sizeof(ResourceKindRow) * static_cast<size_t>(t.enumCount));
  readTable(t.tableName, t.fileName, sizeof(ResourceKindRow), t.enumCount, t.rows, kColumns, kOffsets, kCells, 3,
            &t.loaded, &t.rowCount);
  indexResourceTable(kind);
}

bool textureHasAlpha(const CQxTexture* texture) {
  return texture && (QxImageFormatRowOf(texture->image.GetFormat()).properties & kQxFormatAlpha);
}

// The material's draws already filed in this frame's lists were made with its old settings.
void resetPendingState(CQxMaterial* material) {
  for (void*& link : material->listLinks) link = nullptr;
}

// Returns null when there is no memory. The caller stores the ref in the group's techniqueRefs,
// and freeGroup frees it.
ShaderTechniqueRef* makeTechniqueRef(CQxResource* technique) {
  auto* ref = static_cast<ShaderTechniqueRef*>(qxcrt::calloc(1, sizeof(ShaderTechniqueRef)));
  if (ref) SetShaderTechniqueRef(ref, technique);
  return ref;
}

// Gives the group's ids of one kind their list positions in ascending id order. If ids 7 and 12
// are the only ones in group 3, their slots go from 0xFFFF0003 to 0x00000003 and 0x00010003.
void bindKind(ResourceGroup& group, int g, int kind) {
  ResourceKindTable& t = g_res.kinds[kind];
  ResourceGroupKind& list = group.kinds[kind];
  // Stopping at expected keeps the writes inside the arrays and ends the scan once the last id is
  // placed. After a failed allocation expected is 0, so nothing is written.
  for (int32_t e = 0; e < t.enumCount && list.bound < list.expected; ++e) {
    const uint32_t slot = t.slots[e];
    if ((slot & 0xFFFFu) != static_cast<uint32_t>(g) || (slot >> 16) != RESOURCE_POSITION_UNBOUND) continue;
    CQxResource* found = group.engineGroup ? group.engineGroup->GetResNamed(t.nameHashes[e], t.className, 0, false)
                                           : nullptr;
    // A resource the group lacks still takes a position, with a null entry. Its id then counts as
    // bound and is not searched for again.
    const int32_t position = list.bound++;
    list.resources[position] = found;
    list.useCounts[position] = 0;
    t.slots[e] = static_cast<uint32_t>(g) | static_cast<uint32_t>(position) << 16;
    // A model's locator is looked up under the same name hash as the model; the entry stays null
    // when the group has none.
    if (kind == RESOURCE_MODEL && found) {
      group.locators[position] =
          dynamic_cast<Locator*>(group.engineGroup->GetResNamed(t.nameHashes[e], "Locator", 0, false));
    } else if (kind == RESOURCE_SHADER && found) {
      group.techniqueRefs[position] = makeTechniqueRef(found);
    }
  }
}

}  // namespace

bool ResourceGroup::IsLoaded(int group) {
  return group >= 0 && group < g_res.groupCount && g_res.groups[group].loaded != 0;
}

// Reads the file and allocates empty lists but binds no ids. GetResource binds only while loaded
// is 0, so code that wants the ids resolved goes through BindGroupResources, which does both.
bool ResourceGroup::Load() {
  if (loaded || loadType == RESOURCE_LOAD_NEVER) return loaded != 0;
  char path[QX_RES_PATH_SIZE];
  const char* shown = name ? name : "";
  LogPrint(LOG_RESOURCE_MANAGER, "ResourceManager: Loading group %s.group", shown);
  const int length = std::snprintf(path, sizeof path, "%s.group", shown);
  CQxResManager* manager = QxResManager();
  // snprintf returns the length the whole path needs, so a value of at least the buffer size means
  // the path was cut short and must not be opened.
  if (length < 0 || length >= static_cast<int>(sizeof path)) {
    LogPrint(LOG_RESOURCE_MANAGER, "ResourceManager: group name %s is too long", shown);
  } else if (manager) {
    engineGroup = manager->LoadGroup(path, false);
  }
  // A group whose file fails stays loaded without resources: its ids answer none from now on
  // instead of reading the file again on every request.
  loaded = 1;
  for (int k = 0; k < RESOURCE_KINDS; ++k) {
    ResourceGroupKind& list = kinds[k];
    const size_t n = static_cast<size_t>(list.expected);
    // At least one element is requested, so a null result means lack of memory and not an empty
    // list.
    list.resources = static_cast<CQxResource**>(qxcrt::calloc(n ? n : 1, sizeof(CQxResource*)));
    list.useCounts = static_cast<int32_t*>(qxcrt::calloc(n ? n : 1, sizeof(int32_t)));
    // With expected at 0 bindKind skips this kind. Its slots stay unbound, and their position
    // 65535 fails the bounds check in GetResource.
    if (!list.resources || !list.useCounts) list.expected = 0;
  }
  locators = static_cast<Locator**>(qxcrt::calloc(kinds[RESOURCE_MODEL].expected + 1u, sizeof(Locator*)));
  techniqueRefs = static_cast<ShaderTechniqueRef**>(
      qxcrt::calloc(kinds[RESOURCE_SHADER].expected + 1u, sizeof(ShaderTechniqueRef*)));
  if (!locators) kinds[RESOURCE_MODEL].expected = 0;
  if (!techniqueRefs) kinds[RESOURCE_SHADER].expected = 0;
  return true;
}

// The order matters: old groups go before new ones are read, groups come before the kind tables
// that refer to them, and the default technique comes last because it needs the indexed slots and
// already loads groups.
void InitResourceTables() {
  // The kind tables point into the row arrays; a process that starts without the module reset
  // (the shipped game) sets them up here, or no table would be read.
  if (!g_res.kinds[0].tableName) setUpKindTables();
  RegisterLocatorClass();
  FreeResourceGroups();
  readResourceGroups();
  for (int k = 0; k < RESOURCE_KINDS; ++k) readResourceKindTable(k);
  ApplyDefaultTechnique();
}

void FreeResourceGroups() { releaseAll(QxResManager()); }

// Calling this again is harmless: Load returns at once for a loaded group, and bindKind stops
// because bound has reached expected.
void BindGroupResources(int g) {
  if (g < 0 || g >= g_res.groupCount) return;
  ResourceGroup& group = g_res.groups[g];
  if (!group.Load()) return;
  for (int k = 0; k < RESOURCE_KINDS; ++k) bindKind(group, g, k);
}

// The one path from an id to its resource. The slot is read twice, for the group before binding
// and for the position after it, because binding rewrites the high half.
CQxResource* GetResource(int kind, int enumId, void** outExtra) {
  if (outExtra) *outExtra = nullptr;
  if (!validKind(kind)) return nullptr;
  const ResourceKindTable& t = g_res.kinds[kind];
  if (enumId < 0 || enumId >= t.enumCount) return nullptr;
  const int g = static_cast<int>(t.slots[enumId] & 0xFFFFu);
  // RESOURCE_SLOT_NONE has 0xFFFF in its low half, far above the 50 possible groups, so ids
  // without a row end here.
  if (g >= g_res.groupCount) return nullptr;
  ResourceGroup& group = g_res.groups[g];
  if (!group.loaded) BindGroupResources(g);
  const int32_t position = static_cast<int32_t>(t.slots[enumId] >> 16);
  ResourceGroupKind& list = group.kinds[kind];
  // An id still unbound, as in a group of load type 2, has position 65535, which exceeds any bound
  // count. That test comes first, so a resources array that was never allocated is not read.
  if (position >= list.bound || !list.resources[position]) return nullptr;
  ++list.useCounts[position];
  if (outExtra) {
    if (kind == RESOURCE_MODEL) *outExtra = group.locators[position];
    if (kind == RESOURCE_SHADER) *outExtra = group.techniqueRefs[position];
  }
  return list.resources[position];
}

// Does not load anything: a group that is not bound yet has bound at 0 and gives null. Here slot
// is a bare list position, not a packed slot value.
CQxResource* ResourceGroup::GetMaterial(ResourceGroup* group, int32_t slot, void** outExtra) {
  if (outExtra) *outExtra = nullptr;
  if (!group) return nullptr;
  ResourceGroupKind& list = group->kinds[RESOURCE_TEXTURE];
  if (list.bound <= 0 || slot < 0 || slot >= list.bound || !list.resources || !list.resources[slot]) return nullptr;
  ++list.useCounts[slot];
  return list.resources[slot];
}

CQxResource* ResourceGroup::GetListedMaterial(int entry, void** outExtra) {
  if (outExtra) *outExtra = nullptr;
  const uint32_t slot = GetResourceSlot(RESOURCE_TEXTURE, entry);
  if (entry < 0 || slot == RESOURCE_SLOT_NONE) return nullptr;
  const int g = static_cast<int>(slot & 0xFFFFu);
  if (g >= g_res.groupCount) return nullptr;
  if (!g_res.groups[g].loaded) BindGroupResources(g);
  // Binding places the entry in its group's list: its position is read after it.
  return GetMaterial(&g_res.groups[g], static_cast<int32_t>(GetResourceSlot(RESOURCE_TEXTURE, entry) >> 16), outExtra);
}

// The extra word was stored from a Locator pointer, so the cast back from void* is exact for this
// kind.
CQxResource* GetModel(int enumId, Locator** outLocator) {
  void* extra = nullptr;
  CQxResource* model = GetResource(RESOURCE_MODEL, enumId, &extra);
  if (outLocator) *outLocator = static_cast<Locator*>(extra);
  return model;
}

// The ref travels in GetResource's extra word and the technique itself is dropped. The result is
// null when the technique was not found or its ref could not be allocated; outExtra always ends up
// null.
ShaderTechniqueRef* GetShaderTechnique(int enumId, void** outExtra) {
  void* ref = nullptr;
  GetResource(RESOURCE_SHADER, enumId, &ref);
  if (outExtra) *outExtra = nullptr;
  return static_cast<ShaderTechniqueRef*>(ref);
}

CQxResource* GetModelVariant(int modelEnumId, ShaderTechniqueRef* techniqueRef, CQxTexture* texture,
                             Locator** outLocator) {
  CQxResource* model = GetModel(modelEnumId, outLocator);
  // From here on modelEnumId is known to be in range, since GetModel returns null for any other
  // id, and it can index the variant caches.
  if (!model || (!techniqueRef && !texture)) return model;
  // The cache key is the technique pointer and not the ref, so two refs to the same technique
  // share one copy. A variant with only a texture is kept under a null technique.
  CQxResource* technique = techniqueRef ? techniqueRef->technique : nullptr;
  VariantCache& cache = g_rows.variants[modelEnumId];
  for (int32_t i = 0; i < cache.count; ++i)
    if (cache.entries[i].technique == technique && cache.entries[i].texture == texture) return cache.entries[i].copy;
  // Room is made before the copy, so a finished copy can always be stored and later freed.
  // Capacity goes 4, 8, 16 and so on; if growing fails, the old entries stay in place and the
  // shared model is returned.
  if (cache.count == cache.capacity) {
    const int32_t capacity = cache.capacity ? cache.capacity * 2 : 4;
    void* grown = qxcrt::realloc(cache.entries, static_cast<size_t>(capacity) * sizeof(ModelVariant));
    if (!grown) return model;
    cache.entries = static_cast<ModelVariant*>(grown);
    cache.capacity = capacity;
  }
  const ResourceClassLink& link = *gResourceClassLink;
  CQxResource* copy = link.copyModel(model);
  // Without a copy the shared model is drawn as it is rather than changed for every user.
  if (!copy) return model;
  // The texture goes in before the technique, because ApplyTechniqueToModel looks at textures[0]
  // when it sets blending.
  if (texture) {
    const int n = link.modelMaterialCount(copy);
    for (int i = 0; i < n; ++i)
      if (CQxMaterial* material = link.modelMaterial(copy, i)) material->textures[0] = texture;
  }
  if (techniqueRef) ApplyTechniqueToModel(copy, technique, true);
  cache.entries[cache.count++] = ModelVariant{technique, copy, texture};
  return copy;
}

void ApplyTechniqueToModel(CQxResource* model, CQxResource* technique, bool setBlend) {
  if (!model) return;
  const ResourceClassLink& link = *gResourceClassLink;
  const int n = link.modelMaterialCount(model);
  if (n <= 0) return;
  // A null technique, or a resource the link does not accept as one, gives a null shader, which
  // the loop then sets on the materials.
  CQxGxShaderTechnique* shader = technique ? link.technique(technique) : nullptr;
  CQxMaterial* first = link.modelMaterial(model, 0);
  // The first material stands for the whole model, which relies on the materials being given their
  // technique together.
  if (first && first->shader == shader) return;
  for (int i = 0; i < n; ++i) {
    CQxMaterial* material = link.modelMaterial(model, i);
    if (!material) continue;
    if (setBlend) {
      resetPendingState(material);
      // The old blend bits are cleared before the alpha test, so a material whose texture has no
      // alpha ends up with none of them.
      material->flags &= ~QX_MATERIAL_BLEND_MASK;
      if (textureHasAlpha(material->textures[0])) material->flags |= 0x40000u;
    }
    material->shader = shader;
  }
}

void ApplyShaderRefToModel(CQxResource* model, const ShaderTechniqueRef* ref) {
  if (ref) ApplyTechniqueToModel(model, ref->technique, true);
}

// Works on the copies only; the shared models and the technique refs keep what they have. Changing
// the stored key along with the copy lets GetModelVariant find the same copy under the new
// technique.
void ReplaceTechniqueInVariants(CQxResource* oldTechnique, CQxResource* newTechnique) {
  for (VariantCache& cache : g_rows.variants) {
    for (int32_t i = 0; i < cache.count; ++i) {
      ModelVariant& variant = cache.entries[i];
      if (variant.technique != oldTechnique) continue;
      variant.technique = newTechnique;
      ApplyTechniqueToModel(variant.copy, newTechnique, true);
    }
  }
}

void SetShaderTechniqueRef(ShaderTechniqueRef* ref, CQxResource* technique) {
  if (!ref) return;
  ref->technique = technique;
  // All 25 entries are written each time. An index without a registered name, or a null technique,
  // gives null, so no parameter of the previous technique is left in the ref.
  const int names = GetShaderParamCount();
  for (int i = 0; i < SHADER_PARAM_NAMES; ++i) {
    const char* name = i < names ? GetShaderParamName(i) : nullptr;
    ref->params[i] = technique && name ? gResourceClassLink->techniqueParam(technique, name) : nullptr;
  }
}

void ApplyDefaultTechnique() {
  const ShaderTechniqueRef* ref = GetShaderTechnique(DEFAULT_SHADER_ENUM, nullptr);
  // Without the default technique every group would be loaded for nothing.
  if (!ref || !ref->technique) return;
  // GetModel binds groups on demand, so this loop loads every loadable group that holds a listed
  // model. It also adds one to the use count of each model found.
  for (int e = 0; e < MODEL_ENUMS; ++e) {
    CQxResource* model = GetModel(e, nullptr);
    if (model) ApplyTechniqueToModel(model, ref->technique, true);
  }
}

CQxResManager* GetResourceManager() { return QxResManager(); }

int GetResourceGroupCount() { return g_res.groupCount; }

// The pointer leads into the group array and is valid only until the groups are next freed, which
// InitResourceTables also does.
ResourceGroup* GetResourceGroup(int group) {
  return group >= 0 && group < g_res.groupCount ? &g_res.groups[group] : nullptr;
}

const ResourceKindTable* GetResourceKindTable(int kind) { return validKind(kind) ? &g_res.kinds[kind] : nullptr; }

uint32_t GetResourceSlot(int kind, int enumId) {
  if (!validKind(kind) || enumId < 0 || enumId >= g_res.kinds[kind].enumCount) return RESOURCE_SLOT_NONE;
  return g_res.kinds[kind].slots[enumId];
}

// A linear scan that returns the lowest matching id. The slot test is needed because ids without a
// row keep the hash 0 and would otherwise match a search for 0.
int FindResourceEnum(int kind, uint32_t nameHash) {
  if (!validKind(kind)) return -1;
  const ResourceKindTable& t = g_res.kinds[kind];
  for (int32_t e = 0; e < t.enumCount; ++e)
    if (t.slots[e] != RESOURCE_SLOT_NONE && t.nameHashes[e] == nameHash) return e;
  return -1;
}
