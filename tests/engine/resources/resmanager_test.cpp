// Resource groups: writing and reading group files, children, sharing, mounting with loading on
// demand, destroying, replacing, the older file versions and the refusal of damaged files.
#include <cstdio>

#include "graphics/material.h"
#include "graphics/texture.h"
#include "gx/gx.h"
#include "res_fixture.h"

namespace restest {
namespace {

using Groups = Resources;

// The fixture's SetUp has already started the manager once, so the test begins with one start
// counted. The second start must add no classes, and one stop must leave the manager in place;
// only the stop that matches the earliest start removes it, its three classes and its search path.
TEST_F(Groups, StartRegistersTheManagersClassesOnceAndTheLastStopRemovesThem) {
  EXPECT_EQ(QxFactoryGetSize(h("CQxResGroup")), sizeof(CQxResGroup));
  EXPECT_EQ(QxFactoryGetSize(h("CQxMaterial")), sizeof(CQxMaterial));
  EXPECT_EQ(QxFactoryGetSize(h("CQxTexture")), sizeof(CQxTexture));
  const int classes = QxFactoryCount();
  // This start has to be paired with its own stop below. The class count taken just before shows
  // that a repeated start registers nothing twice.
  QxResManagerInit();
  EXPECT_EQ(QxFactoryCount(), classes);
  QxResManagerTerminate();
  ASSERT_NE(QxResManager(), nullptr);
  QxResManagerTerminate();
  EXPECT_EQ(QxResManager(), nullptr);
  EXPECT_EQ(QxFactoryGetSize(h("CQxResGroup")), 0u);
  EXPECT_EQ(QxFactoryGetSize(h("CQxMaterial")), 0u);
  EXPECT_EQ(QxFactoryGetSize(h("CQxTexture")), 0u);
  char found[256];
  // With the manager gone the lookup may succeed or fail, but a path it does return must not begin
  // with the build style's directory prefix, which would mean that the manager left its search
  // path behind.
  EXPECT_FALSE(QxFileFindPath("x.bin", "wb", found) && std::strncmp(found, "data-", 5) == 0);
}

// The lists are named apart from the class of what they hold: a Rock sits in a list called
// CQxModel. A plain write must keep those list names, which the optimised write in the next test
// does not.
TEST_F(Groups, AWrittenGroupReadsBackWithItsListsChildAndBuildData) {
  CQxResGroup* kid = makeGroup("kid");
  kid->AddRes("Rock", rock("pebble", 7));
  kid->AddRes("CQxModel", rock("statue", 8));
  ASSERT_TRUE(manager().WriteGroup(kid, "kid"));
  CQxResGroup* main = makeGroup("main", QX_GROUP_SHARED);
  Rock* a = rock("a", 1);
  Rock* b = rock("b", 2);
  b->next = a;
  main->AddRes("Rock", a);
  main->AddRes("Rock", b);
  main->AddRes("CQxModel", rock("model", 3));
  main->AddChild(kid, true);
  // The kid file is already written at this point, so the scale of 8192 can only reach the
  // reloaded statue through the child record in main's file.
  kid->m_childScale = 8192;
  // The entry for model must come back as scale 2048 on that rock. The second entry names a hash
  // that matches nothing in the group, and the write must still succeed.
  const QxResBuildScale scales[] = {{0, h("model"), 2048}, {1, h("nothing"), 1}};
  ASSERT_TRUE(manager().WriteGroup(main, "main", false, scales, 2));
  // Both groups go before the load, so that what is checked below comes from the files and not
  // from objects still in memory.
  destroyAll();
  ASSERT_EQ(g_rocksAlive, 0);

  CQxResGroup* loaded = manager().LoadGroup("main", false);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(manager().m_current, loaded);
  EXPECT_EQ(loaded->m_nameHash, h("main"));
  EXPECT_STREQ(loaded->m_path, "main");
  // The group was made with the shared flag alone, so the finished and resolved flags show that
  // the load ran through to its end, resolving included.
  EXPECT_EQ(loaded->m_flags, QX_GROUP_SHARED | QX_GROUP_FINISHED | QX_GROUP_RESOLVED);
  CQxResList* rocks = loaded->GetList("Rock");
  ASSERT_NE(rocks, nullptr);
  ASSERT_EQ(rocks->m_resources.Length(), 2);
  Rock* a2 = asRock(rocks->Find(h("a")));
  Rock* b2 = asRock(rocks->Find(h("b")));
  ASSERT_TRUE(a2 && b2);
  EXPECT_EQ(a2->value, 1u);
  EXPECT_EQ(b2->next, a2) << "references are resolved after loading";
  EXPECT_EQ(b2->resolved, 1);
  // Although b refers to a, the count is 1: a reference between resources does not add to it, and
  // only the list that holds the resource does.
  EXPECT_EQ(a2->m_refCount, 1);
  Rock* model = asRock(loaded->GetList("CQxModel")->Find(h("model")));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->scale, 2048);

  ASSERT_EQ(loaded->m_children.Length(), 1);
  CQxResGroup* child = loaded->m_children[0];
  EXPECT_EQ(child->m_nameHash, h("kid"));
  EXPECT_EQ(child->m_parent, loaded);
  EXPECT_TRUE(child->m_flags & QX_GROUP_FINISHED);
  EXPECT_EQ(asRock(child->GetList("CQxModel")->Find(h("statue")))->scale, 8192);
  // The search starts at the current group, main, and goes down to its child kid, where pebble is
  // found. An unknown list name finds nothing, even though the hash exists.
  EXPECT_EQ(asRock(manager().GetResHashed(h("pebble"), "Rock", 0))->value, 7u);
  EXPECT_EQ(manager().GetResHashed(h("pebble"), "Other", 0), nullptr);
  EXPECT_EQ(manager().m_groups.Length(), 2);
}

// The third argument of WriteGroup asks for the optimised layout, which files each resource under
// GetClassName. Both objects are Rocks, so m moves out of its CQxModel list and the loaded group
// has one Rock list with two entries.
TEST_F(Groups, AnOptimisedGroupPutsEachResourceInTheListOfItsClass) {
  CQxResGroup* group = makeGroup("flat");
  group->AddRes("CQxModel", rock("m", 4));
  group->AddRes("Rock", rock("r", 5));
  ASSERT_TRUE(manager().WriteGroup(group, "flat", true));
  destroyAll();
  CQxResGroup* loaded = manager().LoadGroup("flat", false);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetList("CQxModel"), nullptr);
  CQxResList* rocks = loaded->GetList("Rock");
  ASSERT_NE(rocks, nullptr);
  EXPECT_EQ(rocks->m_resources.Length(), 2);
  EXPECT_EQ(asRock(rocks->Find(h("m")))->value, 4u);
}

