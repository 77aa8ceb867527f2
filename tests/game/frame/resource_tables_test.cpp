// Resource tables and groups: enum ids to resources through the generated tables, groups loaded
// from their files on first use with every kind bound at once, ids that resolve to none, model
// variants, techniques applied to models and the default technique at start.
#include <cstring>
#include <filesystem>

#include "frame/config_files.h"
#include "frame/game_log.h"
#include "resource_fixture.h"

namespace restables {
namespace {

using ResourceTables = ResourceTest;

// One group "town" holding a resource of every kind (model 3 with its locator, skin 1, skeleton 0,
// animation 7, texture 2, shader 4), a second group of load type 2, and a third whose file is
// missing.
class TownTables : public ResourceTest {
 protected:
  // The tables and group files have to be on disk before InitResourceTables reads them. Each group
  // is built in memory, written out and destroyed, so what the tests look up later comes from the
  // files.
  void SetUp() override {
    ResourceTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone. Going on regardless
    // would reach manager(), which dereferences a null pointer when the resource manager was not
    // made.
    if (HasFatalFailure()) return;
    // Group ids are row positions: town is 0, vault 1, lost 2, so group 3 in the badgroup row is
    // one past the end. Model id 3 has two rows, house and then late, and no resource called late
    // is put in the town file; the tests expect id 3 to stay house.
    writeTables({"town,0\nvault,2\nlost,0\n",
                 "house,3,0\nsafe,6,1\nghost,8,2\nlate,3,0\nbadgroup,9,3\nnegative,10,-1\nhut,5,0\n",
                 "skin,1,0\n", "skel,0,0\n", "walk,7,0\n", "roof,2,0\n", "lit,4,0\n"});
    CQxResGroup* town = newGroup("town");
    town->AddRes("CQxModel", model("house", 1));
    town->AddRes("CQxModel", model("hut", 0));
    // The locator has the same name as the model house, and GetModel(3) is expected to hand it out
    // beside that model.
    auto* locator = named<Locator>("house");
    CQxTextParser parser;
    parser.PushMemory("1 2 3");
    locator->ParseAttribute(&parser, "door3_");
    // The locator is the one resource here that is not passed to AddRes. It gets into town through
    // ParseEnd, so the current group must be set first.
    manager().m_current = town;
    locator->ParseEnd(&parser);
    town->AddRes("CQxAnimSkin", named<Plain<0>>("skin"));
    town->AddRes("CQxAnimSkel", named<Plain<1>>("skel"));
    town->AddRes("CQxAnim", named<Plain<2>>("walk"));
    town->AddRes("CQxTexture", named<CQxTexture>("roof"));
    town->AddRes("CQxGxShaderTechnique", named<TestTechnique>("lit"));
    // writeGroup destroys the group once it is written, so town must not be used below this call.
    writeGroup(town, "town");
    CQxResGroup* vault = newGroup("vault");
    vault->AddRes("CQxModel", model("safe", 1));
    writeGroup(vault, "vault");
    // With no group left in the manager, the group counts in the tests start from zero and count
    // only what the tables load.
    ASSERT_EQ(manager().m_groups.Length(), 0);
    InitResourceTables();
    ASSERT_EQ(GetResourceGroupCount(), 3);
  }
};

TEST_F(TownTables, IdsWithoutAResourceGiveNoneAndTouchNoGroup) {
  struct Case {
    int enumId;
    const char* why;
  };
  // These are the ways an id can fail: below the table, without a row, with a group id of 3 where
  // the groups are 0 to 2, with a negative group id, and one past the last entry.
  const Case cases[] = {{-1, "minus one"},
                        {0, "no row names it: not the group's first model"},
                        {9, "its row names a group past the list"},
                        {10, "its row names group -1"},
                        {MODEL_ENUMS, "past the table"}};
  for (const Case& c : cases) {
    // The pointer starts as a non-null dummy, so finding null afterwards proves that GetModel
    // cleared it on a miss. It is not dereferenced.
    Locator* locator = reinterpret_cast<Locator*>(1);
    EXPECT_EQ(GetModel(c.enumId, &locator), nullptr) << c.why;
    EXPECT_EQ(locator, nullptr) << c.why;
  }
  for (int g = 0; g < 3; ++g) EXPECT_FALSE(ResourceGroup::IsLoaded(g));
  EXPECT_EQ(manager().m_groups.Length(), 0);
  // Once the group is bound the unnamed ids still give none, never its first model.
  ASSERT_NE(GetModel(3, nullptr), nullptr);
  // House is bound by now, so an id without a row that was read as position 0 would wrongly return
  // a model here.
  EXPECT_EQ(GetModel(0, nullptr), nullptr);
  EXPECT_EQ(GetResourceSlot(RESOURCE_MODEL, 0), RESOURCE_SLOT_NONE);
  EXPECT_EQ(GetResource(RESOURCE_SKIN, 0, nullptr), nullptr);
  // Valid kinds run from 0 to RESOURCE_KINDS - 1, so this asks for a kind one past the last.
  EXPECT_EQ(GetResource(RESOURCE_KINDS, 1, nullptr), nullptr);
}

TEST_F(TownTables, TheFirstRequestLoadsTheGroupAndBindsEveryKindInIt) {
  Locator* locator = nullptr;
  CQxResource* house = GetModel(3, &locator);
  ASSERT_NE(house, nullptr);
  EXPECT_EQ(house->m_nameHash, h("house"));
  EXPECT_TRUE(ResourceGroup::IsLoaded(0));
  // Three groups are listed but one is in the manager: asking for model 3 reads town and leaves
  // vault and lost alone.
  EXPECT_EQ(manager().m_groups.Length(), 1);
  ASSERT_NE(locator, nullptr);
  // The number asked for is 7 although the attribute was door3_, and a point is still expected.
  EXPECT_NE(locator->FindPoint(LOCATOR_DOOR, 7), nullptr);

  // Every kind is bound by that one load: each lookup is a slot read now.
  const int kinds[][2] = {{RESOURCE_MODEL, 5}, {RESOURCE_SKIN, 1},    {RESOURCE_SKELETON, 0},
                          {RESOURCE_ANIMATION, 7}, {RESOURCE_TEXTURE, 2}, {RESOURCE_SHADER, 4}};
  // The names run parallel to the id pairs above, so index i must mean the same resource in both
  // lists.
  const char* names[] = {"hut", "skin", "skel", "walk", "roof", "lit"};
  // The slots are checked in a loop of their own, before GetResource is called. If the two were
  // mixed, a lookup could do the binding and hide that the first request had not done it.
  for (int i = 0; i < RESOURCE_KINDS; ++i) {
    EXPECT_NE(position(kinds[i][0], kinds[i][1]), static_cast<int32_t>(RESOURCE_POSITION_UNBOUND)) << names[i];
  }
  for (int i = 0; i < RESOURCE_KINDS; ++i) {
    CQxResource* r = GetResource(kinds[i][0], kinds[i][1], nullptr);
    ASSERT_NE(r, nullptr) << names[i];
    EXPECT_EQ(r->m_nameHash, h(names[i]));
  }
  EXPECT_EQ(manager().m_groups.Length(), 1);
  ShaderTechniqueRef* ref = GetShaderTechnique(4, nullptr);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->technique->m_nameHash, h("lit"));
  // TestTechnique answers to two parameter names only, so of the entries in params just those for
  // gTime and Alpha can be filled; here they are 0 and 4.
  EXPECT_NE(ref->params[0], nullptr) << "gTime";
  EXPECT_NE(ref->params[4], nullptr) << "Alpha";
  EXPECT_EQ(ref->params[1], nullptr) << "a parameter the technique lacks";

