// Textures from files in a private folder: image files with their mip-map files, the white texel
// of a missing file, the stored record through a group file, and stored records that do not fit
// their own data, which are refused without touching anything else in the group.
#include <filesystem>

#include "engine/resources/res_fixture.h"
#include "graphics_fixture.h"

namespace {

using gfxtest::Graphics;
using restest::Bytes;
using F = CQxBitmap::Format;

// An image file of a size, written through the engine's own PNG writer.
void writePng(const char* path, int width, int height, uint8_t shade) {
  // SetBuffers with no memory passed in leaves the bitmap with texels of its own. Format and size
  // are set first because the number of bytes follows from them.
  CQxBitmap b;
  b.SetFormat(F::ABGR_8888);
  b.SetWidth(static_cast<uint16_t>(width));
  b.SetHeight(static_cast<uint16_t>(height));
  b.SetBuffers(nullptr, 0, nullptr);
  // The shade goes into every byte, alpha included, so files of different levels differ in their
  // texels as well as their size.
  std::memset(b.m_texels, shade, b.GetDataSize());
  // A failed ASSERT leaves just this helper. The calling test runs on, and the message names the
  // image that could not be written.
  ASSERT_TRUE(b.SavePng(path)) << path;
}

// The number in a file name is the level, and level n lands in mips[n - 1]. With _mm2 left out,
// the test shows that a gap neither ends the search nor shifts the later levels down.
TEST_F(Graphics, MipMapFilesBesideAnImageFillTheirLevelsOnly) {
  writePng("ground.png", 64, 32, 10);
  writePng("ground_mm1.png", 32, 16, 11);
  writePng("ground_mm3.png", 8, 4, 13);
  CQxTexture t;
  ASSERT_TRUE(t.LoadFromFile("ground.png"));
  EXPECT_EQ(t.image.m_width, 64);
  EXPECT_EQ(t.image.m_height, 32);
  // The levels are 32 x 16, 16 x 8, 8 x 4, 4 x 2 and 2 x 1: counting stops once one side is 1. It
  // is an ASSERT because the lines below index up to mips[4].
  ASSERT_EQ(t.mipCount, 5) << "32 x 16 halves down to 2 x 1";
  ASSERT_NE(t.mips[0], nullptr);
  EXPECT_EQ(t.mips[0]->m_width, 32);
  EXPECT_EQ(t.mips[1], nullptr);
  ASSERT_NE(t.mips[2], nullptr);
  // Level 3 of a 32 texel high image: 32, 16, 8, 4.
  EXPECT_EQ(t.mips[2]->m_height, 4);
  EXPECT_EQ(t.mips[3], nullptr);
  EXPECT_EQ(t.mips[4], nullptr);
}

// The folder name holds a dot too. Cutting the path at its first dot would put _mm1 into the
// folder name, and the level file beside the image would not be found.
TEST_F(Graphics, OnlyTheFileNamesDotStartsTheExtension) {
  std::filesystem::create_directories(ram_.file("data.v2"));
  writePng("data.v2/pic.png", 4, 4, 1);
  writePng("data.v2/pic_mm1.png", 2, 2, 2);
  CQxTexture t;
  ASSERT_TRUE(t.LoadFromFile("data.v2/pic.png"));
  // 4 x 4 gives 2 x 2 and 1 x 1. The second level has no file here and still counts.
  ASSERT_EQ(t.mipCount, 2);
  ASSERT_NE(t.mips[0], nullptr);
  EXPECT_EQ(t.mips[0]->m_width, 2);
}

// Two ways to fail, a file that cannot be opened and one that cannot be decoded, must end the same
// way: false is returned, yet the texture holds a valid image.
TEST_F(Graphics, AMissingOrUnreadableFileGivesOneWhiteTexel) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before anything loads it.
  std::ofstream(ram_.file("junk.png")) << "not an image";
  for (const char* path : {"nowhere.png", "junk.png"}) {
    CQxTexture t;
    EXPECT_FALSE(t.LoadFromFile(path)) << path;
    EXPECT_EQ(t.image.m_format, F::ABGR_1555);
    EXPECT_EQ(t.image.m_width, 1);
    EXPECT_EQ(t.image.m_height, 1);
    ASSERT_NE(t.image.m_texels, nullptr);
    // A 1555 texel is 16 bits, so two bytes of 0xFF set the three colours and the alpha bit to
    // their maximum.
    EXPECT_EQ(t.image.m_texels[0], 0xFF);
    EXPECT_EQ(t.image.m_texels[1], 0xFF);
    EXPECT_EQ(t.mipCount, 0);
  }
}