TEST_F(Groups, AGroupReadFromMemoryMatchesItsFile) {
  CQxResGroup* group = makeGroup("mem");
  group->AddRes("Rock", rock("r", 9));
  std::vector<uint8_t> image(512, 0);
  uint32_t written = 0;
  // The image buffer is larger than the group needs, and the load below is given the written count
  // and not 512, so the reader's end is the true end of the data.
  ASSERT_TRUE(manager().WriteGroupToMemory(group, image.data(), static_cast<uint32_t>(image.size()), &written));
  EXPECT_GT(written, 20u);
  destroyAll();
  CQxResGroup* loaded = manager().LoadGroupFromMemory(image.data(), written);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(asRock(loaded->GetResNamed(h("r"), nullptr, 0, false))->value, 9u);
}

// Both files hold a boulder, with value 1 in the shared group and 99 in the user group. The load
// order matters: the shared group must be in memory first, so that the second load finds its
// boulder and takes a reference in place of building another.
TEST_F(Groups, AResourceSharedByTwoGroupsSurvivesDestroyingOne) {
  CQxResGroup* shared = makeGroup("shared", QX_GROUP_SHARED);
  shared->AddRes("Rock", rock("boulder", 1));
  ASSERT_TRUE(manager().WriteGroup(shared, "shared"));
  CQxResGroup* user = makeGroup("user");
  user->AddRes("Rock", rock("boulder", 99));
  user->AddRes("Rock", rock("sand", 2));
  ASSERT_TRUE(manager().WriteGroup(user, "user"));
  destroyAll();

  CQxResGroup* first = manager().LoadGroup("shared", false);
  CQxResGroup* second = manager().LoadGroup("user", false);
  ASSERT_TRUE(first && second);
  Rock* boulder = asRock(first->GetList("Rock")->Find(h("boulder")));
  ASSERT_NE(boulder, nullptr);
  EXPECT_EQ(second->GetList("Rock")->Find(h("boulder")), boulder) << "the second group refers to it";
  EXPECT_EQ(boulder->value, 1u) << "the second copy's bytes are passed over";
  EXPECT_EQ(boulder->m_refCount, 2);
  // Two rocks are alive, the one boulder and sand. A second boulder built from the user file would
  // make three.
  EXPECT_EQ(g_rocksAlive, 2);

  manager().DestroyGroup(first);
  EXPECT_EQ(g_rocksAlive, 2);
  // Destroying the first group gives back only its own reference, so the count falls from 2 to 1
  // and the boulder pointer stays valid for the checks that follow.
  EXPECT_EQ(boulder->m_refCount, 1);
  EXPECT_EQ(manager().m_current, second);
  EXPECT_EQ(manager().GetResHashed(h("boulder"), "Rock", 0), boulder);
  manager().DestroyGroup(second);
  EXPECT_EQ(g_rocksAlive, 0);
  EXPECT_EQ(manager().m_current, nullptr);
}

// The group is written without the shared flag, unlike the one in the test above. Each load
// therefore builds its own rock, giving two groups and two live rocks, and a lookup by name
// returns the group that was loaded first.
TEST_F(Groups, LoadingAGroupTwiceMakesTwoGroupsThatShareItsResources) {
  CQxResGroup* group = makeGroup("twice");
  group->AddRes("Rock", rock("r", 1));
  ASSERT_TRUE(manager().WriteGroup(group, "twice"));
  destroyAll();
  CQxResGroup* one = manager().LoadGroup("twice", false);
  CQxResGroup* two = manager().LoadGroup("twice", false);
  ASSERT_TRUE(one && two && one != two);
  EXPECT_EQ(manager().FindGroupHashed(h("twice")), one);
  EXPECT_EQ(g_rocksAlive, 2) << "the first copy is not searched for its own resources";
}

TEST_F(Groups, AChildHeldByAnotherGroupIsHandedOverOnDestroy) {
  CQxResGroup* c = makeGroup("c");
  c->AddRes("Rock", rock("cr", 1));
  ASSERT_TRUE(manager().WriteGroup(c, "c"));
  CQxResGroup* a = makeGroup("a");
  a->AddChild(c, true);
  ASSERT_TRUE(manager().WriteGroup(a, "a"));
  CQxResGroup* b = makeGroup("b");
  b->AddChild(c, true);
  ASSERT_TRUE(manager().WriteGroup(b, "b"));
  destroyAll();

  // The three variables still point at groups that destroyAll deleted, so each is assigned again
  // before it is used. Loading a reads c from its file; loading b then finds c in memory and links
  // to it, which leaves three groups and not four.
  a = manager().LoadGroup("a", false);
  b = manager().LoadGroup("b", false);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(manager().m_groups.Length(), 3);
  c = manager().FindGroupHashed(h("c"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->m_parent, a);
  ASSERT_EQ(b->m_children.Length(), 1);
  EXPECT_EQ(b->m_children[0], c);

  // c is listed by both groups but has a as its parent. Destroying a must pass c on to b with its
  // rock intact, and destroying b, now the parent, must take c along.
  manager().DestroyGroup(a);
  ASSERT_EQ(manager().FindGroupHashed(h("c")), c);
  EXPECT_EQ(c->m_parent, b);
  EXPECT_EQ(g_rocksAlive, 1);
  manager().DestroyGroup(b);
  EXPECT_EQ(manager().m_groups.Length(), 0);
  EXPECT_EQ(g_rocksAlive, 0);
}

// The link is cut from the child's side here. The last lookup passes no flags and so visits
// children; a link left behind would send it into the deleted group.
TEST_F(Groups, DestroyingAChildUnlinksItFromItsParent) {
  CQxResGroup* parent = makeGroup("p");
  CQxResGroup* child = makeGroup("k");
  parent->AddChild(child, true);
  manager().DestroyGroup(child);
  EXPECT_EQ(parent->m_children.Length(), 0);
  EXPECT_EQ(manager().m_current, parent);
  EXPECT_EQ(parent->FindRes(h("x"), h("Rock"), 0, true), nullptr);
}

// A child record in this version is a path, a word that is 1 to mount or 0 to load, a scale and
// the hash of the group's name. Both records here name twin, and holding it twice would let the
// parent's destruction reach it twice.
TEST_F(Groups, AChildNamedTwiceIsHeldOnceAndDestroyedOnce) {
  CQxResGroup* c = makeGroup("twin");
  ASSERT_TRUE(manager().WriteGroup(c, "twin"));
  destroyAll();
  writeFile("both.bin",
            Bytes()
                .header(3, 6, 6)
                .block("ResGroupMembers", Bytes().str("both").u32(0))
                .block("ResGroupChildPaths",
                       Bytes().u8(2).str("twin").u32(0).u32(4096).u32(h("twin")).str("twin").u32(0).u32(4096).u32(h("twin")))
                .end());
  CQxResGroup* group = manager().LoadGroup("both", false);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->m_children.Length(), 1);
  manager().DestroyGroup(group);
  EXPECT_EQ(manager().m_groups.Length(), 0);
}

