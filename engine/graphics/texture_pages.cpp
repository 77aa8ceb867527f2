#include "graphics/texture_pages.h"

#include <cstdio>

#include "gx/gx.h"
#include "qxcrt/zyr_api.h"
#include "resources/graphics_link.h"
#include "resources/resmanager.h"
#include "util/hash.h"
#include "util/serial.h"

namespace {

// Versions of the group file at which the page set changed.
constexpr uint32_t kKeepSeparate = 0x30500;  // present above this version
constexpr uint32_t kMaterials = 0x30600;
constexpr uint32_t kMaterialCount = 0x30606;

// Smallest stored sizes, used to refuse counts the rest of the stream cannot hold.
constexpr int64_t kAtlasBytes = 12;     // word, border, page count
constexpr int64_t kPageBytes = 12;      // two floats, entry count
constexpr int64_t kEntryBytes = 12;     // hash, four 16-bit values
constexpr int64_t kMaterialBytes = 13;  // name, default flag, flags, one texture

int64_t remaining() {
  if (!QxSerial.handle) return 0;
  int64_t here = zyrFileTell(QxSerial.handle);
  int64_t size = zyrFileGetSize(QxSerial.handle);
  return here < 0 || size < here ? 0 : size - here;
}

bool u32(uint32_t* value) { return QxSerialU32(value, 1) == 4; }

void refuse(const char* what, uint32_t value) {
  QxCrtErrorShow("Texture pages: %s (%u)", what, value);
  if (zyrDebugIsDebuggerPresent()) asm volatile("int3");
}

// A count read from the stream, refused when the stream cannot hold that many records.
bool count(uint32_t* value, int64_t recordBytes, const char* what) {
  if (!u32(value)) return false;
  if (static_cast<int64_t>(*value) * recordBytes > remaining()) {
    refuse(what, *value);
    return false;
  }
  return true;
}

// A new element at the end of a list that owns its elements; null when memory runs out.
template <typename T, typename List>
T* appendNew(List& list) {
  T* item = new T();
  if (!item) return nullptr;
  if (list.Append(item) < 0) {
    delete item;
    return nullptr;
  }
  return item;
}

void releaseTexture(CQxTexture* texture) {
  if (!texture) return;
  if (texture->m_refCount > 0) --texture->m_refCount;
  if (texture->m_refCount == 0) delete texture;
}

// The page's texture record, read into a new texture; a page texture that is missing when the
// pages are written cannot be stored.
bool serialisePageTexture(QxGxAtlasPage* page) {
  if (!QxSerial.reading) {
    if (!page->texture) {
      refuse("a stored page has no texture to write", 0);
      return false;
    }
    page->texture->Serialise();
    return true;
  }
  CQxTexture* texture = new CQxTexture();
  if (!texture) return false;
  texture->Serialise();
  if (texture->m_resFlags & CQxResource::kRefused) {
    delete texture;
    return false;
  }
  releaseTexture(page->texture);
  texture->m_refCount = 1;  // the page set's own reference
  page->texture = texture;
  return true;
}

bool serialisePage(QxGxAtlas* atlas, QxGxAtlasPage* page) {
  if (QxSerialFloat(page->uvScale, 2) != 8) return false;
  if ((atlas->atlasFlags & QX_ATLAS_PAGES_STORED) && !serialisePageTexture(page)) return false;
  uint32_t entries = static_cast<uint32_t>(page->entries.Length());
  if (QxSerial.reading) {
    if (!count(&entries, kEntryBytes, "entry count")) return false;
    page->entries.m_length = 0;
    if (!page->entries.SetCapacity(static_cast<int32_t>(entries))) return false;
    page->entries.m_length = static_cast<int32_t>(entries);
  } else if (!u32(&entries)) {
    return false;
  }
  for (uint32_t i = 0; i < entries; ++i) {
    QxGxAtlasEntry& entry = page->entries[static_cast<int32_t>(i)];
    if (QxSerial.reading) entry = QxGxAtlasEntry{};
    int16_t rect[4] = {entry.x, entry.y, entry.w, entry.h};
    if (!u32(&entry.sourceHash) || QxSerialS16(rect, 4) != 8) return false;
    entry.x = rect[0], entry.y = rect[1], entry.w = rect[2], entry.h = rect[3];
    entry.stored = page->texture ? 1 : 0;
    entry.border = static_cast<int16_t>(atlas->border);
  }
  return true;
}

bool serialiseAtlas(QxGxAtlas* atlas) {
  const uint32_t version = QxSerial.fileVersion;
  const bool reading = QxSerial.reading;
  if (!u32(&atlas->atlasWord)) return false;
  if (version >= kMaterials) {
    uint32_t materials = version >= kMaterialCount ? static_cast<uint32_t>(atlas->materials.Length()) : 1;
    if (version >= kMaterialCount) {
      if (reading ? !count(&materials, kMaterialBytes, "material count") : !u32(&materials)) return false;
    }
    for (uint32_t i = 0; i < materials; ++i) {
      if (reading) {
        CQxMaterial* material = new CQxMaterial(QxGxDefaultMaterialSettings());
        if (!material) return false;
        if (atlas->materials.Append(material) < 0) {
          delete material;
          return false;
        }
        material->Serialise();
        if (material->m_resFlags & CQxResource::kRefused) return false;
      } else if (static_cast<int32_t>(i) < atlas->materials.Length()) {
        atlas->materials[static_cast<int32_t>(i)]->Serialise();
      }
    }
    if (!u32(&atlas->atlasFlags)) return false;
  } else if (reading) {
    atlas->atlasFlags = 0;
  }
  if (!u32(&atlas->border)) return false;
  uint32_t pages = static_cast<uint32_t>(atlas->pages.Length());
  if (reading ? !count(&pages, kPageBytes, "page count") : !u32(&pages)) return false;
  for (uint32_t i = 0; i < pages; ++i) {
    if (reading && !appendNew<QxGxAtlasPage>(atlas->pages)) return false;
    if (!serialisePage(atlas, atlas->pages[static_cast<int32_t>(i)])) return false;
  }
  return true;
}

int32_t pageFormat(uint32_t atlasFlags) {
  if (atlasFlags & 0x8) {
    if (atlasFlags & 0x2) return CQxBitmap::RGBA_4444;
    return (atlasFlags & 0x1) ? CQxBitmap::RGBA_5551 : CQxBitmap::RGB_565;
  }
  return (atlasFlags & 0x3) ? CQxBitmap::ABGR_8888 : CQxBitmap::BGR_888;
}

// The page's share of the nominal size, truncated; a share outside 0 to 1 gives no texels.
uint16_t pageSide(int16_t nominal, float share) {
  if (!(share > 0.0f && share <= 1.0f) || nominal <= 0) return 0;
  return static_cast<uint16_t>(static_cast<float>(nominal) * share);
}

void* linkCreate(uint32_t groupHash) { return QxGxTexturePagesCreate(groupHash); }
void linkDelete(void* pages) { QxGxTexturePagesDelete(static_cast<QxGxTexturePages*>(pages)); }
bool linkSerialise(void* pages) { return QxGxTexturePagesSerialise(static_cast<QxGxTexturePages*>(pages)); }
CQxArray<CQxResource*>* linkBuild(void* pages) {
  return QxGxTexturePagesBuild(static_cast<QxGxTexturePages*>(pages));
}
void linkRegister(void* pages) { QxGxTexturePagesRegister(static_cast<QxGxTexturePages*>(pages)); }
CQxResource* materialTexture(CQxResource* material) {
  CQxMaterial* m = dynamic_cast<CQxMaterial*>(material);
  return m ? m->textures[0] : nullptr;
}

constinit QxResGraphicsLink g_link{"CQxMaterial",     QxGxMaterialCreate, QxGxMaterialSize,
                                   "CQxTexture",      QxGxTextureCreate,  QxGxTextureSize,
                                   QxGxStarted,       linkCreate,         linkDelete,
                                   linkSerialise,     linkBuild,          linkRegister,
                                   materialTexture,   &QxGxTextureSourceHook,
                                   QxGxTextureNameQuery, nullptr};
const QxResGraphicsLinkRegistration g_linkRegistration{g_link};

}  // namespace