  // The same model again, counted twice; a repeated row of the id changed nothing.
  EXPECT_EQ(GetModel(3, nullptr), house);
  ResourceGroup* town = GetResourceGroup(0);
  // The count is 2 from the two GetModel(3) calls in this test. The loop over the kinds asked for
  // model 5, so it added nothing to this position.
  EXPECT_EQ(town->kinds[RESOURCE_MODEL].useCounts[position(RESOURCE_MODEL, 3)], 2);
  // Town has three model rows, for ids 3, 3 and 5, but two distinct ids, so two models are
  // expected and both are bound.
  EXPECT_EQ(town->kinds[RESOURCE_MODEL].expected, 2);
  EXPECT_EQ(town->kinds[RESOURCE_MODEL].bound, 2);
}

// A group's materials are its textures: a listed entry binds its group and counts a use; a
// position past the list, an empty list and entry -1 give none and count nothing.
TEST_F(TownTables, MaterialsAreCountedByUseAndNoneOutsideTheirList) {
  void* extra = reinterpret_cast<void*>(1);
  EXPECT_EQ(ResourceGroup::GetListedMaterial(-1, &extra), nullptr);
  EXPECT_EQ(extra, nullptr);
  EXPECT_FALSE(ResourceGroup::IsLoaded(0)) << "entry -1 binds nothing";

  CQxResource* roof = ResourceGroup::GetListedMaterial(2, &extra);
  ASSERT_NE(roof, nullptr);
  EXPECT_EQ(roof->m_nameHash, h("roof"));
  EXPECT_TRUE(ResourceGroup::IsLoaded(0)) << "the entry's group was bound first";
  ResourceGroup* town = GetResourceGroup(0);
  const int32_t slot = position(RESOURCE_TEXTURE, 2);
  EXPECT_EQ(town->kinds[RESOURCE_TEXTURE].useCounts[slot], 1);
  // GetMaterial takes a group and a position in its texture list, while GetListedMaterial takes a
  // texture id and finds both itself. Either route gives the same texture and adds to the same use
  // count.
  EXPECT_EQ(ResourceGroup::GetMaterial(town, slot, &extra), roof);
  EXPECT_EQ(town->kinds[RESOURCE_TEXTURE].useCounts[slot], 2);

  // Positions run from 0 to bound - 1, so bound itself is the first one outside the list.
  const int32_t past = town->kinds[RESOURCE_TEXTURE].bound;
  for (int32_t outside : {past, -1, 0xFFFF}) {
    EXPECT_EQ(ResourceGroup::GetMaterial(town, outside, &extra), nullptr) << outside;
    EXPECT_EQ(extra, nullptr);
  }
  EXPECT_EQ(town->kinds[RESOURCE_TEXTURE].useCounts[slot], 2) << "a miss counts nothing";
  // Vault has load type 2, so this call leaves it unloaded and its texture list has no position 0
  // to give.
  BindGroupResources(1);
  EXPECT_EQ(ResourceGroup::GetMaterial(GetResourceGroup(1), 0, nullptr), nullptr) << "a group without textures";
  EXPECT_EQ(ResourceGroup::GetMaterial(nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(ResourceGroup::GetListedMaterial(TEXTURE_ENUMS, nullptr), nullptr) << "past the table";
}

TEST_F(TownTables, AGroupThatNeverLoadsOrCannotBeReadGivesNone) {
  EXPECT_EQ(GetModel(6, nullptr), nullptr) << "load type 2";
  // The second request shows that the first refusal left nothing behind that would let the group
  // load later.
  EXPECT_EQ(GetModel(6, nullptr), nullptr);
  EXPECT_FALSE(ResourceGroup::IsLoaded(1));
  BindGroupResources(1);
  EXPECT_FALSE(ResourceGroup::IsLoaded(1));
  EXPECT_EQ(manager().m_groups.Length(), 0);

  // Id 8 belongs to group 2, lost, which is in the group table but has no file written for it.
  EXPECT_EQ(GetModel(8, nullptr), nullptr) << "missing file";
  EXPECT_TRUE(reported("Cannot open file lost.group.bin")) << "the missing file is reported";
  // IsLoaded therefore means that loading has been tried, not that it worked; callers still have
  // to check the resource for null.
  EXPECT_TRUE(ResourceGroup::IsLoaded(2)) << "and not read again on every request";
  // Clearing the events drops the first report, so the check after the next request can only find
  // a new one.
  harness::g_events.clear();
  EXPECT_EQ(GetModel(8, nullptr), nullptr);
  EXPECT_FALSE(reported("Cannot open file"));
  EXPECT_NE(GetModel(3, nullptr), nullptr) << "the other groups still load";
  // Valid groups are 0 to 2, so 3 and -1 are out of range on either side. Nothing is compared
  // here: the calls only have to return.
  BindGroupResources(3);
  BindGroupResources(-1);
}

TEST_F(TownTables, FreeingTheGroupsLeavesEveryIdNone) {
  ASSERT_NE(GetModel(3, nullptr), nullptr);
  FreeResourceGroups();
  EXPECT_EQ(GetResourceGroupCount(), 0);
  // Freeing takes the groups out of the manager as well as the tables, and the models go with
  // them, which the count of living models confirms.
  EXPECT_EQ(manager().m_groups.Length(), 0);
  EXPECT_EQ(GetModel(3, nullptr), nullptr);
  EXPECT_EQ(g_modelsAlive, 0);
  // The table and group files are still in the world's folder, so a second start can load model 3
  // again.
  InitResourceTables();
  EXPECT_NE(GetModel(3, nullptr), nullptr) << "the tables read again";
}

// ---- variants and techniques ------------------------------------------------------------------

TEST_F(TownTables, AVariantIsMadeOncePerTechniqueAndTexture) {
  CQxResource* house = GetModel(3, nullptr);
  ShaderTechniqueRef* ref = GetShaderTechnique(4, nullptr);
  auto* roof = static_cast<CQxTexture*>(GetResource(RESOURCE_TEXTURE, 2, nullptr));
  ASSERT_TRUE(house && ref && roof);
  // With neither a technique nor a texture there is nothing to change, so the shared model itself
  // is returned and no copy is made.
  EXPECT_EQ(GetModelVariant(3, nullptr, nullptr, nullptr), house);
  Locator* locator = nullptr;
  CQxResource* a = GetModelVariant(3, ref, roof, &locator);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, house);
  EXPECT_NE(locator, nullptr);
  // The pair of technique and texture identifies a variant, and null counts as a value of its own:
  // (ref, roof), (ref, null) and (null, roof) give three different models, and repeating a pair
  // gives the earlier one.
  EXPECT_EQ(GetModelVariant(3, ref, roof, nullptr), a);
  CQxResource* b = GetModelVariant(3, ref, nullptr, nullptr);
  CQxResource* c = GetModelVariant(3, nullptr, roof, nullptr);
  EXPECT_NE(b, a);
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  EXPECT_EQ(GetModelVariant(3, nullptr, roof, nullptr), c);

  // Copying a TestModel makes new materials, so the texture and technique set on the variant
  // cannot show up in house.
  CQxMaterial* copied = materialAt(a, 0);
  EXPECT_EQ(copied->textures[0], roof);
  EXPECT_EQ(copied->shader, techniqueOf(ref->technique));
  EXPECT_EQ(materialAt(house, 0)->shader, nullptr) << "the shared model is left as it was";
  EXPECT_EQ(materialAt(house, 0)->textures[0], nullptr);
  EXPECT_EQ(GetModelVariant(-1, ref, roof, nullptr), nullptr);

  auto* other = named<TestTechnique>("other");
  ReplaceTechniqueInVariants(ref->technique, other);
  EXPECT_EQ(copied->shader, techniqueOf(other));
  // Variant c was made with a null technique from a model whose material had none, so there is no
  // match to replace.
  EXPECT_EQ(materialAt(c, 0)->shader, nullptr) << "a variant without the technique keeps its own";
  // This technique was not added to a group, so the test owns it and deletes it.
  delete other;
}

TEST_F(ResourceTables, ATechniqueSetsBlendingOnlyForTexturesWithAlpha) {
  struct Case {
    int32_t format;  // 0: no texture
    uint32_t blend;
  };
  // The first two formats have an alpha channel and expect 0x40000; the next two have none and
  // expect 0, as does a material without a texture.
  const Case cases[] = {{CQxBitmap::ABGR_8888, 0x40000u},
                        {CQxBitmap::RGBA_4444, 0x40000u},
                        {CQxBitmap::RGB_565, 0u},
                        {CQxBitmap::BGR_888, 0u},
                        {0, 0u}};
  TestModel* m = model("m", 0);
  std::vector<CQxTexture*> textures;
  for (const Case& c : cases) {
    auto* material = new CQxMaterial();
    // The flags start as 0x70001, so the call must clear old bits as well as set new ones: 0x70001
    // becomes 0x40001 with alpha and 0x1 without. The low bit must survive.
    material->flags = 0x70000u | 0x1u;
    if (c.format) {
      auto* texture = new CQxTexture();
      texture->image.SetFormat(c.format);
      textures.push_back(texture);
      material->textures[0] = texture;
    }
    // The link starts non-null, pointing at the material itself, so the null found later shows
    // that applying a technique resets it.
    material->listLinks[0] = material;
    m->materials.push_back(material);
  }
  auto* technique = named<TestTechnique>("t");
  ApplyTechniqueToModel(m, technique, true);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(m->materials[i]->flags, cases[i].blend | 0x1u) << "format " << cases[i].format;
    EXPECT_EQ(m->materials[i]->shader, techniqueOf(technique));
    EXPECT_EQ(m->materials[i]->listLinks[0], nullptr);
  }
  // Without setBlend only the technique changes; with the technique already set nothing does.
  auto* second = named<TestTechnique>("second");
  // The value 0x50000 is neither of the results setBlend can give, 0x40000 or 0, so any rewrite of
  // the blending would show.
  for (CQxMaterial* material : m->materials) material->flags = 0x50000u;
  ApplyTechniqueToModel(m, second, false);
  EXPECT_EQ(m->materials[0]->flags, 0x50000u);
  EXPECT_EQ(m->materials[4]->shader, techniqueOf(second));
  // The first material has an alpha texture, so blending set here would give 0x40000. The flags
  // stay 0x50000 because the technique is already in place.
  ApplyTechniqueToModel(m, second, true);
  EXPECT_EQ(m->materials[0]->flags, 0x50000u);
  // A null model, and below it a model without materials, must simply be accepted; no result is
  // compared.
  ApplyTechniqueToModel(nullptr, second, true);
  TestModel* bare = model("bare", 0);
  ApplyTechniqueToModel(bare, second, true);
  delete bare;
  // These models belong to no group, so the test deletes them, or the count of living models in
  // TearDown would not be zero. The textures outlive the materials that point to them.
  delete m;
  for (CQxTexture* t : textures) delete t;
  delete technique;
  delete second;
}

// ---- start ---------------------------------------------------------------------------------------

// The demo's tables list the follower group (its skeleton, animations, bodies, buildings, scenery
// and the texture table's pictures), the technique group and the wolf's group (its model, skin
// and skeleton); reading the tables reads none of them: a group is read only when something first
// asks for it, and an id past the table answers none without touching a group.
TEST_F(ResourceTables, TheDemosTablesListTheirThreeGroupsAndLoadNothingAtStart) {
  std::filesystem::copy(VARNOK_SOURCE_DIR "/data/generateddatafiles", world().folder().file("generateddatafiles"),
                        std::filesystem::copy_options::recursive);
  InitResourceTables();
  int read = 0;
  // The function returns the last index, not a count, hence the <=. A non-zero stamp marks a file
  // that was read, so the sum is the number of tables found.
  for (int i = 0; i <= GetLastConfigFileIndex(); ++i) read += GetConfigFile(i)->stamp != 0;
  EXPECT_EQ(read, 1 + RESOURCE_KINDS) << "the seven tables were found and read";
  EXPECT_EQ(GetResourceGroupCount(), 3);
  EXPECT_EQ(manager().m_groups.Length(), 0);
  EXPECT_EQ(GetResourceKindTable(RESOURCE_SKELETON)->rowCount, 2) << "the followers' and the wolf's";
  EXPECT_EQ(GetResourceKindTable(RESOURCE_ANIMATION)->rowCount, ANIMATION_ENUMS);
  EXPECT_EQ(GetResourceKindTable(RESOURCE_SHADER)->rowCount, SHADER_ENUMS);
  EXPECT_EQ(GetResourceKindTable(RESOURCE_MODEL)->rowCount, MODEL_ENUMS) << "the background box's rows too";
  EXPECT_EQ(GetResourceKindTable(RESOURCE_SKIN)->rowCount, 12);
  EXPECT_EQ(GetResourceKindTable(RESOURCE_TEXTURE)->rowCount, TEXTURE_ENUMS);
  EXPECT_EQ(GetModel(MODEL_ENUMS, nullptr), nullptr);
  EXPECT_EQ(manager().m_groups.Length(), 0);
}

TEST_F(ResourceTables, MissingTablesStartEmptyAsWell) {
  // No table was written, so this start also has no default technique to find and must get by
  // without one.
  InitResourceTables();
  for (int i = 0; i <= GetLastConfigFileIndex(); ++i) EXPECT_EQ(GetConfigFile(i)->stamp, 0u);
  EXPECT_EQ(GetResourceGroupCount(), 0);
  EXPECT_EQ(GetShaderTechnique(DEFAULT_SHADER_ENUM, nullptr), nullptr);
}

TEST_F(ResourceTables, TheDefaultTechniqueReachesEveryModelAtStart) {
  // The technique is listed only in group 0, while model 4 is in group 1, so the technique has to
  // reach across groups.
  writeTables({"sky,0\nother,0\n", "box,1257,0\ntop,1259,0\nfloor,1260,0\nfar,4,1\n", "", "", "", "",
               "standard,9,0\n"});
  CQxResGroup* sky = newGroup("sky");
  for (const char* name : {"box", "top", "floor"}) sky->AddRes("CQxModel", model(name, 2));
  sky->AddRes("CQxGxShaderTechnique", named<TestTechnique>("standard"));
  writeGroup(sky, "sky");
  CQxResGroup* other = newGroup("other");
  other->AddRes("CQxModel", model("far", 1));
  writeGroup(other, "other");

  InitResourceTables();
  ShaderTechniqueRef* standard = GetShaderTechnique(DEFAULT_SHADER_ENUM, nullptr);
  ASSERT_NE(standard, nullptr);
  for (int id : {1257, 1259, 1260, 4}) {
    CQxResource* m = GetModel(id, nullptr);
    ASSERT_NE(m, nullptr) << id;
    // The models in sky have two materials each and far has one; the loop checks them all, so
    // setting only the first would fail.
    for (int i = 0; i < materialCount(m); ++i) {
      EXPECT_EQ(materialAt(m, i)->shader, techniqueOf(standard->technique)) << id;
      EXPECT_EQ(materialAt(m, i)->flags & QX_MATERIAL_BLEND_MASK, 0u) << "no texture, no blending";
    }
  }
  // The lookups above have already asked for models in both groups, so these checks show that both
  // are bound, not at which moment it happened.
  EXPECT_TRUE(ResourceGroup::IsLoaded(0));
  EXPECT_TRUE(ResourceGroup::IsLoaded(1));
}

TEST_F(ResourceTables, GroupNamesStopAtTheFirstEmptyRowAndKeepTheirLoadType) {
  // The third row has an empty name, which ends the list: a and b are kept, and c is dropped
  // although its row is complete.
  writeTables({"a,1\nb,2\n,0\nc,0\n", "", "", "", "", "", ""});
  InitResourceTables();
  ASSERT_EQ(GetResourceGroupCount(), 2);
  EXPECT_STREQ(GetResourceGroup(0)->name, "a");
  EXPECT_EQ(GetResourceGroup(0)->loadType, 1);
  EXPECT_EQ(GetResourceGroup(1)->loadType, RESOURCE_LOAD_NEVER);
  // With two groups the valid indexes are 0 and 1, so index 2 gives null rather than the dropped
  // row.
  EXPECT_EQ(GetResourceGroup(2), nullptr);
  // The model table holds only its header, so no name hash can match and the search answers -1.
  EXPECT_EQ(FindResourceEnum(RESOURCE_MODEL, h("nothing")), -1);
}

}  // namespace
}  // namespace restables
