#include "graphics/texture_pages.h"

#include <cstdio>
#include <cstring>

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
  if (QxSerial.readLimit > 0 && QxSerial.readLimit < size) size = QxSerial.readLimit;
  return here < 0 || size < here ? 0 : size - here;
}

bool u32(uint32_t* value) { return QxSerialU32(value, 1) == 4; }

// The page-scale search starts at an eighth of the page width: a narrower page never grows.
constexpr int16_t kSmallestPage = 8;

// Whether the page set being read or written has reported its fault (one line a refusal).
bool g_reported = false;

void refuse(const char* what, int64_t value) {
  g_reported = true;
  QxCrtErrorShow("Texture pages: %s (%lld)", what, static_cast<long long>(value));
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

// A rectangle inside its page texture (the page's share of the nominal size), with room for its
// border on both sides.
bool insidePage(const int16_t pageSize[2], const QxGxAtlasPage* page, const QxGxAtlasEntry& e) {
  const int32_t width = pageSide(pageSize[0], page->uvScale[0]);
  const int32_t height = pageSide(pageSize[1], page->uvScale[1]);
  return e.border >= 0 && e.x >= 0 && e.y >= 0 && e.w > 2 * e.border && e.h > 2 * e.border && e.x + e.w <= width &&
         e.y + e.h <= height;
}

// ---- writing: page scales, stored pages and the sources' marks ----

// Each page's share of the nominal size: the smallest power-of-two multiple of an eighth of the
// nominal width that reaches its entries, in each direction. Pages without entries go.
bool computePageScales(QxGxTexturePages* pages) {
  const int32_t nominalW = pages->pageSize[0], nominalH = pages->pageSize[1];
  if (nominalW < kSmallestPage || nominalH < kSmallestPage) {
    refuse("page size below 8 texels", nominalW < kSmallestPage ? nominalW : nominalH);
    return false;
  }
  for (int a = 0; a < pages->atlases.Length(); ++a) {
    QxGxAtlas* atlas = pages->atlases[a];
    for (int p = 0; p < atlas->pages.Length();) {
      QxGxAtlasPage* page = atlas->pages[p];
      if (page->entries.Length() == 0) {
        releaseTexture(page->texture);
        delete page;
        for (int q = p; q + 1 < atlas->pages.Length(); ++q) atlas->pages[q] = atlas->pages[q + 1];
        atlas->pages.m_length--;
        continue;
      }
      int32_t extentX = 0, extentY = 0;
      for (int e = 0; e < page->entries.Length(); ++e) {
        const QxGxAtlasEntry& entry = page->entries[e];
        if (entry.x < 0 || entry.y < 0 || entry.w <= 0 || entry.h <= 0 || entry.x + entry.w > nominalW ||
            entry.y + entry.h > nominalH) {
          refuse("an entry lies outside its page", static_cast<int64_t>(entry.sourceHash));
          return false;
        }
        if (entry.x + entry.w > extentX) extentX = entry.x + entry.w;
        if (entry.y + entry.h > extentY) extentY = entry.y + entry.h;
      }
      int32_t width = nominalW / 8, height = nominalW / 8;
      while (width < extentX) width *= 2;
      while (height < extentY) height *= 2;
      page->uvScale[0] = static_cast<float>(width) / static_cast<float>(nominalW);
      page->uvScale[1] = static_cast<float>(height) / static_cast<float>(nominalH);
      ++p;
    }
  }
  return true;
}

bool keptSeparate(const QxGxTexturePages* pages, uint32_t hash) {
  for (int i = 0; i < pages->keepSeparate.Length(); ++i)
    if (pages->keepSeparate[i] == hash) return true;
  return false;
}

// The source texture of an entry: the one the loader set, else the texture of that name in the
// group being written, else any loaded one.
CQxTexture* sourceOf(const QxGxAtlasEntry& entry) {
  if (entry.source) return entry.source;
  CQxResManager* manager = QxResManager();
  if (!manager) return nullptr;
  if (CQxResGroup* group = manager->m_current)
    if (CQxResList* list = group->GetList("CQxTexture"))
      if (CQxTexture* t = dynamic_cast<CQxTexture*>(list->Find(entry.sourceHash))) return t;
  return dynamic_cast<CQxTexture*>(manager->GetResHashed(entry.sourceHash, "CQxTexture", 0));
}

// Repeats the rectangle's edge texels outward over its border: the top and bottom strips over the
// inner width first, then the left and right strips over the full height, so the corners repeat
// the corner texels.
void bleedBorder(CQxBitmap& page, const QxGxAtlasEntry& e) {
  const int b = e.border;
  if (b <= 0) return;
  const size_t texel = static_cast<size_t>(CQxBitmap::GetColourBytes(page.m_format));
  auto at = [&](int x, int y) { return page.m_texels + static_cast<size_t>(y) * page.m_pitch + x * texel; };
  const size_t innerBytes = static_cast<size_t>(e.w - 2 * b) * texel;
  for (int k = 0; k < b; ++k) {
    std::memcpy(at(e.x + b, e.y + k), at(e.x + b, e.y + b), innerBytes);
    std::memcpy(at(e.x + b, e.y + e.h - 1 - k), at(e.x + b, e.y + e.h - 1 - b), innerBytes);
  }
  for (int y = e.y; y < e.y + e.h; ++y)
    for (int k = 0; k < b; ++k) {
      std::memcpy(at(e.x + k, y), at(e.x + b, y), texel);
      std::memcpy(at(e.x + e.w - 1 - k, y), at(e.x + e.w - 1 - b, y), texel);
    }
}

// The page texture to store: the sources converted to the page format and copied into their
// rectangles (whole copies across each), borders bled. Null when nothing could be made.
CQxTexture* buildStoredPage(const QxGxTexturePages* pages, const QxGxAtlas* atlas, const QxGxAtlasPage* page,
                            int atlasIndex, int pageIndex) {
  CQxBitmap image;
  image.SetFormat(pageFormat(atlas->atlasFlags));
  image.SetWidth(pageSide(pages->pageSize[0], page->uvScale[0]));
  image.SetHeight(pageSide(pages->pageSize[1], page->uvScale[1]));
  image.SetBuffers(nullptr, 0, nullptr);
  if (!image.m_texels) {
    refuse("no memory for a stored page", pageIndex);
    return nullptr;
  }
  std::memset(image.m_texels, 0, image.GetDataSize());
  const size_t texel = static_cast<size_t>(CQxBitmap::GetColourBytes(image.m_format));
  CQxTexture* first = nullptr;
  for (int e = 0; e < page->entries.Length(); ++e) {
    // The atlas's border: entries learn it only as they are stored.
    QxGxAtlasEntry entry = page->entries[e];
    entry.border = static_cast<int16_t>(atlas->border);
    CQxTexture* source = sourceOf(entry);
    if (!source || !source->image.m_texels || source->image.IsCompressed()) {
      QxCrtErrorShow("Texture pages: source %08x has no texels to store in its page", entry.sourceHash);
      continue;
    }
    if (!first) first = source;
    if (!insidePage(pages->pageSize, page, entry)) continue;
    CQxBitmap converted;
    converted.SetFormat(image.m_format);
    converted.SetWidth(source->image.m_width);
    converted.SetHeight(source->image.m_height);
    source->image.ConvertTo(converted, false);
    if (!converted.m_texels) continue;
    const int b = entry.border, innerW = entry.w - 2 * b, innerH = entry.h - 2 * b;
    const int w = converted.m_width, h = converted.m_height;
    if (w <= 0 || h <= 0) continue;
    for (int oy = 0; oy + h <= innerH; oy += h)
      for (int ox = 0; ox + w <= innerW; ox += w)
        for (int row = 0; row < h; ++row)
          std::memcpy(image.m_texels + static_cast<size_t>(entry.y + b + oy + row) * image.m_pitch +
                          static_cast<size_t>(entry.x + b + ox) * texel,
                      converted.m_texels + static_cast<size_t>(row) * converted.m_pitch, static_cast<size_t>(w) * texel);
    bleedBorder(image, entry);
  }
  CQxTexture* texture = new CQxTexture();
  if (!texture) return nullptr;
  if (first) {
    texture->uploadFormat = first->uploadFormat;
    texture->texFlags = (texture->texFlags & ~QX_TEXTURE_NO_MIPMAPS) | (first->texFlags & QX_TEXTURE_NO_MIPMAPS);
  }
  char name[64];
  std::snprintf(name, sizeof name, "G%xB%xB%d", pages->groupHash, static_cast<unsigned>(atlasIndex), pageIndex);
  texture->SetName(name);
  texture->SetImage(image);
  return texture;
}

// After the page set is written: with stored pages the sources' texels are not stored again and
// they upload as they are read (into their pages); without, they keep no upload format.
void markSources(QxGxTexturePages* pages) {
  if (pages->atlases.Length() == 0) return;
  const bool stored = pages->atlases[0]->atlasFlags & QX_ATLAS_PAGES_STORED;
  for (int a = 0; a < pages->atlases.Length(); ++a) {
    QxGxAtlas* atlas = pages->atlases[a];
    for (int p = 0; p < atlas->pages.Length(); ++p)
      for (int e = 0; e < atlas->pages[p]->entries.Length(); ++e) {
        const QxGxAtlasEntry& entry = atlas->pages[p]->entries[e];
        CQxTexture* source = sourceOf(entry);
        if (!source) continue;
        if (stored) {
          if ((source->texFlags & QX_TEXTURE_KEEP_TEXELS) || keptSeparate(pages, entry.sourceHash)) continue;
          source->texFlags = (source->texFlags | QX_TEXTURE_TEXELS_NOT_STORED | QX_TEXTURE_UPLOAD_ON_READ) &
                             ~QX_TEXTURE_SHARES_TEXELS;
        } else {
          source->uploadFormat = 0;
          if (source->baseTexture) {
            QxGxAtlasEntry base = entry;
            base.source = nullptr;
            base.sourceHash = source->baseTexture;
            if (CQxTexture* shared = sourceOf(base)) shared->uploadFormat = 0;
          }
        }
      }
  }
}

// The page's texture record: read into a new texture, or built from the sources, written under
// its storing name and deleted.
bool serialisePageTexture(const QxGxTexturePages* pages, const QxGxAtlas* atlas, QxGxAtlasPage* page, int pageIndex) {
  if (!QxSerial.reading) {
    CQxTexture* built = buildStoredPage(pages, atlas, page, atlas->index, pageIndex);
    if (!built) return false;
    built->Serialise();
    delete built;
    return true;
  }
  CQxTexture* texture = new CQxTexture();
  if (!texture) return false;
  texture->Serialise();
  if (texture->m_resFlags & CQxResource::kRefused) {
    g_reported = true;  // the texture's own report is the one line
    delete texture;
    return false;
  }
  releaseTexture(page->texture);
  texture->m_refCount = 1;  // the page set's own reference
  page->texture = texture;
  return true;
}

bool serialisePage(const QxGxTexturePages* pages, QxGxAtlas* atlas, QxGxAtlasPage* page, int pageIndex) {
  const int16_t* pageSize = pages->pageSize;
  if (QxSerialFloat(page->uvScale, 2) != 8) return false;
  if ((atlas->atlasFlags & QX_ATLAS_PAGES_STORED) && !serialisePageTexture(pages, atlas, page, pageIndex))
    return false;
  uint32_t entries = static_cast<uint32_t>(page->entries.Length());
  if (QxSerial.reading) {
    if (!count(&entries, kEntryBytes, "entry count")) return false;
    page->entries.m_length = 0;
    if (!page->entries.SetCapacity(static_cast<int32_t>(entries))) return false;
    page->entries.m_length = static_cast<int32_t>(entries);
  } else if (!u32(&entries)) {
    return false;
  }
  int32_t kept = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    QxGxAtlasEntry& entry = page->entries[QxSerial.reading ? kept : static_cast<int32_t>(i)];
    if (QxSerial.reading) entry = QxGxAtlasEntry{};
    int16_t rect[4] = {entry.x, entry.y, entry.w, entry.h};
    if (!u32(&entry.sourceHash) || QxSerialS16(rect, 4) != 8) return false;
    entry.x = rect[0], entry.y = rect[1], entry.w = rect[2], entry.h = rect[3];
    entry.stored = page->texture ? 1 : 0;
    entry.border = static_cast<int16_t>(atlas->border);
    if (QxSerial.reading && !insidePage(pageSize, page, entry)) {
      // A rectangle past its page would send texels outside the page texture: the entry goes,
      // its source then uploads as a texture of its own.
      QxCrtErrorShow("Texture pages: entry %08x at (%d, %d) size %d x %d lies outside its page; it is dropped",
                     entry.sourceHash, entry.x, entry.y, entry.w, entry.h);
      continue;
    }
    ++kept;
  }
  if (QxSerial.reading) page->entries.m_length = kept;
  return true;
}

