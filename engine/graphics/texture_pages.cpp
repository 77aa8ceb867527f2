#include "graphics/texture_pages.h"

#include <cstdio>

#include "qxcrt/zyr_api.h"
#include "resources/graphics_link.h"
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

bool serialisePage(QxGxAtlas* atlas, QxGxAtlasPage* page) {
  if (QxSerialFloat(page->uvScale, 2) != 8) return false;
  if (atlas->atlasFlags & QX_ATLAS_PAGES_STORED) {
    refuse("page textures stored in the file cannot be read yet", atlas->atlasFlags);
    return false;
  }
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
        texture->texFlags |= QX_TEXTURE_NO_MIPMAPS | QX_TEXTURE_UPLOADED;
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
}
