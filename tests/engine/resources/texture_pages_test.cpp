// Texture pages of a group and the material records they carry: a group with pages reads back
// with a page texture per page and a material per page and atlas material, all found by the
// names the pages are given; the stored material record of each file version.
#include <cstdio>

#include "graphics/material.h"
#include "graphics/texture.h"
#include "graphics/texture_pages.h"
#include "qxcrt/zyr_api.h"
#include "res_fixture.h"

namespace restest {
namespace {

using Pages = Resources;

// The group hash goes in as hex: hash 0x1a2b, atlas 0, page 1 gives "G1a2bB0P1". A page's material
// adds "M" and the index of the atlas material to this.
std::string pageName(uint32_t group, int atlas, int page) {
  char text[64];
  std::snprintf(text, sizeof text, "G%xB%dP%d", group, atlas, page);
  return text;
}

// Writes one atlas of two pages, drops the objects and loads the group again, so the checks see
// what was stored and not what was built here.
TEST_F(Pages, AGroupWithTexturePagesListsAPageTextureAndMaterialPerPage) {
  CQxResGroup* group = makeGroup("paged", QX_GROUP_TEXTURE_PAGES);
  QxGxTexturePages* pages = QxGxTexturePagesCreate(group->m_nameHash);
  pages->pageSize[0] = pages->pageSize[1] = 1024;
  pages->keepSeparate.Append(h("loner"));
  QxGxAtlas* atlas = new QxGxAtlas();
  atlas->border = 2;
  CQxMaterial* look = new CQxMaterial(QxGxDefaultMaterialSettings());
  look->colDiffuse[0] = 7;
  // Must survive the round trip next to QX_MATERIAL_ATLAS, which the test does not set itself.
  look->flags |= 0x2;
  atlas->materials.Append(look);
  // The pages differ in their first entry only. "twig" starts at 100, 60 and measures 100 x 40, so
  // it alone sets the reach: 100 + 100 = 200 and 60 + 40 = 100.
  for (int p = 0; p < 2; ++p) {
    QxGxAtlasPage* page = new QxGxAtlasPage();
    // The page's share comes from its entries when it is written: they reach 200 x 100.
    page->entries.Append(QxGxAtlasEntry{h(p ? "leaf" : "bark"), nullptr, 0, 1, 2, 30, 40, 0, 0});
    page->entries.Append(QxGxAtlasEntry{h("twig"), nullptr, 0, 100, 60, 100, 40, 0, 0});
    atlas->pages.Append(page);
  }
  pages->atlases.Append(atlas);
  group->m_texturePages = pages;
  ASSERT_TRUE(manager().WriteGroup(group, "paged"));
  destroyAll();

  CQxResGroup* loaded = manager().LoadGroup("paged", false);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->m_flags & (QX_GROUP_TEXTURE_PAGES | QX_GROUP_PAGES_UNLISTED), QX_GROUP_TEXTURE_PAGES);
  EXPECT_EQ(QxResGroupInProgress(), nullptr);
  CQxResList* materials = loaded->GetList("CQxMaterial");
  CQxResList* textures = loaded->GetList("CQxTexture");
  ASSERT_TRUE(materials && textures);
  ASSERT_EQ(materials->m_resources.Length(), 2);
  ASSERT_EQ(textures->m_resources.Length(), 2);
  const uint32_t g = h("paged");
  for (int p = 0; p < 2; ++p) {
    CQxMaterial* material =
        dynamic_cast<CQxMaterial*>(manager().GetResHashed(h((pageName(g, 0, p) + "M0").c_str()), "CQxMaterial", 0));
    ASSERT_NE(material, nullptr) << p;
    CQxTexture* texture = dynamic_cast<CQxTexture*>(textures->Find(h(pageName(g, 0, p).c_str())));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(material->textures[0], texture);
    EXPECT_TRUE(material->flags & QX_MATERIAL_ATLAS);
    EXPECT_TRUE(material->flags & 0x2);
    EXPECT_EQ(material->colDiffuse[0], 7);
    EXPECT_EQ(material->m_refCount, 1);
    EXPECT_EQ(texture->m_refCount, 2) << "the list's reference and the page set's";
    // A reach of 200 x 100 gets a 256 x 128 texture. In width that is 256 / 1024 = 0.25 of the
    // page size, hence 4096 / 0.25 = 16384.
    EXPECT_FLOAT_EQ(texture->uvScaleU, 4096.0f / 0.25f);
    EXPECT_TRUE(texture->texFlags & QX_TEXTURE_NO_MIPMAPS);
    EXPECT_EQ(texture->image.m_format, CQxBitmap::BGR_888);
    EXPECT_EQ(texture->image.GetWidth(), 256);
    EXPECT_EQ(texture->image.GetHeight(), 128);
    EXPECT_EQ(texture->image.m_texels, nullptr);
  }
  auto* read = static_cast<QxGxTexturePages*>(loaded->m_texturePages);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->keepSeparate.Length(), 1);
  EXPECT_EQ(read->keepSeparate[0], h("loner"));
  // Loaded entries stand in one flat list, page after page: 0 and 1 belong to page 0, 2 and 3 to
  // page 1. Index 2 is therefore "leaf".
  ASSERT_EQ(read->entries.Length(), 4);
  EXPECT_EQ(read->entries[2]->sourceHash, h("leaf"));
  EXPECT_EQ(read->entries[2]->materialHash, h((pageName(g, 0, 1) + "M0").c_str()));
  EXPECT_EQ(read->entries[2]->w, 30);
  // The border was given to the atlas, not to the entry; loading hands it down.
  EXPECT_EQ(read->entries[2]->border, 2);
}

