// Source textures of a group's texture pages: uploading one copies its texels into its page's GL
// texture, whole copies across the entry's rectangle inside the border, instead of a texture of
// its own; a rectangle smaller than the image takes nothing. Page textures stored in the group
// file read back with their texels.
#include <cstdio>

#include "graphics/texture_pages.h"
#include "graphics_fixture.h"

namespace {

using gfxtest::g_texImages;
using gfxtest::Graphics;
using F = CQxBitmap::Format;

class PagesUpload : public Graphics {
 protected:
  // A group with one atlas of one page holding an entry for "src" at (8, 0), w x h, border 2,
  // written with a 4 x 4 source texture "src" and read back.
  CQxResGroup* loadPaged(int16_t w, int16_t h, bool keepSeparate, uint32_t atlasFlags = 0) {
    CQxResGroup* group = new CQxResGroup();
    group->SetName("paged");
    group->m_debugName = static_cast<char*>(qxcrt::malloc(QX_RES_PATH_SIZE));
    std::snprintf(group->m_debugName, QX_RES_PATH_SIZE, "paged");
    group->m_flags = QX_GROUP_TEXTURE_PAGES;
    QxResManager()->AddGroup(group);
    QxGxTexturePages* pages = QxGxTexturePagesCreate(group->m_nameHash);
    pages->pageSize[0] = pages->pageSize[1] = 64;
    if (keepSeparate) pages->keepSeparate.Append(Graphics::h("src"));
    QxGxAtlas* atlas = new QxGxAtlas();
    atlas->border = 2;
    atlas->atlasFlags = atlasFlags;
    atlas->materials.Append(new CQxMaterial(QxGxDefaultMaterialSettings()));
    QxGxAtlasPage* page = new QxGxAtlasPage();
    page->uvScale[0] = page->uvScale[1] = 0.5f;
    page->entries.Append(QxGxAtlasEntry{Graphics::h("src"), nullptr, 0, 8, 0, w, h, 0, 0});
    if (atlasFlags & QX_ATLAS_PAGES_STORED) {
      page->texture = texture(F::BGR_888, 32, 32);
      page->texture->SetName("stored page");
      page->texture->texFlags |= QX_TEXTURE_NO_MIPMAPS | QX_TEXTURE_MODIFIABLE;
      page->texture->m_refCount = 1;
    }
    atlas->pages.Append(page);
    pages->atlases.Append(atlas);
    group->m_texturePages = pages;
    CQxTexture* source = texture(F::ABGR_8888, 4, 4, [](int b, int) { return static_cast<uint8_t>(b % 4 == 3 ? 255 : 40); });
    source->SetName("src");
    group->AddRes("CQxTexture", source);
    EXPECT_TRUE(QxResManager()->WriteGroup(group, "paged"));
    QxResManager()->DestroyGroup(group);
    gl().clear();
    g_texImages.clear();
    return QxResManager()->LoadGroup("paged", false);
  }
};

TEST_F(PagesUpload, ASourceIsCopiedAcrossItsRectangleInsteadOfUploadedAlone) {
  start();
  CQxResGroup* group = loadPaged(12, 12, false);
  ASSERT_NE(group, nullptr);
  // The page texture was made empty in GL, at the page's share of the nominal size.
  ASSERT_EQ(g_texImages.size(), 1u);
  EXPECT_EQ(g_texImages[0].width, 32);
  EXPECT_TRUE(g_texImages[0].bytes.empty());
  const std::vector<testsupport::GlArgs> copies = gl().argsOf("glTexSubImage2D");
  ASSERT_EQ(copies.size(), 4u) << "8 x 8 inside the border holds four 4 x 4 copies";
  std::vector<std::pair<double, double>> at;
  for (const testsupport::GlArgs& c : copies) {
    at.emplace_back(c[2], c[3]);
    EXPECT_EQ(c[4], 4);
    EXPECT_EQ(c[6], GL_RGB) << "converted to the page's format";
  }
  EXPECT_EQ(at, (std::vector<std::pair<double, double>>{{10, 2}, {14, 2}, {10, 6}, {14, 6}}));
  auto* source = static_cast<CQxTexture*>(QxResManager()->GetResHashed(h("src"), "CQxTexture", 0));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(g_texImages.size(), 1u) << "no texture image of its own";
  EXPECT_EQ(source->image.m_texels, nullptr) << "GL holds them in the page";
}

TEST_F(PagesUpload, ASourceKeptSeparateAlsoGetsItsOwnTexture) {
  start();
  ASSERT_NE(loadPaged(12, 12, true), nullptr);
  EXPECT_EQ(gl().count("glTexSubImage2D"), 4);
  auto* source = static_cast<CQxTexture*>(QxResManager()->GetResHashed(h("src"), "CQxTexture", 0));
  ASSERT_NE(source, nullptr);
  EXPECT_NE(source->glName, QX_TEXTURE_NO_NAME);
  EXPECT_EQ(g_texImages.size(), 1u + 3u) << "the page, then the source's three levels";
}

TEST_F(PagesUpload, ARectangleSmallerThanTheImageTakesNothing) {
  start();
  ASSERT_NE(loadPaged(6, 12, false), nullptr);
  EXPECT_EQ(gl().count("glTexSubImage2D"), 0);
  auto* source = static_cast<CQxTexture*>(QxResManager()->GetResHashed(h("src"), "CQxTexture", 0));
  ASSERT_NE(source, nullptr);
  EXPECT_NE(source->image.m_texels, nullptr) << "nothing reached GL, so the texels stay";
}

TEST_F(PagesUpload, AStoredPageIsBuiltFromItsSourcesAndReadsBackWithItsTexels) {
  CQxResGroup* group = loadPaged(12, 12, false, QX_ATLAS_PAGES_STORED);
  ASSERT_NE(group, nullptr);
  auto* pages = static_cast<QxGxTexturePages*>(group->m_texturePages);
  const CQxTexture* page = pages->atlases[0]->pages[0]->texture;
  ASSERT_NE(page, nullptr);
  char name[64];
  std::snprintf(name, sizeof name, "G%xB%xB%d", group->m_nameHash, 0u, 0);
  EXPECT_EQ(page->m_nameHash, h(name)) << "the name a page built for storing gets";
  // The entry reaches 20 x 12 on a 64 x 64 page: a share of (0.5, 0.25).
  EXPECT_EQ(page->image.m_width, 32);
  EXPECT_EQ(page->image.m_height, 16);
  ASSERT_NE(page->image.m_texels, nullptr);
  EXPECT_EQ(page->image.m_texels[2 * page->image.m_pitch + 10 * 3], 40) << "a source texel inside the border";
  EXPECT_EQ(page->image.m_texels[8 * 3], 40) << "the border repeats the edge";
  EXPECT_EQ(page->image.m_texels[2 * page->image.m_pitch + 0], 0) << "outside every entry";
  EXPECT_EQ(pages->atlases[0]->pages[0]->entries[0].stored, 1);
  CQxResList* materials = group->GetList("CQxMaterial");
  ASSERT_NE(materials, nullptr);
  ASSERT_EQ(materials->m_resources.Length(), 1);
  EXPECT_EQ(static_cast<CQxMaterial*>(materials->m_resources[0])->textures[0], page);
}

}  // namespace