TEST_F(Groups, AGroupWhoseNameDoesNotFitIsNotWritten) {
  CQxResGroup* group = makeGroup("n");
  // The name buffer came from qxcrt::malloc in makeGroup, so it has to be released through the
  // matching qxcrt::free before another takes its place.
  qxcrt::free(group->m_debugName);
  group->m_debugName = static_cast<char*>(qxcrt::malloc(QX_RES_PATH_SIZE));
  // Sixty-four characters is one more than the limit of 63 that the report states, so this is the
  // shortest name that must be refused.
  std::snprintf(group->m_debugName, QX_RES_PATH_SIZE, "%s", std::string(64, 'n').c_str());
  EXPECT_FALSE(manager().WriteGroup(group, "n"));
  EXPECT_TRUE(reported("Cannot write a group without a name of at most 63 characters"));
}

// The file is built by hand because the directory must hold the position of a record that comes
// after it. The directory is therefore written with a zero offset first, and the offset is patched
// in once the positions are known.
TEST_F(Groups, AMountedGroupReadsAResourceOnFirstRequest) {
  Bytes mounted;
  mounted.header(3, 6, 6).block("ResGroupMembers", Bytes().str("mnt").u32(0));
  Bytes directory;
  // After the leading byte come one list, its class hash, two entries, and a hash with an offset
  // for each. The offset of r2 stays zero, which marks a resource that was left out of the file.
  directory.u8(1).u32(1).u32(h("Rock")).u32(2).u32(h("r1")).u32(0).u32(h("r2")).u32(0);
  const size_t directoryAt = mounted.v.size();
  mounted.block("ResGroupDirectory", directory);
  // The 8 skips the hash and length of the block about to be added, so the offset points at the
  // start of that block's body, where the class hash stands in front of r1's record. Here the file
  // is 59 bytes long so far, which gives 67.
  const uint32_t offset = static_cast<uint32_t>(mounted.v.size() + 8);
  // Patch r1's offset to its record inside the optimised block.
  for (int i = 0; i < 4; ++i) mounted.v[directoryAt + 8 + 1 + 4 + 4 + 4 + 4 + i] = static_cast<uint8_t>(offset >> (8 * i));
  // The zero after the record ends the list of records; a file that lacks it is refused, as the
  // OptimisedWithoutEnd case below shows.
  mounted.block("ResGroupResourcesOptimised", Bytes().u32(h("Rock")).rockRecord("r1", 11).u32(0)).end();
  writeFile("mnt.bin", mounted);
  Bytes top;
  top.header(3, 6, 6)
      .block("ResGroupMembers", Bytes().str("top").u32(0))
      .block("ResGroupChildPaths", Bytes().u8(1).str("mnt").u32(1).u32(4096).u32(h("mnt")))
      .end();
  writeFile("top.bin", top);

  CQxResGroup* group = manager().LoadGroup("top", false);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->m_children.Length(), 1);
  CQxResGroup* child = group->m_children[0];
  // The mounted child keeps its file open for later reads. Its Rock list exists already but is
  // empty, and no rock has been built.
  EXPECT_NE(child->m_file, 0);
  EXPECT_TRUE(child->m_flags & QX_GROUP_DIRECTORY);
  EXPECT_EQ(child->GetList("Rock")->m_resources.Length(), 0);
  EXPECT_EQ(g_rocksAlive, 0);

  // The request goes to the current group, top, and reaches the mounted child, which reads r1 at
  // its offset, adds it to its list with one reference and resolves it. The second request must
  // return the same object without reading again.
  Rock* r1 = asRock(manager().GetResHashed(h("r1"), "Rock", 0));
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(r1->value, 11u);
  EXPECT_EQ(r1->m_refCount, 1);
  EXPECT_EQ(r1->resolved, 1);
  EXPECT_EQ(QxResFoundGroup(), child);
  EXPECT_EQ(manager().GetResHashed(h("r1"), "Rock", 0), r1) << "read once";
  EXPECT_EQ(g_rocksAlive, 1);

  // The zero offset makes the request fail with a report of its own, so a resource that was left
  // out can be told from a name that does not exist.
  EXPECT_EQ(manager().GetResHashed(h("r2"), "Rock", 0), nullptr);
  char text[80];
  std::snprintf(text, sizeof text, "Resource %08x requested, but it was optimised out.", h("r2"));
  EXPECT_TRUE(reported(text));
  manager().DestroyGroup(group);
  EXPECT_EQ(manager().m_groups.Length(), 0);
}

