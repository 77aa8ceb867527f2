// Writing a group's texture pages and reading back what was written: each page's share of the
// nominal size comes from how far its entries reach; a stored page holds its sources with their
// edges bled over the border; the sources are marked so that their texels are not stored twice;
// an older file version stores one material an atlas. Bad page sets are refused with one log
// line and the rest of the group still loads.
#include <cstdio>
#include <cstring>
#include <algorithm>

#include "graphics/texture_pages.h"
#include "graphics_fixture.h"
#include "qxcrt/zyr_api.h"

namespace {

using gfxtest::Graphics;
using F = CQxBitmap::Format;

// Helpers for building a page set by hand: newGroup makes the group with an empty set, addAtlas
// and addPage fill it, and roundTrip sends it through a file. Pointers into the set built by hand
// end with the group that roundTrip destroys.
class PagesWrite : public Graphics {
 protected:
  CQxResGroup* newGroup(const char* name) {
    CQxResGroup* group = new CQxResGroup();
    group->SetName(name);
    group->m_debugName = static_cast<char*>(qxcrt::malloc(QX_RES_PATH_SIZE));
    std::snprintf(group->m_debugName, QX_RES_PATH_SIZE, "%s", name);
    group->m_flags = QX_GROUP_TEXTURE_PAGES;
    QxResManager()->AddGroup(group);
    // The set is made from the group's name hash, so SetName has to come first. The flag and this
    // pointer go together: a group whose pages are refused on reading has neither.
    group->m_texturePages = QxGxTexturePagesCreate(group->m_nameHash);
    return group;
  }
  // The group keeps its page set behind a pointer of another type. A null one stays null, which
  // the tests check before they go on.
  static QxGxTexturePages* pagesOf(CQxResGroup* group) {
    return static_cast<QxGxTexturePages*>(group->m_texturePages);
  }
  static QxGxAtlas* addAtlas(QxGxTexturePages* pages, uint32_t flags = 0, uint32_t border = 0, int materials = 1) {
    QxGxAtlas* atlas = new QxGxAtlas();
    atlas->atlasFlags = flags;
    atlas->border = border;
    for (int m = 0; m < materials; ++m) {
      CQxMaterial* material = new CQxMaterial(QxGxDefaultMaterialSettings());
      // The first diffuse byte numbers the material, 10 for the first and 11 for the second, so a
      // reloaded one can be told from its neighbours.
      material->colDiffuse[0] = static_cast<uint8_t>(10 + m);
      atlas->materials.Append(material);
    }
    pages->atlases.Append(atlas);
    return atlas;
  }
  // An empty list is allowed and gives a page without entries, which the writer is expected to
  // drop.
  static QxGxAtlasPage* addPage(QxGxAtlas* atlas, std::initializer_list<QxGxAtlasEntry> entries) {
    QxGxAtlasPage* page = new QxGxAtlasPage();
    for (const QxGxAtlasEntry& e : entries) page->entries.Append(e);
    atlas->pages.Append(page);
    return page;
  }
  // Only the source hash and the rectangle are given; the remaining fields start as null or zero.
  // The material hash is among those found filled in after a reload.
  static QxGxAtlasEntry entry(const char* source, int16_t x, int16_t y, int16_t w, int16_t h) {
    return QxGxAtlasEntry{QxStringHash(source), nullptr, 0, x, y, w, h, 0, 0};
  }
  // Writes the group, destroys it and loads it again.
  CQxResGroup* roundTrip(CQxResGroup* group, const char* name) {
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. A
    // failed write is recorded and the load is still tried.
    EXPECT_TRUE(QxResManager()->WriteGroup(group, name));
    QxResManager()->DestroyGroup(group);
    return QxResManager()->LoadGroup(name, false);
  }
  // The group file as the engine's file device holds it.
  static std::vector<uint8_t> readFile(const char* name) {
    zyrFile file = QxFileOpenSearched(name, "rb");
    // A file that cannot be opened reads as empty, so patch then finds nothing to replace and
    // returns false.
    if (!file) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(zyrFileGetSize(file)));
    zyrFileRead(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), file);
    zyrFileClose(file);
    return bytes;
  }
  // Replaces the first run of `from` in the file by `to`; false when it is not there.
  static bool patch(const char* name, std::vector<uint8_t> from, std::vector<uint8_t> to) {
    // The whole file is changed in memory and written back. The replacement must be no longer than
    // the run it replaces, and equal lengths keep every later offset and stored size true.
    std::vector<uint8_t> bytes = readFile(name);
    // Only the first match is changed, so the run has to be long enough not to occur earlier in
    // the file.
    auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    if (at == bytes.end()) return false;
    std::copy(to.begin(), to.end(), at);
    char path[256];
    // The file was read by a searched name, but writing needs the path it was found under.
    if (!QxFileFindPath(name, "rb", path)) return false;
    zyrFile file = zyrFileOpen(path, "wb");
    if (!file) return false;
    const bool written = zyrFileWrite(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), file) == bytes.size();
    // Closed before returning, so that the load that follows sees the complete file.
    zyrFileClose(file);
    return written;
  }
};

