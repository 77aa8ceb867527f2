// Texture pages (atlases) of a resource group: pages of a nominal size into which source textures
// are packed, and per atlas the materials that draw from them. A group whose flags have bit 2
// stores a page set after its name; the resource manager asks for it to be read, built (a page
// texture per page, named "G%xB%dP%d", and per atlas material a material "G%xB%dP%dM%d" with the
// page texture on stage 0) and registered (each entry learns the hash of its page's first
// material). A source texture that uploads while its group's pages are set up is copied into
// its page texture instead (QxGxTexturePagesCopySource). Pages are written with each page's share
// of the nominal size taken from its entries and, when asked, stored pages built from the sources
// with their edges bled over the border. A page set that is damaged (a page narrower than 8, an
// entry outside its page) loses only what is damaged, with one log line, and the group's other
// resources still load.
#pragma once
#include <cstdint>

#include "graphics/material.h"
#include "graphics/texture.h"
#include "util/array.h"

struct QxGxAtlasEntry {
  uint32_t sourceHash;
  CQxTexture* source;  // set by the texture loader
  uint32_t materialHash;  // of "G%xB%dP%dM0" of its page
  int16_t x, y, w, h;
  uint8_t stored;  // the page texture is stored in the file
  int16_t border;
};

struct QxGxAtlasPage : QxCrtAllocated {
  float uvScale[2] = {1.0f, 1.0f};
  CQxTexture* texture = nullptr;  // holds one reference
  CQxArray<QxGxAtlasEntry> entries;
};

struct QxGxAtlas : QxCrtAllocated {
  uint32_t atlasWord = 0;
  CQxArray<CQxMaterial*> materials;  // owned
  int32_t index = 0;
  uint32_t atlasFlags = 0;  // 0x4: page textures stored in the group file
  uint32_t border = 0;
  CQxArray<QxGxAtlasPage*> pages;
};

struct QxGxTexturePages : QxCrtAllocated {
  CQxArray<uint32_t> keepSeparate;
  CQxArray<QxGxAtlasEntry*> entries;  // every entry of every page, after registering
  int16_t pageSize[2] = {0, 0};
  CQxArray<QxGxAtlas*> atlases;
  uint32_t groupHash = 0;
  bool registered = false;  // entries know their pages: source uploads copy into them
  ~QxGxTexturePages();
};

constexpr uint32_t QX_ATLAS_PAGES_STORED = 0x4;

QxGxTexturePages* QxGxTexturePagesCreate(uint32_t groupHash);
void QxGxTexturePagesDelete(QxGxTexturePages* pages);
// Reads or writes the page set at the stream's position; false when the data cannot be read.
bool QxGxTexturePagesSerialise(QxGxTexturePages* pages);
// A new array of the materials made from the pages (null when nothing could be made).
CQxArray<CQxResource*>* QxGxTexturePagesBuild(QxGxTexturePages* pages);
void QxGxTexturePagesRegister(QxGxTexturePages* pages);

// What became of a source texture's upload in the current group's pages.
constexpr int QX_ATLAS_COPY_FAILED = -1;  // a rectangle is smaller than the image: nothing more
constexpr int QX_ATLAS_NOT_COPIED = 0;    // not an entry (or kept separate): upload it as it is
constexpr int QX_ATLAS_COPIED = 1;        // copied into its pages: nothing more to upload
int QxGxTexturePagesCopySource(CQxTexture* source, const CQxBitmap& image);