// The child record asks for mounting, but the child has no directory block from which to find
// single resources. The whole file is read in its place and closed, so the file handle is 0 and
// the finished flag is set.
TEST_F(Groups, AGroupWithoutADirectoryIsLoadedWhenAskedToMount) {
  writeFile("whole.bin", Bytes().header(3, 6, 6).block("ResGroupMembers", Bytes().str("whole").u32(0)).end());
  writeFile("holder.bin", Bytes()
                              .header(3, 6, 6)
                              .block("ResGroupMembers", Bytes().str("holder").u32(0))
                              .block("ResGroupChildPaths", Bytes().u8(1).str("whole").u32(1).u32(4096).u32(h("whole")))
                              .end());
  CQxResGroup* group = manager().LoadGroup("holder", false);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->m_children.Length(), 1);
  EXPECT_EQ(group->m_children[0]->m_file, 0);
  EXPECT_TRUE(group->m_children[0]->m_flags & QX_GROUP_FINISHED);
  EXPECT_TRUE(reported("Group whole is not mountable - it has been loaded in its entirety."));
}

// A resource present in both groups keeps the target's object and takes the other's contents, so
// pointers to kept stay valid and now read 2. One present only in the other group is added to the
// target. The other group and its own copy of a are gone, leaving two rocks.
TEST_F(Groups, ReplaceWithTakesOverTheOtherGroupsResources) {
  CQxResGroup* target = makeGroup("x");
  Rock* kept = rock("a", 1);
  target->AddRes("Rock", kept);
  CQxResGroup* other = makeGroup("y");
  other->AddRes("Rock", rock("a", 2));
  other->AddRes("Rock", rock("b", 3));
  target->ReplaceWith(other);
  EXPECT_EQ(manager().FindGroupHashed(h("y")), nullptr);
  CQxResList* rocks = target->GetList("Rock");
  ASSERT_EQ(rocks->m_resources.Length(), 2);
  EXPECT_EQ(rocks->Find(h("a")), kept) << "replaced in place";
  EXPECT_EQ(kept->value, 2u);
  EXPECT_EQ(kept->m_refCount, 1);
  EXPECT_EQ(asRock(rocks->Find(h("b")))->value, 3u);
  EXPECT_EQ(g_rocksAlive, 2);
}

// The other group's a is also listed by a third group, so it has two references. Its contents are
// then not taken over: kept stays at 1, and the shared rock loses just the reference of the group
// that went away.
TEST_F(Groups, ReplaceWithLeavesAResourceThatAThirdGroupHolds) {
  CQxResGroup* target = makeGroup("x");
  Rock* kept = rock("a", 1);
  target->AddRes("Rock", kept);
  CQxResGroup* other = makeGroup("y");
  Rock* shared = rock("a", 2);
  other->AddRes("Rock", shared);
  CQxResGroup* third = makeGroup("z");
  third->AddRes("Rock", shared);
  target->ReplaceWith(other);
  EXPECT_EQ(kept->value, 1u);
  EXPECT_EQ(shared->m_refCount, 1);
  EXPECT_EQ(third->GetList("Rock")->Find(h("a")), shared);
}

TEST_F(Groups, LookUpFlagsChooseTheGroupsSearched) {
  CQxResGroup* plain = makeGroup("plain");
  plain->AddRes("Rock", rock("p", 1));
  CQxResGroup* shared = makeGroup("common", QX_GROUP_SHARED);
  shared->AddRes("Rock", rock("s", 2));
  CQxResGroup* parent = makeGroup("parent");
  CQxResGroup* child = makeGroup("child");
  child->AddRes("Rock", rock("c", 3));
  parent->AddChild(child, true);
  // The current group is set by hand so that the searches start at parent whatever the calls above
  // left there. From there a search without flags covers the group, its child and groups flagged
  // shared; plain is none of these and is found only with the flag for all groups.
  manager().m_current = parent;
  EXPECT_NE(manager().GetResHashed(h("s"), "Rock", 0), nullptr);
  EXPECT_EQ(manager().GetResHashed(h("s"), "Rock", QX_RES_NO_SHARED), nullptr);
  EXPECT_EQ(manager().GetResHashed(h("p"), "Rock", 0), nullptr);
  EXPECT_NE(manager().GetResHashed(h("p"), "Rock", QX_RES_ALL_GROUPS), nullptr);
  EXPECT_NE(manager().GetResHashed(h("c"), "Rock", 0), nullptr);
  EXPECT_EQ(parent->FindRes(h("c"), h("Rock"), QX_RES_NO_CHILDREN, false), nullptr);
  EXPECT_EQ(parent->GetResNamed(h("c"), nullptr, 0, false), nullptr) << "no list of its own to name a type";
  EXPECT_NE(parent->GetResNamed(h("c"), "Rock", 0, false), nullptr);
}

// ---- older versions, hand-built --------------------------------------------------------------

struct OldFile {
  // This also becomes the last part of the test's name, so it has to be made of letters, digits or
  // underscores.
  const char* name;
  Bytes bytes;
  // The names and values expected after loading. The reader's list must have exactly this many
  // entries, so an extra or a lost resource fails as well.
  std::vector<std::pair<const char*, uint32_t>> rocks;
};

// Only the head of a list block is written: one list, its class hash and the entry count. The
// caller appends exactly count entries. Without flagBytes the last two arguments have no effect on
// the bytes, and the file's version or group flags tell the reader the layout.
Bytes oldList(uint32_t count, bool flagBytes, bool oneClass, bool lengths) {
  Bytes b;
  b.u32(1).u32(QxStringHash("Rock")).u32(count);
  if (flagBytes) b.u8(oneClass).u8(lengths);
  return b;
}
// The length counts its own four bytes. A rock's record is 12 bytes, so an entry is 4 + 12 = 16
// when the class is given once for the list, and 4 + 4 + 12 = 20 when each entry carries its class
// hash. The arguments must agree with those given to oldList.
Bytes entry(const char* name, uint32_t value, bool oneClass, bool lengths) {
  Bytes b;
  if (lengths) b.u32(oneClass ? 16 : 20);
  if (!oneClass) b.u32(QxStringHash("Rock"));
  return b.rockRecord(name, value);
}
// The group is always named old, and the test writes it as old.bin, so one test body serves every
// version.
Bytes oldGroup(uint8_t minor, uint8_t revision, uint32_t flags, const Bytes& resources) {
  return Bytes()
      .header(3, minor, revision)
      .block("ResGroupMembers", Bytes().str("old").u32(flags))
      .block("ResGroupResources", resources)
      .end();
}