// A nominal page size, how far the entries reach on it, and the share of each side that the
// written page should get.
struct ScaleCase {
  const char* name;
  int16_t pageW, pageH;
  int16_t reachX, reachY;
  float scaleU, scaleV;
};

class PageScales : public PagesWrite, public ::testing::WithParamInterface<ScaleCase> {};

// The 1 x 1 entry comes along to show that the furthest reach decides, not the first entry. The
// shares are not set by the test; they are worked out on the way through the file.
TEST_P(PageScales, APageTakesTheSmallestShareThatHoldsItsEntries) {
  const ScaleCase& c = GetParam();
  CQxResGroup* group = newGroup("scaled");
  QxGxTexturePages* pages = pagesOf(group);
  pages->pageSize[0] = c.pageW;
  pages->pageSize[1] = c.pageH;
  QxGxAtlas* atlas = addAtlas(pages);
  addPage(atlas, {entry("a", 0, 0, 1, 1), entry("b", 0, 0, c.reachX, c.reachY)});
  CQxResGroup* loaded = roundTrip(group, "scaled");
  ASSERT_NE(loaded, nullptr);
  const QxGxAtlasPage* page = pagesOf(loaded)->atlases[0]->pages[0];
  EXPECT_FLOAT_EQ(page->uvScale[0], c.scaleU);
  EXPECT_FLOAT_EQ(page->uvScale[1], c.scaleV);
  // The texture is the nominal size times the share: 1024 at 0.25 gives 256. The shares are powers
  // of two, so the product is exact and the cast drops nothing.
  EXPECT_EQ(page->texture->image.m_width, static_cast<int>(c.pageW * c.scaleU));
  EXPECT_EQ(page->texture->image.m_height, static_cast<int>(c.pageH * c.scaleV));
}

// Sizes double until the reach fits. In Square, 200 passes 128 and takes 256 of 1024, while 100
// fits 128. In Wide the height also starts at 128, a quarter of 512, although 40 would fit in
// less. In Full, 33 just misses 32 and takes all 64.
INSTANTIATE_TEST_SUITE_P(Pages, PageScales,
                         ::testing::Values(ScaleCase{"Square", 1024, 1024, 200, 100, 0.25f, 0.125f},
                                           // Both searches start at an eighth of the width.
                                           ScaleCase{"Wide", 1024, 512, 100, 40, 0.125f, 0.25f},
                                           ScaleCase{"Full", 64, 64, 64, 33, 1.0f, 1.0f},
                                           ScaleCase{"Smallest", 8, 8, 8, 1, 1.0f, 0.125f}),
                         [](const auto& info) { return std::string(info.param.name); });