QxGxTexturePages::~QxGxTexturePages() {
  for (int a = 0; a < atlases.Length(); ++a) {
    QxGxAtlas* atlas = atlases[a];
    for (int p = 0; p < atlas->pages.Length(); ++p) {
      releaseTexture(atlas->pages[p]->texture);
      delete atlas->pages[p];
    }
    for (int m = 0; m < atlas->materials.Length(); ++m) delete atlas->materials[m];
    delete atlas;
  }
}

QxGxTexturePages* QxGxTexturePagesCreate(uint32_t groupHash) {
  QxGxTexturePages* pages = new QxGxTexturePages();
  if (pages) pages->groupHash = groupHash;
  return pages;
}

void QxGxTexturePagesDelete(QxGxTexturePages* pages) { delete pages; }

bool QxGxTexturePagesSerialise(QxGxTexturePages* pages) {
  if (!pages) return false;
  const bool reading = QxSerial.reading;
  if (QxSerialS16(pages->pageSize, 2) != 4) return false;
  if (QxSerial.fileVersion > kKeepSeparate) {
    uint32_t keep = static_cast<uint32_t>(pages->keepSeparate.Length());
    if (reading) {
      if (!count(&keep, 4, "kept texture count")) return false;
      pages->keepSeparate.m_length = 0;
      if (!pages->keepSeparate.SetCapacity(static_cast<int32_t>(keep))) return false;
      pages->keepSeparate.m_length = static_cast<int32_t>(keep);
    } else if (!u32(&keep)) {
      return false;
    }
    if (keep && QxSerialU32(pages->keepSeparate.m_data, static_cast<int>(keep)) != keep * 4) return false;
  }
  uint32_t atlases = static_cast<uint32_t>(pages->atlases.Length());
  if (reading ? !count(&atlases, kAtlasBytes, "atlas count") : !u32(&atlases)) return false;
  for (uint32_t i = 0; i < atlases; ++i) {
    if (reading) {
      QxGxAtlas* atlas = appendNew<QxGxAtlas>(pages->atlases);
      if (!atlas) return false;
      atlas->index = static_cast<int32_t>(i);
    }
    if (!serialiseAtlas(pages->atlases[static_cast<int32_t>(i)])) return false;
  }
  return true;
}

