// Pictures the game loads outside resource groups: whole textures from image files (counted in
// TextureMemoryUsed), 32-bit pixel arrays for code that composes its own textures, and tint packs
// (layer images with tint colours beside a small text file, used to colour follower textures).
// Decoding is the engine's image reader; loading and uploading a texture are the engine's texture.
//
// Tint pack file: lines beginning with "#" are skipped; every other line is cut at commas (empty
// fields skipped) and needs an entry name and at least one colour triple (red, green, blue, 0..255):
//   farmer,255,200,180,90,60,30
// The layer image of an entry is "<entry name>.png" in the pack file's folder.
//
// Application thread only.
#pragma once
#include <cstdint>

class CQxTexture;

// A texture of width x height pixels, uploaded at once. Kind 1: 16-bit pairs (value, alpha)
// widened to 32-bit words (value, value, value, alpha); any other kind: 32-bit words as they are.
// The rows are swapped top to bottom in the caller's buffer (kind 1: in the widened copy). Null
// for a size of 0 or one the image record cannot hold (over 16,383 wide or 65,535 high), or no
// memory.
CQxTexture* CreateTextureFromPixels(int32_t width, int32_t height, void* pixels, int32_t ignored, int32_t kind);

constexpr int TINT_PACK_ENTRIES = 16;   // entries past this are ignored with a report
constexpr int TINT_PACK_TRIPLES = 8;    // colour triples an entry keeps
constexpr int TINT_PACK_NAME_SIZE = 64;
constexpr int TINT_PACK_LINE_MAX = 255;  // characters of a line read; the rest of a longer one is dropped

struct TintPack {
  uint32_t nameHash;  // HashFileName of the pack's path
  int32_t entryCount;
  int32_t width, height;  // of the last layer image read
  uint32_t colours[TINT_PACK_TRIPLES][TINT_PACK_ENTRIES];  // 0xFF000000 | blue << 16 | green << 8 | red
  uint32_t* images[TINT_PACK_ENTRIES];  // null when the layer image was not found
};

// A new texture with the file's image, uploaded; its image's data size is added to
// TextureMemoryUsed. Prints a warning for a side that is not a power of two.
CQxTexture* LoadTextureFile(const char* path, bool* read = nullptr);
// Takes the texture's data size back off TextureMemoryUsed and deletes it; nothing for null.
void FreeTextureFile(CQxTexture* texture);
uint32_t TextureMemoryUsed();

// Reads an image file into a new array of 32-bit pixels (the caller frees it with qxcrt::free):
// rows bottom first, each pixel the source texel's bytes followed by 255s. With size 0 the array
// is the image's size; otherwise size x size, and an image larger than that is cut to fit (with a
// report). Without an image *outPixels is null; the reported size is the array's size. A grey or
// RGB PNG's transparent colour is read as an ordinary colour (3 bytes a texel, as the file's colour
// type has them): the readers of terrain maps, colour tables and layer masks take the bytes as data.
void ReadImagePixels(const char* path, uint32_t** outPixels, int* outWidth, int* outHeight, int size);

// Reads an image file into a new array of its texels as 8-bit channels, 0xAABBGGRR (an image
// without alpha reads 255), row by row in the order its texture is uploaded; the caller frees it
// with qxcrt::free. Null when the file does not read or its texels are not of direct colour
// (palettised or compressed).
uint32_t* ReadImageColours(const char* path, int* outWidth, int* outHeight);

// Loads the pack file and the layer image of each entry into the pack (whose earlier images stay
// the caller's). The entry names go to one table shared by every pack.
void TextureTintPack(TintPack* pack, const char* path);
// The entry name of the last pack loaded; "" out of range.
const char* TintPackEntryName(int entry);
// Frees the pack's layer images.
void FreeTintPack(TintPack* pack);

// The engine's name hash of a path from its last "/" or "\" on, that separator included (the whole
// path when it has none): the name a tint pack is known by.
uint32_t HashFileName(const char* path);