// Generated names are built from the group hash in hex, then the atlas, page and material numbers.
// Pages are numbered after the empty ones are dropped, so the page holding "d", added fourth,
// answers to P2.
TEST_F(PagesWrite, PagesWithoutEntriesGoAndMaterialsAreFoundByTheirNames) {
  CQxResGroup* group = newGroup("named");
  QxGxTexturePages* pages = pagesOf(group);
  pages->pageSize[0] = pages->pageSize[1] = 256;
  addPage(addAtlas(pages), {entry("a", 0, 0, 8, 8)});
  QxGxAtlas* second = addAtlas(pages, 0, 0, 2);
  addPage(second, {entry("b", 0, 0, 8, 8)});
  addPage(second, {});
  addPage(second, {entry("c", 0, 0, 8, 8)});
  addPage(second, {entry("d", 0, 0, 8, 8)});
  // Taken now because roundTrip destroys the group, and the names below are built from this hash.
  const uint32_t g = group->m_nameHash;
  CQxResGroup* loaded = roundTrip(group, "named");
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(pagesOf(loaded)->atlases[1]->pages.Length(), 3) << "the empty page is gone";
  char name[64];
  for (int m = 0; m < 2; ++m) {
    // Atlas 1 was given two materials, and the page has one of each under its own name, M0 and M1.
    std::snprintf(name, sizeof name, "G%xB%dP%dM%d", g, 1, 2, m);
    auto* material = dynamic_cast<CQxMaterial*>(QxResManager()->GetResHashed(h(name), "CQxMaterial", 0));
    ASSERT_NE(material, nullptr) << name;
    EXPECT_EQ(material->colDiffuse[0], 10 + m);
    std::snprintf(name, sizeof name, "G%xB%dP%d", g, 1, 2);
    // The first texture of each page material is the page's own texture, found under the same name
    // without the M part.
    EXPECT_EQ(material->textures[0], QxResManager()->GetResHashed(h(name), "CQxTexture", 0));
  }
  std::snprintf(name, sizeof name, "G%xB%dP%dM0", g, 1, 2);
  // The entry was written without a material hash; it comes back with that of the page's first
  // material.
  EXPECT_EQ(pagesOf(loaded)->atlases[1]->pages[2]->entries[0].materialHash, h(name));
  EXPECT_EQ(pagesOf(loaded)->atlases[1]->pages[2]->entries[0].sourceHash, h("d"));
}

// The page set is serialised straight to memory, without a group, so that the file version can be
// chosen. The test therefore deletes both sets itself.
TEST_F(PagesWrite, AnOlderVersionStoresOneMaterialAnAtlas) {
  QxGxTexturePages* pages = QxGxTexturePagesCreate(h("old"));
  pages->pageSize[0] = pages->pageSize[1] = 64;
  QxGxAtlas* atlas = addAtlas(pages, 0, 0, 3);
  addPage(atlas, {entry("a", 0, 0, 8, 8)});
  std::vector<uint8_t> block(4096, 0);
  QxSerialMemoryOpen(block.data(), static_cast<uint32_t>(block.size()), 0);
  // The version is set after opening and before serialising, once for writing and again for
  // reading. Both sides must use the same one or their layouts would differ. 0x30605 is one below
  // the 0x30606 of current records.
  QxSerial.fileVersion = 0x30605;
  ASSERT_TRUE(QxGxTexturePagesSerialise(pages));
  // The position has to be taken while the stream is open; it is the length handed to the reader
  // below.
  const int32_t written = zyrFileTell(QxSerial.handle);
  QxSerialClose();
  QxGxTexturePagesDelete(pages);

  QxGxTexturePages* read = QxGxTexturePagesCreate(h("old"));
  // The reader gets just the bytes that were written, not the whole 4096, so the zeros after them
  // cannot hide a read that goes too far.
  QxSerialMemoryOpen(block.data(), static_cast<uint32_t>(written), 1);
  QxSerial.fileVersion = 0x30605;
  ASSERT_TRUE(QxGxTexturePagesSerialise(read));
  EXPECT_EQ(zyrFileTell(QxSerial.handle), written) << "read exactly what was written";
  QxSerialClose();
  ASSERT_EQ(read->atlases.Length(), 1);
  ASSERT_EQ(read->atlases[0]->materials.Length(), 1);
  // Of the three materials, 10, 11 and 12, the first is the one stored.
  EXPECT_EQ(read->atlases[0]->materials[0]->colDiffuse[0], 10);
  EXPECT_EQ(read->atlases[0]->pages[0]->entries[0].sourceHash, h("a"));
  QxGxTexturePagesDelete(read);
}