// The bytes stop before the page texture is complete. The failure must stay with the pages: the
// group loads, with the pages bit cleared and the pages pointer null, so that the two agree.
TEST_F(Pages, AStoredPageTextureCutShortDropsThePagesAndTheGroupStillLoads) {
  Bytes pages;
  pages.u16(1024).u16(1024).u32(0).u32(1).u32(0).u32(0).u32(QX_ATLAS_PAGES_STORED).u32(0).u32(1).u32(0).u32(0).u32(0);
  writeFile("stored.bin", Bytes().header(3, 6, 6).block("ResGroupMembers", Bytes().str("stored").u32(4).raw(pages)).end());
  CQxResGroup* group = manager().LoadGroup("stored", false);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->m_flags & QX_GROUP_TEXTURE_PAGES, 0u);
  EXPECT_EQ(group->m_texturePages, nullptr);
  EXPECT_TRUE(reported("record refused"));
  EXPECT_FALSE(reported("Texture pages:")) << "the texture's own line is the one line";
  EXPECT_FALSE(reported("damaged"));
}

// ---- the stored material record ----------------------------------------------------------------

struct MaterialCase {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // or underscores.
  const char* name;
  uint32_t version;
  Bytes bytes;  // after the name hash
  uint32_t flags;
  // Texture slots are compared as numbers, because right after reading they hold the stored hash
  // and must not be followed as pointers.
  uint32_t stage0;
  uint32_t stage2;
  // Expected fourth byte of colSpecular, which is 10 where the record stores no specular colour.
  uint8_t specularPower;
};

class MaterialRecords : public Resources, public ::testing::WithParamInterface<MaterialCase> {};

TEST_P(MaterialRecords, ReadAsTheirVersionStoresThem) {
  const MaterialCase& c = GetParam();
  Bytes record;
  record.u32(h("mat")).raw(c.bytes);
  QxSerialMemoryOpen(record.v.data(), static_cast<uint32_t>(record.v.size()), 1);
  // The record's layout depends on this version, so it has to be set before Serialise runs.
  QxSerial.fileVersion = c.version;
  CQxMaterial* material = static_cast<CQxMaterial*>(QxGxMaterialCreate());
  material->Serialise();
  EXPECT_EQ(zyrFileTell(QxSerial.handle), static_cast<int32_t>(record.v.size())) << "consumed exactly";
  QxSerialClose();
  EXPECT_EQ(material->m_nameHash, h("mat"));
  EXPECT_EQ(material->flags, c.flags);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(material->textures[0]), c.stage0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(material->textures[2]), c.stage2);
  EXPECT_EQ(material->colSpecular[3], c.specularPower);
  delete material;
}

Bytes colours() { return Bytes().u32(0x01020304).u32(0x05060708).u32(0x090a0b0c); }

// The first byte picks the form: 1 is short, 0 is long. V30408 stores flags 0x2, whose blend mode
// 0 in the upper half becomes 5: 0x2 + 0x50000 = 0x50002. V30500 keeps its 0x10000. Both have only
// two textures, so slot 2 stays 0; V30606 stores four, and slot 2 gets 0x33. Its specular word
// 0x20202020 gives the power 0x20.
INSTANTIATE_TEST_SUITE_P(
    Pages, MaterialRecords,
    ::testing::Values(
        // The default form: flags and the stage 0 texture only.
        MaterialCase{"Default", 0x30606, Bytes().u8(1).u32(0x50000).u32(0x77), 0x50000, 0x77, 0, 10},
        // Before 0x30409 blend mode 0 reads as 5; two texture hashes, no specular, a dropped word.
        MaterialCase{"V30408", 0x30408,
                     Bytes().u8(0).u32(0x2).u16(1).u16(2).raw(colours()).u32(0x11).u32(0x22).u32(0).u8(0).u8(0).u8(9),
                     0x50002, 0x11, 0, 10},
        MaterialCase{"V30500", 0x30500,
                     Bytes().u8(0).u32(0x10000).u16(1).u16(2).raw(colours()).u32(0x11).u32(0x22).u32(0).u8(0).u8(0).u8(9),
                     0x10000, 0x11, 0, 10},
        // The current form: specular, four textures, an animation and the shader hash.
        MaterialCase{"V30606", 0x30606,
                     Bytes()
                         .u8(0)
                         .u32(0x10000)
                         .u16(1)
                         .u16(2)
                         .raw(colours())
                         .u32(0x20202020)
                         .u32(4)
                         .u32(0x11)
                         .u32(0x22)
                         .u32(0x33)
                         .u32(0x44)
                         .u8(1)
                         .u8(0)
                         .u32(0x40800000)
                         .u32(0x40000000)
                         .u32(0x41000000)
                         .u32(0x41000000)
                         .u32(0x3f800000)
                         .u8(9)
                         .u32(0x99),
                     0x10000, 0x11, 0x33, 0x20}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pages, AMaterialLikeTheDefaultIsStoredShort) {
  CQxMaterial* material = static_cast<CQxMaterial*>(QxGxMaterialCreate());
  material->SetName("short");
  material->textures[0] = reinterpret_cast<CQxTexture*>(material);  // any object: its name hash is written
  // The 0xEE fill makes sure that the 1 found at offset 4 was really written.
  std::vector<uint8_t> block(64, 0xEE);
  QxSerialMemoryOpen(block.data(), 64, 0);
  QxSerial.fileVersion = QX_GROUP_VERSION;
  material->Serialise();
  // Name hash, form byte, flags and the stage 0 texture's hash: 13 bytes, the same layout that the
  // "Default" case reads.
  EXPECT_EQ(zyrFileTell(QxSerial.handle), 4 + 1 + 4 + 4);
  QxSerialClose();
  EXPECT_EQ(block[4], 1);
  delete material;
}

}  // namespace
}  // namespace restest