bool serialiseAtlas(const QxGxTexturePages* set, QxGxAtlas* atlas) {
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
        if (material->m_resFlags & CQxResource::kRefused) {
          g_reported = true;  // the material's own report is the one line
          return false;
        }
      } else if (static_cast<int32_t>(i) < atlas->materials.Length()) {
        atlas->materials[static_cast<int32_t>(i)]->Serialise();
      } else {
        // An older version stores exactly one material: an atlas without one writes the default.
        CQxMaterial standIn(QxGxDefaultMaterialSettings());
        standIn.Serialise();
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
    if (!serialisePage(set, atlas, atlas->pages[static_cast<int32_t>(i)], static_cast<int>(i))) return false;
  }
  return true;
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

namespace {
bool serialiseSet(QxGxTexturePages* pages);
}

bool QxGxTexturePagesSerialise(QxGxTexturePages* pages) {
  if (!pages) return false;
  g_reported = false;
  const bool ok = serialiseSet(pages);
  // Every refusal says why in one line; a stream that ends early says so here.
  if (!ok && !g_reported) refuse("the record ends early", 0);
  if (ok && !QxSerial.reading) markSources(pages);
  return ok;
}

namespace {

bool serialiseSet(QxGxTexturePages* pages) {
  const bool reading = QxSerial.reading;
  if (!reading && !computePageScales(pages)) return false;
  if (QxSerialS16(pages->pageSize, 2) != 4) return false;
  if (reading && (pages->pageSize[0] < kSmallestPage || pages->pageSize[1] < kSmallestPage)) {
    refuse("page size below 8 texels", pages->pageSize[0] < kSmallestPage ? pages->pageSize[0] : pages->pageSize[1]);
    return false;
  }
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
    if (!reading) pages->atlases[static_cast<int32_t>(i)]->index = static_cast<int32_t>(i);
    if (!serialiseAtlas(pages, pages->atlases[static_cast<int32_t>(i)])) return false;
  }
  return true;
}

}  // namespace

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
  CQxMipChain chain(converted, pageAlpha);
  for (int level = 1; level < levels; ++level) {
    const uint32_t size = converted.GetMipDataSize(level);
    void* buffer = size <= QxGxDataCacheRoom() ? QxGxDataCacheAlloc(size) : nullptr;
    if (!buffer) break;
    CQxBitmap mip;
    mip.SetFormat(converted.m_format);
    if (chain.Make(mip, level, buffer, size)) {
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