TEST_F(PagesWrite, AStoredPageHoldsItsSourcesWithTheirEdgesOverTheBorder) {
  CQxResGroup* group = newGroup("bled");
  QxGxTexturePages* pages = pagesOf(group);
  pages->pageSize[0] = pages->pageSize[1] = 64;
  QxGxAtlas* atlas = addAtlas(pages, QX_ATLAS_PAGES_STORED | 0x2, 2);
  // 4 x 2 texels, each (x, y, 7, 255): its rectangle holds two copies across, one down.
  CQxTexture* source = texture(F::ABGR_8888, 4, 2, [](int b, int y) {
    // The generator is called with a byte position along the row: b / 4 is the texel's x and b % 4
    // its channel. Byte 13 is thus channel 1 of texel 3.
    const int c = b % 4;
    return static_cast<uint8_t>(c == 0 ? b / 4 : c == 1 ? y : c == 2 ? 7 : 255);
  });
  source->SetName("src");
  source->uploadFormat = F::RGBA_4444;
  group->AddRes("CQxTexture", source);
  CQxTexture* kept = texture(F::ABGR_8888, 4, 2);
  kept->SetName("kept");
  kept->texFlags |= QX_TEXTURE_KEEP_TEXELS;
  group->AddRes("CQxTexture", kept);
  // The border of 2 on every side leaves 8 x 2 of the first rectangle, and 4 x 2 of the second,
  // exactly one copy of "kept".
  addPage(atlas, {entry("src", 4, 6, 12, 6), entry("kept", 20, 0, 8, 6)});
  // Written here and not through roundTrip, because the marks on the sources must be looked at
  // before the group is destroyed.
  ASSERT_TRUE(QxResManager()->WriteGroup(group, "bled"));
  EXPECT_EQ(source->texFlags & (QX_TEXTURE_TEXELS_NOT_STORED | QX_TEXTURE_UPLOAD_ON_READ),
            QX_TEXTURE_TEXELS_NOT_STORED | QX_TEXTURE_UPLOAD_ON_READ)
      << "stored in its page: its own texels are not stored again";
  EXPECT_FALSE(kept->texFlags & QX_TEXTURE_TEXELS_NOT_STORED) << "texels that are never freed stay";
  QxResManager()->DestroyGroup(group);
  CQxResGroup* loaded = QxResManager()->LoadGroup("bled", false);
  ASSERT_NE(loaded, nullptr);
  const CQxTexture* page = pagesOf(loaded)->atlases[0]->pages[0]->texture;
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->uploadFormat, F::RGBA_4444) << "the first source's upload format";
  ASSERT_EQ(page->image.m_format, F::ABGR_8888);
  // The entries reach 28 x 12 on a page of 64 x 64. Going up from 8, the width stops at 32 and the
  // height at 16.
  ASSERT_EQ(page->image.m_width, 32);
  ASSERT_EQ(page->image.m_height, 16);
  // Rows are stepped by the pitch, which may be wider than the texels. The 4 bytes a texel rest on
  // the format asserted above.
  auto texel = [&](int x, int y) {
    const uint8_t* p = page->image.m_texels + y * page->image.m_pitch + x * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // Inside the border (6, 8) .. (13, 9): two copies of the 4 x 2 source.
  EXPECT_EQ(texel(6, 8), (std::vector<int>{0, 0, 7, 255}));
  // Texel (9, 9) lies 3 right of and 1 below the inner corner (6, 8), so it shows source texel (3,
  // 1).
  EXPECT_EQ(texel(9, 9), (std::vector<int>{3, 1, 7, 255}));
  EXPECT_EQ(texel(10, 8), (std::vector<int>{0, 0, 7, 255})) << "the second copy";
  // The border repeats the edges: top and bottom strips, then the sides with the corners.
  EXPECT_EQ(texel(7, 6), texel(7, 8));
  EXPECT_EQ(texel(12, 11), texel(12, 9));
  EXPECT_EQ(texel(4, 8), texel(6, 8));
  EXPECT_EQ(texel(15, 9), texel(13, 9));
  EXPECT_EQ(texel(4, 6), texel(6, 8)) << "a corner repeats the corner texel";
  EXPECT_EQ(texel(15, 11), texel(13, 9));
  EXPECT_EQ(texel(3, 8), (std::vector<int>{0, 0, 0, 0})) << "outside every rectangle";
  auto* reread = dynamic_cast<CQxTexture*>(QxResManager()->GetResHashed(h("src"), "CQxTexture", 0));
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(reread->image.m_texels, nullptr) << "its texels were not stored";
}