// Makes a named group and registers it with the manager. From then on the tests give it up through
// DestroyGroup and do not delete it themselves.
CQxResGroup* newGroup(const char* name) {
  CQxResGroup* group = new CQxResGroup();
  group->SetName(name);
  // The debug name is a separate heap buffer, so its size has to be given by the constant; m_path
  // is an array inside the group and sizeof works on it. Longer names are cut by snprintf in both.
  group->m_debugName = static_cast<char*>(qxcrt::malloc(QX_RES_PATH_SIZE));
  std::snprintf(group->m_debugName, QX_RES_PATH_SIZE, "%s", name);
  std::snprintf(group->m_path, sizeof group->m_path, "%s", name);
  QxResManager()->AddGroup(group);
  return group;
}

TEST_F(Graphics, AStoredTextureReadsBackByteForByte) {
  CQxTexture* t = texture(F::RGBA_4444, 6, 3);
  t->SetName("brick");
  t->uploadFormat = F::RGB_565;
  t->texFlags |= QX_TEXTURE_USER_WORDS | QX_TEXTURE_CLAMP;
  // 32 words of 4 bytes. The array is filled along with its QX_TEXTURE_USER_WORDS flag, and word i
  // holds i * 3 so that a shifted or shortened copy shows.
  t->userWords = static_cast<uint32_t*>(QxCrtThreadMalloc(32 * 4));
  for (uint32_t i = 0; i < 32; ++i) t->userWords[i] = i * 3;
  t->mipCount = 2;
  t->mips = static_cast<CQxBitmap**>(QxCrtThreadMalloc(2 * sizeof(CQxBitmap*)));
  // An empty level in front of a filled one checks that the gap keeps its place in the stored
  // record.
  t->mips[0] = nullptr;
  t->mips[1] = new CQxBitmap();
  t->mips[1]->SetFormat(F::RGBA_4444);
  t->mips[1]->SetWidth(1);
  t->mips[1]->SetHeight(1);
  t->mips[1]->SetBuffers(nullptr, 0, nullptr);
  t->mips[1]->m_texels[0] = 0x5A;
  // The bytes are copied out because the group, with this texture in it, is destroyed before the
  // comparison.
  std::vector<uint8_t> texels(t->image.m_texels, t->image.m_texels + t->image.GetDataSize());
  CQxResGroup* group = newGroup("bricks");
  group->AddRes("CQxTexture", t);
  ASSERT_TRUE(QxResManager()->WriteGroup(group, "bricks"));
  // With the first group gone, the lookup by name below can be answered only by what was read from
  // the file.
  QxResManager()->DestroyGroup(group);

  CQxResGroup* read = QxResManager()->LoadGroup("bricks", false);
  ASSERT_NE(read, nullptr);
  CQxTexture* back = static_cast<CQxTexture*>(QxResManager()->GetResHashed(h("brick"), "CQxTexture", 0));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->image.m_format, F::RGBA_4444);
  EXPECT_EQ(back->image.m_width, 6);
  EXPECT_EQ(back->image.m_height, 3);
  EXPECT_EQ(std::vector<uint8_t>(back->image.m_texels, back->image.m_texels + back->image.GetDataSize()), texels);
  EXPECT_EQ(back->uploadFormat, F::RGB_565);
  EXPECT_TRUE(back->texFlags & QX_TEXTURE_CLAMP);
  // This flag was not among those set above; the texture carries it after coming from a group
  // file.
  EXPECT_TRUE(back->texFlags & QX_TEXTURE_FROM_GROUP);
  ASSERT_EQ(back->mipCount, 2);
  EXPECT_EQ(back->mips[0], nullptr);
  ASSERT_NE(back->mips[1], nullptr);
  EXPECT_EQ(back->mips[1]->m_texels[0], 0x5A);
  ASSERT_NE(back->userWords, nullptr);
  // The last word, 31 * 3 = 93, shows that the array came back to its full length.
  EXPECT_EQ(back->userWords[31], 93u);
  QxResManager()->DestroyGroup(read);
}

// ---- stored records that do not fit their own data -------------------------------------------

// A stored texture of 2 x 2 "ABGR_8888" texels (version 0x30606): its header announces
// `announced` texel bytes, `given` follow, then the mip-map count.
Bytes textureRecord(const char* name, uint32_t announced, uint32_t given, int32_t mipCount) {
  Bytes b;
  b.u32(QxStringHash(name)).u32(QX_TEXTURE_FROM_GROUP).u8(0).u8(0).u32(0x45800000).u32(0x45800000);
  // The height is announced / 8, as a row is 2 texels of 4 bytes: 16 bytes make 2 rows, and 64
  // make 8. The header therefore agrees with itself even when fewer bytes follow.
  b.u8(F::ABGR_8888).u16(0).u16(2).u16(static_cast<uint16_t>(announced / 8)).u16(8).u32(0);
  for (uint32_t i = 0; i < given; ++i) b.u8(static_cast<uint8_t>(i));
  // A zero byte says there are no mip-maps; otherwise a one and the count follow. No level data is
  // written after the count, and -1 is stored as 0xFFFFFFFF.
  if (mipCount == 0) return b.u8(0);
  return b.u8(1).u32(static_cast<uint32_t>(mipCount));
}