class OldVersions : public Resources, public ::testing::WithParamInterface<OldFile> {};

TEST_P(OldVersions, ReadEveryResource) {
  writeFile("old.bin", GetParam().bytes);
  CQxResGroup* group = manager().LoadGroup("old", false);
  ASSERT_NE(group, nullptr);
  CQxResList* rocks = group->GetList("Rock");
  ASSERT_NE(rocks, nullptr);
  ASSERT_EQ(rocks->m_resources.Length(), static_cast<int>(GetParam().rocks.size()));
  for (const auto& [name, value] : GetParam().rocks) {
    Rock* r = asRock(rocks->Find(h(name)));
    ASSERT_NE(r, nullptr) << name;
    EXPECT_EQ(r->value, value);
  }
}

// Each case pairs a version or flag with the entry layout the reader must assume for it. In V347
// and V300 nothing in the file announces the lengths, so a reader that picked the wrong layout
// would take the length of 20 for a class hash.
INSTANTIATE_TEST_SUITE_P(
    Groups, OldVersions,
    ::testing::Values(
        // 3.4.7: no flag bytes; a length and a class hash per entry.
        OldFile{"V347", oldGroup(4, 7, 0, oldList(2, false, false, true).raw(entry("x", 1, false, true)).raw(entry("y", 2, false, true))),
                {{"x", 1}, {"y", 2}}},
        // 3.4.8 on: the flag bytes choose; one class and no lengths.
        OldFile{"OneClass", oldGroup(6, 6, 0, oldList(1, true, true, false).raw(entry("z", 3, true, false))), {{"z", 3}}},
        // Lists of a group with flags bit 4 carry neither flag bytes nor lengths.
        OldFile{"BareLists", oldGroup(6, 6, QX_GROUP_BARE_LISTS, oldList(1, false, false, false).raw(entry("w", 4, false, false))),
                {{"w", 4}}},
        // Before 3.1.2 the header has no word.
        OldFile{"V300", oldGroup(0, 0, 0, oldList(1, false, false, true).raw(entry("v", 5, false, true))), {{"v", 5}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A child record of this version has only a path and a scale, with no hash to compare. The folder
// before the backslash and everything from the first dot on are dropped, so the path gives kid,
// which matches the group already in memory. The test writes no file for it.
TEST_F(Groups, AVersion341ChildIsMatchedByItsFileNameWithoutExtensions) {
  CQxResGroup* kid = makeGroup("kid");
  writeFile("old.bin", Bytes()
                           .header(3, 4, 1)
                           .block("ResGroupMembers", Bytes().str("old").u32(0))
                           .block("ResGroupChildPaths", Bytes().u8(1).str("levels\\kid.group.x").u32(4096))
                           .end());
  CQxResGroup* group = manager().LoadGroup("old", false);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->m_children.Length(), 1);
  EXPECT_EQ(group->m_children[0], kid);
  EXPECT_EQ(kid->m_parent, nullptr) << "an already loaded child keeps its parent";
}

// The unknown block's length is 12, its own four bytes and two words. The reader must step over
// exactly that much to reach the resources block, whose rock proves that it arrived at the right
// place.
TEST_F(Groups, AnUnknownBlockIsSkippedByItsLength) {
  writeFile("u.bin", Bytes()
                         .header(3, 6, 6)
                         .block("ResGroupMembers", Bytes().str("u").u32(0))
                         .block("SomethingNew", Bytes().u32(0xAAAAAAAA).u32(0xBBBBBBBB))
                         .block("ResGroupResources", oldList(1, true, false, true).raw(entry("r", 6, false, true)))
                         .end());
  CQxResGroup* group = manager().LoadGroup("u", false);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(asRock(group->GetResNamed(h("r"), "Rock", 0, false))->value, 6u);
}

// The members handler reads the name and the flags, 9 of the 13 bytes in the body. The reader has
// to go on from the block's stated end and not from where the handler stopped, or the extra word
// would be taken for the next block's hash.
TEST_F(Groups, AKnownBlockLongerThanItsHandlerReadsContinuesAtItsEnd) {
  writeFile("long.bin", Bytes()
                            .header(3, 6, 6)
                            .block("ResGroupMembers", Bytes().str("long").u32(0).u32(0x12345678))
                            .block("ResGroupHST", Bytes().u32(1).u32(2))
                            .block("ResGroupResources", oldList(1, true, false, true).raw(entry("r", 8, false, true)))
                            .end());
  CQxResGroup* group = manager().LoadGroup("long", false);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(asRock(group->GetResNamed(h("r"), "Rock", 0, false))->value, 8u);
}

// ---- refusals ----------------------------------------------------------------------------------

struct BadFile {
  const char* name;
  Bytes bytes;
  // Part of the text that some recorded event must contain, so a file refused for a different
  // reason fails the test.
  const char* report;
};

// The sound file from which the cut cases are made. It is 88 bytes: a header of 6, members of 16,
// resources of 62 and an end marker of 4. A change to its contents moves the places where the cuts
// fall.
Bytes goodGroup() {
  return Bytes()
      .header(3, 6, 6)
      .block("ResGroupMembers", Bytes().str("bad").u32(0))
      .block("ResGroupResources", oldList(2, true, false, true).raw(entry("r1", 1, false, true)).raw(entry("r2", 2, false, true)))
      .end();
}
// The bytes are taken by value, so the caller's file is untouched. keep must not exceed the size,
// because resize would then pad with zeros, and a zero word reads as an end marker.
Bytes cut(Bytes bytes, size_t keep) {
  bytes.v.resize(keep);
  return bytes;
}
// Header and members only, with no end marker, so that each case can add its damaged block and
// then close the file or leave it open.
Bytes membersThen() { return Bytes().header(3, 6, 6).block("ResGroupMembers", Bytes().str("bad").u32(0)); }

class BadFiles : public Resources, public ::testing::WithParamInterface<BadFile> {};

// A refused load must undo whatever it built before the damage was met. The group loaded
// beforehand is flagged shared, so the reader may look in it, and its rock, its count and its
// place as current group must all be unchanged.
TEST_P(BadFiles, AreRefusedWithAReportAndLeaveLoadedGroupsAlone) {
  CQxResGroup* keep = makeGroup("keep", QX_GROUP_SHARED);
  keep->AddRes("Rock", rock("kept", 1));
  writeFile("bad.bin", GetParam().bytes);
  EXPECT_EQ(manager().LoadGroup("bad", false), nullptr);
  EXPECT_TRUE(reported(GetParam().report)) << (harness::g_events.empty() ? "" : harness::g_events.back());
  ASSERT_EQ(manager().m_groups.Length(), 1);
  EXPECT_EQ(manager().m_groups[0], keep);
  EXPECT_EQ(manager().m_current, keep);
  EXPECT_EQ(g_rocksAlive, 1);
  EXPECT_EQ(asRock(keep->GetList("Rock")->Find(h("kept")))->m_refCount, 1);
  // The refusal has to close the stream too, and the load of a sound file that follows shows that
  // no reading state is left over.
  EXPECT_EQ(QxSerial.handle, 0);
  // The manager reads the next file as if nothing had happened.
  writeFile("good.bin", goodGroup());
  EXPECT_NE(manager().LoadGroup("good", false), nullptr);
}

const uint32_t kRock = QxStringHash("Rock");

// Cutting 4 bytes removes just the end marker, while cutting 10 ends the file inside r2's value. A
// block length of 3 cannot even cover itself. The entry length of 12 falls 8 short of the 20 bytes
// that a rock entry takes. In HandlerReadsPastItsBlock the members block ends after the name, so
// the flags would be read from the end marker that follows it.
INSTANTIATE_TEST_SUITE_P(
    Groups, BadFiles,
    ::testing::Values(
        BadFile{"LengthUnderFour", membersThen().u32(QxStringHash("ResGroupHST")).u32(3).end(), "block length outside the file"},
        BadFile{"LengthPastTheEnd", membersThen().u32(QxStringHash("Mystery")).u32(1000).end(), "block length outside the file"},
        BadFile{"NoEndMarker", cut(goodGroup(), goodGroup().v.size() - 4), "without an end marker"},
        BadFile{"CutInAResource", cut(goodGroup(), goodGroup().v.size() - 10), "damaged"},
        BadFile{"CutInTheHeader", cut(goodGroup(), 3), "no header"},
        BadFile{"UnknownClass",
                membersThen().block("ResGroupResources", oldList(1, true, false, false).u32(0xdead).rockRecord("r", 1)).end(),
                "Class factory does not recognise hash 0xdead"},
        BadFile{"ClassThatIsNoResource",
                membersThen()
                    .block("ResGroupResources", oldList(1, true, false, false).u32(QxStringHash("CQxResGroup")).u32(5))
                    .end(),
                "no resource"},
        BadFile{"HugeResourceCount", membersThen().block("ResGroupResources", Bytes().u32(1).u32(kRock).u32(0x7fffffff)).end(),
                "resource count"},
        BadFile{"HugeDirectory", membersThen().block("ResGroupDirectory", Bytes().u8(0).u32(0xffffffff)).end(),
                "directory list count"},
        BadFile{"ResourceOverrunsItsLength",
                membersThen().block("ResGroupResources", oldList(1, true, false, true).u32(12).u32(kRock).rockRecord("r", 1)).end(),
                "resource overruns its length"},
        BadFile{"ResourcesBeforeMembers",
                Bytes().header(3, 6, 6).block("ResGroupResources", oldList(0, true, false, true)).end(), "before the group"},
        BadFile{"HandlerReadsPastItsBlock",
                Bytes().header(3, 6, 6).block("ResGroupMembers", Bytes().str("bad")).u32(0).end(), "does not hold"},
        BadFile{"OptimisedWithoutEnd", membersThen().block("ResGroupResourcesOptimised", Bytes().u32(kRock).rockRecord("r", 1)).end(),
                "without an end"}),
    [](const auto& info) { return std::string(info.param.name); });

// With entry lengths stored, a resource of a class this program does not know is reported and
// passed over; the resources around it load. Without lengths the reader cannot find the next
// entry, so that file is refused (the UnknownClass case above).
TEST_F(Groups, AnEntryOfAnUnknownClassIsSkippedByItsLength) {
  // The length of 24 covers itself, the class hash, the name hash and three words. That is 4 more
  // than a Rock entry, so the reader finds the entry called last only by trusting the stored
  // length.
  const Bytes ghost = Bytes().u32(24).u32(0xdead).u32(h("ghost")).u32(1).u32(2).u32(3);
  writeFile("mixed.bin", membersThen()
                             .block("ResGroupResources", oldList(3, true, false, true)
                                                             .raw(entry("first", 1, false, true))
                                                             .raw(ghost)
                                                             .raw(entry("last", 3, false, true)))
                             .end());
  CQxResGroup* group = manager().LoadGroup("mixed", false);
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(reported("Class factory does not recognise hash 0xdead"));
  EXPECT_FALSE(reported("damaged"));
  // The serialiser's text names a hash only; one more report, after it, names the file.
  const std::string named = "Group file mixed.bin holds an object of a class this program does not know";
  // Gives the index of the earliest event that contains the text, or -1 when there is none.
  const auto at = [&](const std::string& text) {
    for (size_t i = 0; i < harness::g_events.size(); ++i)
      if (harness::g_events[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  };
  // This also fails when the naming report is missing, since -1 cannot be greater than the index
  // of the report already found above.
  EXPECT_GT(at(named), at("Class factory does not recognise hash 0xdead"));
  size_t namings = 0;
  for (const std::string& event : harness::g_events) namings += event.find(named) != std::string::npos;
  EXPECT_EQ(namings, 1u);
  CQxResList* rocks = group->GetList("Rock");
  ASSERT_NE(rocks, nullptr);
  ASSERT_EQ(rocks->m_resources.Length(), 2);
  EXPECT_EQ(asRock(rocks->Find(h("first")))->value, 1u);
  EXPECT_EQ(asRock(rocks->Find(h("last")))->value, 3u);
  EXPECT_EQ(rocks->Find(h("ghost")), nullptr);
  EXPECT_EQ(g_rocksAlive, 2);
}

// The child record carries the group's own name hash, so the group is recognised as its own
// ancestor. The record is dropped with a report and the load goes on.
TEST_F(Groups, AGroupNamingItselfAsAChildLoadsWithoutThatChild) {
  writeFile("selfie.bin", Bytes()
                              .header(3, 6, 6)
                              .block("ResGroupMembers", Bytes().str("selfie").u32(0))
                              .block("ResGroupChildPaths", Bytes().u8(1).str("selfie").u32(0).u32(4096).u32(h("selfie")))
                              .end());
  CQxResGroup* group = manager().LoadGroup("selfie", false);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->m_children.Length(), 0);
  EXPECT_EQ(manager().m_groups.Length(), 1);
  EXPECT_TRUE(reported("names itself or a group above it as its child selfie"));
}

// ping reads pong while ping itself is still loading, so pong's record for ping names a group
// above it and is dropped. Accepting it would make a cycle of children.
TEST_F(Groups, GroupsNamingEachOtherStopAtTheAncestor) {
  auto naming = [](const char* self, const char* child) {
    return Bytes()
        .header(3, 6, 6)
        .block("ResGroupMembers", Bytes().str(self).u32(0))
        .block("ResGroupChildPaths", Bytes().u8(1).str(child).u32(0).u32(4096).u32(QxStringHash(child)))
        .block("ResGroupResources", oldList(1, true, false, true).raw(entry(self, 1, false, true)))
        .end();
  };
  writeFile("ping.bin", naming("ping", "pong"));
  writeFile("pong.bin", naming("pong", "ping"));
  CQxResGroup* ping = manager().LoadGroup("ping", false);
  ASSERT_NE(ping, nullptr);
  ASSERT_EQ(ping->m_children.Length(), 1);
  CQxResGroup* pong = ping->m_children[0];
  EXPECT_EQ(pong->m_children.Length(), 0);
  EXPECT_TRUE(reported("as its child ping"));
  EXPECT_NE(manager().GetResHashed(h("pong"), "Rock", 0), nullptr);
  // A name that does not exist makes the search visit every group before it gives up, so it would
  // not return if the two groups were each other's children.
  EXPECT_EQ(manager().GetResHashed(h("nothing"), "Rock", QX_RES_ALL_GROUPS), nullptr);
}

TEST_F(Groups, AChildThatCannotBeReadIsSkipped) {
  // Twenty bytes end the file two bytes into the flags of the members block, whose last byte would
  // be the twenty-second.
  writeFile("broken.bin", cut(goodGroup(), 20));
  writeFile("p.bin", Bytes()
                         .header(3, 6, 6)
                         .block("ResGroupMembers", Bytes().str("p").u32(0))
                         .block("ResGroupChildPaths",
                                Bytes().u8(2).str("broken").u32(0).u32(4096).u32(h("broken")).str("absent").u32(0).u32(4096).u32(h("absent")))
                         .end());
  CQxResGroup* group = manager().LoadGroup("p", false);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->m_children.Length(), 0);
  EXPECT_EQ(manager().m_groups.Length(), 1);
  EXPECT_TRUE(reported("Cannot open file absent.bin for serialising (read)"));
}

// The file calls its group d, while the child record gives the hash of deep. The comparison with
// the groups above therefore does not match, and the file is opened again at each level until the
// depth limit stops it.
TEST_F(Groups, AFileThatKeepsNamingItselfUnderAnotherNameStopsAtTheNestingLimit) {
  writeFile("deep.bin", Bytes()
                            .header(3, 6, 6)
                            .block("ResGroupMembers", Bytes().str("d").u32(0))
                            .block("ResGroupChildPaths", Bytes().u8(1).str("deep").u32(0).u32(4096).u32(h("deep")))
                            .end());
  CQxResGroup* group = manager().LoadGroup("deep", false);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(manager().m_groups.Length(), 9) << "the top group and eight nested copies";
  EXPECT_TRUE(reported("is nested too deeply"));
  EXPECT_EQ(QxSerial.handle, 0);
  // Destroying the top group must take the whole chain of nested copies with it.
  manager().DestroyGroup(group);
  EXPECT_EQ(manager().m_groups.Length(), 0);
}

TEST_F(Groups, AFileNamingItselfManyTimesIsReadABoundedNumberOfTimes) {
  Bytes children;
  children.u8(4);
  // The hash of elsewhere matches no group, since each copy calls itself f, so every record leads
  // to another read of the file. A depth limit alone would allow 1 + 4 + 16 and so on up to 4 to
  // the power of 8; a limit on the number of children has to stop it at 256.
  for (int i = 0; i < 4; ++i) children.str("fan").u32(0).u32(4096).u32(h("elsewhere"));
  writeFile("fan.bin",
            Bytes().header(3, 6, 6).block("ResGroupMembers", Bytes().str("f").u32(0)).block("ResGroupChildPaths", children).end());
  CQxResGroup* group = manager().LoadGroup("fan", false);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(manager().m_groups.Length(), 1 + 256) << "four children a level and eight levels would be 87,381";
  EXPECT_TRUE(reported("too many child groups"));
  manager().DestroyGroup(group);
  EXPECT_EQ(manager().m_groups.Length(), 0);
}

TEST_F(Groups, ATextureFindsTheTextureWhoseTexelsItSharesThroughTheManager) {
  CQxResGroup* group = makeGroup("tex");
  CQxTexture* base = static_cast<CQxTexture*>(QxGxTextureCreate());
  base->SetName("base");
  group->AddRes("CQxTexture", base);
  // The sharing texture is put in no group, so the manager does not own it and the test deletes it
  // itself. It knows its source only by name hash until FindSource asks the manager, which also
  // clears the pending flag.
  CQxTexture* sharer = static_cast<CQxTexture*>(QxGxTextureCreate());
  sharer->texFlags |= QX_TEXTURE_SHARES_TEXELS | QX_TEXTURE_SOURCE_PENDING;
  sharer->baseTexture = h("base");
  EXPECT_EQ(sharer->FindSource(), base);
  EXPECT_FALSE(sharer->texFlags & QX_TEXTURE_SOURCE_PENDING);
  harness::g_settings["GX/ResBuildStyle"] = "gles2";
  char name[16];
  EXPECT_EQ(QxGxTextureNameQuery(sharer, name, sizeof name), 0);
  EXPECT_STREQ(name, "gles2");
  QxResManagerTerminate();
  EXPECT_EQ(QxGxTextureSourceHook, nullptr) << "the hook leaves with the manager";
  // With the hook removed the lookup must give null, and not a pointer kept from the earlier call.
  EXPECT_EQ(sharer->FindSource(), nullptr);
  delete sharer;
  QxResManagerInit();
}

TEST_F(Groups, AMissingOptionalGroupIsQuietAndAMissingGroupIsReported) {
  EXPECT_EQ(manager().LoadGroup("nowhere", true), nullptr);
  // This check has to come before the second load, because events accumulate and that load is
  // meant to report one.
  EXPECT_TRUE(harness::g_events.empty());
  EXPECT_EQ(manager().LoadGroup("nowhere", false), nullptr);
  EXPECT_TRUE(reported("Cannot open file nowhere.bin for serialising (read)"));
  std::string longPath(160, 'a');
  EXPECT_EQ(manager().LoadGroup(longPath.c_str(), false), nullptr);
  EXPECT_TRUE(reported("is too long"));
}

// ---- build style -------------------------------------------------------------------------------

TEST_F(Groups, TheBuildStyleComesFromTheSettingsOrTheGraphicsModule) {
  EXPECT_STREQ(manager().BuildStyleDirectory(), "data-sw");
  struct Case {
    const char* key;
    // A null key means that the case sets nothing and relies on the graphics module alone.
    const char* value;
    bool graphics;
    const char* directory;
  };
  const Case cases[] = {{"RESMANAGER/ResBuildStyle", "gles2", false, "data-gles2"},
                        {"GX/ResBuildStyle", "pvr", false, "data-pvr"},
                        {nullptr, nullptr, true, "data-gles1"}};
  for (const Case& c : cases) {
    // The style is chosen while the manager starts, so each case stops it, changes the settings
    // and starts it again. The settings are cleared first, or the key of the case before could
    // still decide the result.
    QxResManagerTerminate();
    harness::g_settings.clear();
    if (c.key) harness::g_settings[c.key] = c.value;
    if (c.graphics) QxGxStart();  // without GL here: it reports that and starts all the same
    QxResManagerInit();
    EXPECT_STREQ(manager().BuildStyleDirectory(), c.directory);
    // Undoes the start of the graphics module, so that it does not carry over into the tests that
    // run after this one.
    QxGxRunReset();
  }
}

TEST_F(Groups, ATooLongBuildStyleIsRefusedAndTheSearchPathsStay) {
  // With the prefix data- of 5 characters this makes 63, the longest that is accepted; one
  // character more makes 64 and is refused.
  const std::string fits(58, 's');
  EXPECT_TRUE(manager().SetBuildStyle(fits.c_str()));
  const std::string tooLong(59, 's');
  EXPECT_FALSE(manager().SetBuildStyle(tooLong.c_str()));
  EXPECT_TRUE(reported("Prefixed build style path too long"));
  EXPECT_EQ(std::string(manager().BuildStyleDirectory()), "data-" + fits);
  char found[256];
  // Asking for a path to write shows which directory is searched first. It is still the one of the
  // accepted style, so the refused call changed neither the name nor the search path.
  ASSERT_TRUE(QxFileFindPath("g.bin", "wb", found));
  EXPECT_EQ(std::string(found), "data-" + fits + "/g.bin");
  EXPECT_TRUE(manager().SetBuildStyle(""));
  ASSERT_TRUE(QxFileFindPath("g.bin", "wb", found));
  EXPECT_STREQ(found, "g.bin");
}

TEST_F(Groups, ResourcesSerialiseAsHashesAndResolveNowOrLater) {
  CQxResGroup* group = makeGroup("refs");
  Rock* target = rock("target", 1);
  group->AddRes("Rock", target);
  std::vector<uint8_t> block(16, 0);
  // The last argument chooses the direction: 0 writes into the block, and 1 in the two openings
  // below reads it from the start again.
  QxSerialMemoryOpen(block.data(), 16, 0);
  CQxResource* slots[2] = {target, nullptr};
  manager().SerialiseResource(&slots[0], "Rock", false);
  manager().SerialiseResource(&slots[1], "Rock", false);
  QxSerialClose();
  QxSerialMemoryOpen(block.data(), 16, 1);
  CQxResource* later = nullptr;
  CQxResource* now = nullptr;
  manager().SerialiseResource(&later, "Rock", false);
  // Read without resolving, the pointer holds the 32-bit name hash and not an address, so it must
  // not be followed until QxResManagerResolve has replaced it.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(later), h("target"));
  QxSerialClose();
  QxSerialMemoryOpen(block.data(), 16, 1);
  manager().SerialiseResource(&now, "Rock", true);
  QxSerialClose();
  EXPECT_EQ(now, target);
  // The hash in the slot is looked up among the Rock lists and overwritten with the address found,
  // the same result as resolving during the read. A null slot has nothing to look up and stays
  // null.
  QxResManagerResolve(&later, "Rock", 0);
  EXPECT_EQ(later, target);
  CQxResource* zero = nullptr;
  QxResManagerResolve(&zero, "Rock", 0);
  EXPECT_EQ(zero, nullptr);
}

}  // namespace
}  // namespace restest