TEST_F(PagesWrite, APageNarrowerThanEightTexelsIsNotWritten) {
  CQxResGroup* group = newGroup("narrow");
  QxGxTexturePages* pages = pagesOf(group);
  pages->pageSize[0] = 4;
  pages->pageSize[1] = 64;
  // The entry fits the 4 x 64 page and the height is large enough, which leaves the width as the
  // one reason to refuse.
  addPage(addAtlas(pages), {entry("a", 0, 0, 4, 4)});
  EXPECT_FALSE(QxResManager()->WriteGroup(group, "narrow"));
  EXPECT_EQ(reports("page size below 8"), 1);
}

// A group whose pages the reader refuses: a source texture beside them and pages built from a
// patched file. The source still loads, without pages.
struct BadPagesCase {
  const char* name;
  std::vector<uint8_t> from, to;  // bytes of the written file and what they become
  const char* report;
  bool pagesKept;  // the fault costs one entry, not the set
};

class BadPages : public PagesWrite, public ::testing::WithParamInterface<BadPagesCase> {};

// A sound group is written, a few of its bytes are changed in the file, and it is loaded again.
// Depending on the fault, one entry is lost or the whole page set, but never the source texture.
TEST_P(BadPages, AreRefusedWithALogLineAndTheGroupStillLoads) {
  const BadPagesCase& c = GetParam();
  CQxResGroup* group = newGroup("bad");
  QxGxTexturePages* pages = pagesOf(group);
  pages->pageSize[0] = pages->pageSize[1] = 777;  // bytes 09 03 09 03
  // An entry at x = 291 (bytes 23 01), and a stored page with it.
  addPage(addAtlas(pages, 0, 0), {entry("other", 0, 0, 8, 8), entry("src", 291, 0, 12, 12)});
  CQxTexture* source = texture(F::ABGR_8888, 4, 4);
  source->SetName("src");
  group->AddRes("CQxTexture", source);
  ASSERT_TRUE(QxResManager()->WriteGroup(group, "bad"));
  QxResManager()->DestroyGroup(group);
  // Emptied after the write, so that the counts below cover what the load reports.
  harness::g_events.clear();
  // Without a match the file would still be sound and the checks below would mislead, so the test
  // stops here.
  ASSERT_TRUE(patch("bad.bin", c.from, c.to)) << readFile("bad.bin").size();

  CQxResGroup* loaded = QxResManager()->LoadGroup("bad", false);
  ASSERT_NE(loaded, nullptr) << "the group's other resources still load";
  EXPECT_NE(QxResManager()->GetResHashed(h("src"), "CQxTexture", 0), nullptr);
  EXPECT_EQ(reports(c.report), 1);
  EXPECT_EQ(reports("damaged"), 0);
  if (c.pagesKept) {
    ASSERT_NE(pagesOf(loaded), nullptr);
    // The set's own list counts the entries that were kept: "other" stays and "src", moved off its
    // page, does not.
    EXPECT_EQ(pagesOf(loaded)->entries.Length(), 1) << "only the entry outside its page went";
  } else {
    EXPECT_EQ(loaded->m_texturePages, nullptr);
    // The flag is cleared along with the pointer, so a reader of the flag does not expect pages
    // that were refused.
    EXPECT_EQ(loaded->m_flags & QX_GROUP_TEXTURE_PAGES, 0u);
  }
}

// Numbers are stored low byte first. The first case turns a width of 777 into 4, the second moves
// x from 291 to 0x7000, far beyond 777, and the third raises the atlas count from 1 to 65535. Each
// run includes neighbouring bytes to make it distinct.
INSTANTIATE_TEST_SUITE_P(
    Pages, BadPages,
    ::testing::Values(BadPagesCase{"PageWidth4", {0x09, 0x03, 0x09, 0x03}, {0x04, 0x00, 0x09, 0x03},
                                   "page size below 8", false},
                      BadPagesCase{"EntryOutsideItsPage", {0x23, 0x01, 0x00, 0x00, 0x0C, 0x00}, {0x00, 0x70, 0x00, 0x00, 0x0C, 0x00},
                                   "lies outside its page", true},
                      // The atlas count (after the empty kept list) claims more than the block holds.
                      BadPagesCase{"AtlasCountPastTheBlock", {0x09, 0x03, 0x09, 0x03, 0, 0, 0, 0, 1, 0, 0, 0},
                                   {0x09, 0x03, 0x09, 0x03, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0}, "atlas count", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