// A material naming two textures (version 0x30606), or `count` texture hashes.
Bytes materialRecord(const char* name, uint32_t count, const char* first, const char* second) {
  Bytes b;
  b.u32(QxStringHash(name)).u8(0).u32(0x10000).u16(0).u16(0);
  for (int i = 0; i < 4; ++i) b.u32(0xFF808080);
  b.u32(count);
  // Slots after the second hold 0, so a count of 9 writes two hashes and seven zeros. With a count
  // of 1 the second name is never hashed and may be null.
  for (uint32_t i = 0; i < count; ++i) b.u32(i == 0 ? QxStringHash(first) : (i == 1 ? QxStringHash(second) : 0));
  return b.u8(0).u8(0).u32(0);
}

// A list of entries, each with its stored length and class.
Bytes list(const char* type, const std::vector<Bytes>& records) {
  Bytes b;
  b.u32(QxStringHash(type)).u32(static_cast<uint32_t>(records.size())).u8(0).u8(1);
  // The stored length includes its own word and the class hash, hence the 8. A texture record with
  // 16 texel bytes and no mip-maps is 48 bytes long, so its entry says 56, which tells a reader
  // where the next entry starts.
  for (const Bytes& r : records) b.u32(static_cast<uint32_t>(r.v.size() + 8)).u32(QxStringHash(type)).raw(r);
  return b;
}

// One group with a single unfit record. The texture must be named "bad" and the material "worse",
// since the test looks them up by those names.
struct BadCase {
  const char* name;
  Bytes texture;
  Bytes material;
  // Part of the log text that exactly one line must contain.
  const char* report;
  bool textureRefused;  // else the material is
};

class BadRecords : public Graphics, public ::testing::WithParamInterface<BadCase> {};

// Each list puts a sound record before the one from the case. The material "good" names both
// textures, so it shows what a reference to a refused texture becomes.
TEST_P(BadRecords, AreRefusedAloneAndReferencesToThemResolveToNull) {
  const BadCase& c = GetParam();
  Bytes resources;
  resources.u32(2)
      .raw(list("CQxTexture", {textureRecord("fine", 16, 16, 0), c.texture}))
      .raw(list("CQxMaterial", {materialRecord("good", 2, "fine", "bad"), c.material}));
  // The header's version 3, 6, 6 has to match the 0x30606 layout that the record builders write.
  writeFile("bad.bin", Bytes()
                           .header(3, 6, 6)
                           .block("ResGroupMembers", Bytes().str("bad").u32(0))
                           .block("ResGroupResources", resources)
                           .end()
                           .v);
  CQxResGroup* group = QxResManager()->LoadGroup("bad", false);
  ASSERT_NE(group, nullptr) << "the rest of the group loads";
  EXPECT_EQ(reports(c.report), 1);
  EXPECT_EQ(reports("refused"), 1) << "one line for the one bad record";
  EXPECT_EQ(reports("damaged"), 0) << "the file itself stays whole";
  CQxResManager& m = *QxResManager();
  ASSERT_NE(m.GetResHashed(h("fine"), "CQxTexture", 0), nullptr);
  auto* good = static_cast<CQxMaterial*>(m.GetResHashed(h("good"), "CQxMaterial", 0));
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(good->textures[0], m.GetResHashed(h("fine"), "CQxTexture", 0));
  // When the texture is refused, the material "worse" names just "fine" and must load. Otherwise
  // "bad" is a sound texture, and only "worse" may be absent.
  if (c.textureRefused) {
    EXPECT_EQ(m.GetResHashed(h("bad"), "CQxTexture", 0), nullptr);
    EXPECT_EQ(good->textures[1], nullptr) << "a refused texture resolves as a hash nobody answers";
    EXPECT_NE(m.GetResHashed(h("worse"), "CQxMaterial", 0), nullptr);
  } else {
    EXPECT_NE(good->textures[1], nullptr);
    EXPECT_EQ(m.GetResHashed(h("worse"), "CQxMaterial", 0), nullptr);
  }
  m.DestroyGroup(group);
}

// A sound material for the cases whose texture is at fault. It keeps the name "worse" so that the
// same lookup serves every case.
Bytes fineMaterial() { return materialRecord("worse", 1, "fine", nullptr); }