CQxArray<CQxResource*>* QxGxTexturePagesBuild(QxGxTexturePages* pages) {
  if (!pages) return nullptr;
  CQxArray<CQxResource*>* built = QxCrtNew<CQxArray<CQxResource*>>();
  if (!built) return nullptr;
  char name[64];
  for (int a = 0; a < pages->atlases.Length(); ++a) {
    QxGxAtlas* atlas = pages->atlases[a];
    for (int p = 0; p < atlas->pages.Length(); ++p) {
      QxGxAtlasPage* page = atlas->pages[p];
      if (!page->texture) {
        CQxTexture* texture = new CQxTexture();
        if (!texture) continue;
        // Made empty and marked uploaded: source textures are copied into it as they upload.
        texture->texFlags |= QX_TEXTURE_NO_MIPMAPS;
        if (atlas->atlasFlags & 0x1) texture->texFlags |= QX_TEXTURE_HAS_ALPHA;
        texture->image.m_format = pageFormat(atlas->atlasFlags);
        texture->image.m_width = pageSide(pages->pageSize[0], page->uvScale[0]);
        texture->image.m_height = pageSide(pages->pageSize[1], page->uvScale[1]);
        texture->image.m_pitch =
            static_cast<uint16_t>(CQxBitmap::PitchFor(texture->image.m_format, texture->image.m_width));
        if (page->uvScale[0] != 0) texture->uvScaleU /= page->uvScale[0];
        if (page->uvScale[1] != 0) texture->uvScaleV /= page->uvScale[1];
        std::snprintf(name, sizeof name, "G%xB%dP%d", pages->groupHash, a, p);
        texture->SetName(name);
        texture->m_refCount = 1;  // the page set's own reference
        page->texture = texture;
        if (QxGxStatePtr && QxGx().hooks.textureUpload) QxGx().hooks.textureUpload(texture);
        texture->texFlags |= QX_TEXTURE_UPLOADED;
      }
      for (int m = 0; m < atlas->materials.Length(); ++m) {
        CQxMaterial* material = new CQxMaterial(*atlas->materials[m]);
        if (!material) continue;
        std::snprintf(name, sizeof name, "G%xB%dP%dM%d", pages->groupHash, a, p, m);
        material->SetName(name);
        material->textures[0] = page->texture;
        material->flags |= QX_MATERIAL_ATLAS;
        if (built->Append(material) < 0) delete material;
      }
    }
  }
  return built;
}

void QxGxTexturePagesRegister(QxGxTexturePages* pages) {
  if (!pages) return;
  char name[64];
  pages->entries.m_length = 0;
  for (int a = 0; a < pages->atlases.Length(); ++a) {
    QxGxAtlas* atlas = pages->atlases[a];
    for (int p = 0; p < atlas->pages.Length(); ++p) {
      QxGxAtlasPage* page = atlas->pages[p];
      std::snprintf(name, sizeof name, "G%xB%dP%dM0", pages->groupHash, a, p);
      const uint32_t hash = QxStringHash(name);
      for (int e = 0; e < page->entries.Length(); ++e) {
        page->entries[e].materialHash = hash;
        pages->entries.Append(&page->entries[e]);
      }
    }
  }
  pages->registered = true;
}

// ---- source textures into their pages ------------------------------------------------------