// Both mip-map counts are impossible for a 2 x 2 image. The material with nine stages really
// carries nine hashes, so it fails on the limit of 4 and not for want of data.
INSTANTIATE_TEST_SUITE_P(
    Textures, BadRecords,
    ::testing::Values(
        BadCase{"NegativeMipCount", textureRecord("bad", 16, 16, -1), fineMaterial(), "mip-map count out of range (-1)",
                true},
        BadCase{"MipCountAboveTheImage", textureRecord("bad", 16, 16, 40), fineMaterial(),
                "mip-map count out of range (40)", true},
        // The image's own report is the one line: its texels would run into the next entry.
        BadCase{"TexelsShorterThanTheHeader", textureRecord("bad", 64, 16, 0), fineMaterial(),
                "64 bytes of texels and palette announced", true},
        BadCase{"NineTextureStages", textureRecord("bad", 16, 16, 0), materialRecord("worse", 9, "fine", "fine"),
                "texture count above 4 (9)", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- group files of earlier versions ----------------------------------------------------------

struct VersionCase {
  // Name of the corpus file, without an extension; it also becomes the name of the test case.
  const char* file;
  // The flags, specular power and animation below are what the materials must hold after reading,
  // whatever the layout of that version.
  uint32_t flags;
  uint8_t specularPower;
  bool animated;
};

class GroupVersions : public Graphics, public ::testing::WithParamInterface<VersionCase> {};

// The fuzz corpus holds a group of each version: two textures and two materials naming them.
TEST_P(GroupVersions, MaterialsAndTexturesReadAsTheirVersionStoredThem) {
  const VersionCase& c = GetParam();
  std::ifstream file(std::string(VARNOK_SOURCE_DIR) + "/tests/fuzz/corpus/engine_resources_groups/" + c.file,
                     std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that could not be opened yields no bytes, so a wrong path stops the test here instead
  // of looking like a refused group.
  ASSERT_FALSE(bytes.empty());
  CQxResGroup* group = QxResManager()->LoadGroupFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(reports("refused") + reports("damaged"), 0);
  CQxResManager& m = *QxResManager();
  auto* stone = static_cast<CQxTexture*>(m.GetResHashed(h("stone"), "CQxTexture", 0));
  auto* leaf = static_cast<CQxTexture*>(m.GetResHashed(h("leaf"), "CQxTexture", 0));
  auto* rock = static_cast<CQxMaterial*>(m.GetResHashed(h("rock"), "CQxMaterial", 0));
  auto* tree = static_cast<CQxMaterial*>(m.GetResHashed(h("tree"), "CQxMaterial", 0));
  // All four are dereferenced below, so one missing resource has to end the test.
  ASSERT_TRUE(stone && leaf && rock && tree);
  EXPECT_EQ(stone->image.m_width, 2);
  ASSERT_EQ(stone->mipCount, 1);
  ASSERT_NE(stone->mips[0], nullptr);
  EXPECT_EQ(stone->mips[0]->m_texels[0], 9);
  EXPECT_EQ(leaf->image.m_width, 4);
  EXPECT_EQ(rock->flags, c.flags);
  EXPECT_EQ(rock->textures[0], stone);
  EXPECT_EQ(rock->textures[1], leaf);
  // The material names two textures; the remaining stages must read as null.
  EXPECT_EQ(rock->textures[2], nullptr);
  EXPECT_EQ(rock->textures[3], nullptr);
  EXPECT_EQ(rock->depthOffset, 3) << "the second 16-bit value lands last";
  EXPECT_EQ(rock->colSpecular[3], c.specularPower);
  EXPECT_EQ(rock->alphaTestRef, 128);
  // The two reads below need an animation, and every row of the table expects one.
  ASSERT_EQ(tree->anim != nullptr, c.animated);
  EXPECT_EQ(tree->anim->framesPerRow, 4.0f);
  EXPECT_EQ(tree->anim->ticksPerFrame, 2.0f);
  m.DestroyGroup(group);
}

// The rows differ in two places: the material flags of 30408 stand apart from the rest, and the
// specular power goes from 10 to 20 between 30500 and 30601.
INSTANTIATE_TEST_SUITE_P(Textures, GroupVersions,
                         ::testing::Values(VersionCase{"graphics_30408", 0x50000, 10, true},
                                           VersionCase{"graphics_30500", 0x10000, 10, true},
                                           VersionCase{"graphics_30601", 0x10000, 20, true},
                                           VersionCase{"graphics_30606", 0x10000, 20, true}),
                         [](const auto& info) { return std::string(info.param.file); });

}  // namespace