namespace {

bool keptSeparate(const QxGxTexturePages* pages, uint32_t hash) {
  for (int i = 0; i < pages->keepSeparate.Length(); ++i)
    if (pages->keepSeparate[i] == hash) return true;
  return false;
}

// One whole copy of the image at (x, y) of the page, with the mip levels the page keeps.
void copyAt(const QxGxAtlasPage* page, const CQxBitmap& converted, int x, int y, bool pageAlpha) {
  QxGxState& s = QxGx();
  const CQxTexture* pageTexture = page->texture;
  GLenum format = 0, type = 0;
  bool palette = false;
  if (!QxGxTextureGLFormat(converted.m_format, &format, &type, &palette) || palette) return;
  if (s.glApi == 1) glDisable(GL_TEXTURE_2D);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, pageTexture->glName);
  QxGxForgetBoundStages();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // On this desktop's fixed-function pipeline a sub-image needs its level specified again first.
  if (s.settings.deviceIsDesktop && s.glApi == 1)
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), pageTexture->image.m_width,
                 pageTexture->image.m_height, 0, format, type, nullptr);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, converted.m_width, converted.m_height, format, type, converted.m_texels);
  if (pageTexture->texFlags & QX_TEXTURE_NO_MIPMAPS) return;
  uint8_t* savedCursor = s.dataCacheCursor;
  uint8_t* savedLast = s.dataCacheLast;
  const int levels = converted.GetMipLevels();
  for (int level = 1; level < levels; ++level) {
    const uint32_t size = converted.GetMipDataSize(level);
    void* buffer = size <= QxGxDataCacheRoom() ? QxGxDataCacheAlloc(size) : nullptr;
    if (!buffer) break;
    CQxBitmap mip;
    mip.SetFormat(converted.m_format);
    if (converted.MakeMipLevel(mip, level, buffer, size, pageAlpha)) {
      if (pageAlpha) mip.BleedTransparent(128, 2);
      glTexSubImage2D(GL_TEXTURE_2D, level, x >> level, y >> level, mip.m_width, mip.m_height, format, type,
                      mip.m_texels);
    }
  }
  s.dataCacheCursor = savedCursor;
  s.dataCacheLast = savedLast;
}

}  // namespace

int QxGxTexturePagesCopySource(CQxTexture* source, const CQxBitmap& image) {
  CQxResManager* manager = QxResManager();
  CQxResGroup* group = manager ? manager->m_current : nullptr;
  if (!group || !(group->m_flags & QX_GROUP_TEXTURE_PAGES) || !group->m_texturePages || !QxGxStatePtr)
    return QX_ATLAS_NOT_COPIED;
  const QxGxTexturePages* pages = static_cast<const QxGxTexturePages*>(group->m_texturePages);
  if (!pages->registered) return QX_ATLAS_NOT_COPIED;
  bool entry = false;
  for (int a = 0; a < pages->atlases.Length(); ++a) {
    const QxGxAtlas* atlas = pages->atlases[a];
    for (int p = 0; p < atlas->pages.Length(); ++p) {
      const QxGxAtlasPage* page = atlas->pages[p];
      for (int e = 0; e < page->entries.Length(); ++e) {
        const QxGxAtlasEntry& at = page->entries[e];
        if (at.sourceHash != source->m_nameHash) continue;
        entry = true;
        if (at.stored || !page->texture || !image.m_texels) continue;
        const int border = at.border;
        const int innerW = at.w - 2 * border, innerH = at.h - 2 * border;
        if (innerW < image.m_width || innerH < image.m_height || image.m_width == 0 || image.m_height == 0)
          return QX_ATLAS_COPY_FAILED;
        CQxBitmap converted;
        converted.SetFormat(page->texture->image.m_format);
        converted.SetWidth(image.m_width);
        converted.SetHeight(image.m_height);
        image.ConvertTo(converted, false);
        if (!converted.m_texels || !QxGxTexturePackRows(converted, converted.m_width, converted.m_height))
          return QX_ATLAS_COPY_FAILED;
        if (image.HasAlphaBelow(255) || image.HasColourKeyTexels())
          converted.ApplyColourKey(255, 0, 255, 255, 0, 0, 0, 0);
        const bool pageAlpha = page->texture->texFlags & QX_TEXTURE_HAS_ALPHA;
        // Whole copies side by side across the rectangle, inside its border.
        for (int y = 0; y + image.m_height <= innerH; y += image.m_height)
          for (int x = 0; x + image.m_width <= innerW; x += image.m_width)
            copyAt(page, converted, at.x + border + x, at.y + border + y, pageAlpha);
      }
    }
  }
  if (!entry || keptSeparate(pages, source->m_nameHash)) return QX_ATLAS_NOT_COPIED;
  return QX_ATLAS_COPIED;
}
