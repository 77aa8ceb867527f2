/*
 * Turns image files into uploaded textures, raw pixel arrays or decoded colours, and reads the
 * text files that list a tint pack's layers. Loading and freeing a texture meet in one running
 * byte count. A tint pack loads in two passes: its text is parsed line by line into colours and a
 * name table, then each name is joined to the pack file's folder and its image read. The count and
 * the table live in one static record that the reset hook zeroes, so loading another pack
 * overwrites the names of the one before.
 */
#include "frame/texture_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "graphics/texture.h"
#include "image/bitmap.h"
#include "qxcrt/qxcrt.h"
#include "util/hash.h"

namespace {

constexpr int kPathSize = 512;
// A name, 8 x 3 channels and the spare make 26 slots; a full array still yields (26 - 1) / 3 = 8
// triples.
constexpr int kFieldsMax = 1 + TINT_PACK_TRIPLES * 3 + 1;  // one more shows that fields were left over

struct TextureFileState {
  uint32_t memoryUsed;
  char entryNames[TINT_PACK_ENTRIES][TINT_PACK_NAME_SIZE];
};
TextureFileState g_textures;

// Only the bookkeeping goes back to zero. No texture is deleted here, so one loaded before a reset
// may be freed after it, when the count no longer includes its size.
void resetTextureFiles() { g_textures = TextureFileState{}; }
GAME_RESET_HOOK(TextureFiles, resetTextureFiles);

// A power of two has a single bit set, which n - 1 clears: 64 & 63 is 0, while 96 & 95 leaves 64.
bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// strtol gives 0 for text that is not a number, so such a field becomes a channel of 0 and the
// line is kept; 300 becomes 255 and -5 becomes 0.
uint32_t clampChannel(const char* field) {
  const long value = std::strtol(field, nullptr, 10);
  return static_cast<uint32_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// Cuts the line at commas in place, skipping empty fields; the number of fields, at most `most`.
int splitFields(char* line, char** fields, int most) {
  int count = 0;
  char* at = line;
  while (*at && count < most) {
    char* end = std::strchr(at, ',');
    if (end) *end = 0;
    // The fields point into the line buffer and hold only until the next line is read into it. An
    // empty field takes no slot, so "a,,b" gives two fields and the later ones move up.
    if (*at) fields[count++] = at;
    if (!end) break;
    at = end + 1;
  }
  return count;
}

// The last "/" or "\" of the path; null when it has none.
const char* lastSeparator(const char* path) {
  const char* last = nullptr;
  for (const char* at = path; *at; ++at)
    if (*at == '/' || *at == '\\') last = at;
  return last;
}

// Reads one line of at most TINT_PACK_LINE_MAX characters without its line end; the rest of a
// longer line is dropped so that it cannot pass for a line of its own. False at the end.
bool readLine(qxcrt::FILE* file, char* line) {
  if (!qxcrt::fgets(line, TINT_PACK_LINE_MAX + 1, file)) return false;
  size_t length = std::strlen(line);
  const bool whole = length > 0 && line[length - 1] == '\n';
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = 0;
  // Without a newline this is either a line cut at 255 characters or a last line with no line end;
  // in the second case the first fgets below finds nothing and the line still counts.
  if (!whole) {
    char rest[TINT_PACK_LINE_MAX + 1];
    while (qxcrt::fgets(rest, sizeof rest, file)) {
      const size_t n = std::strlen(rest);
      if (n > 0 && rest[n - 1] == '\n') break;
    }
  }
  return true;
}

void readPackLines(TintPack* pack, qxcrt::FILE* file, const char* path) {
  char line[TINT_PACK_LINE_MAX + 1];
  char* fields[kFieldsMax];
  while (readLine(file, line)) {
    if (line[0] == '#') continue;
    // "farmer,255,200,180,90,60,30" gives a count of 7 and so (7 - 1) / 3 = 2 triples; with 6
    // fields there would be one triple and the last two fields would be ignored.
    const int count = splitFields(line, fields, kFieldsMax);
    if (count < 4) continue;
    if (pack->entryCount >= TINT_PACK_ENTRIES) {
      qxcrt::printf("TextureTintPack - more than %d entries in %s, %s ignored\n", TINT_PACK_ENTRIES, path, fields[0]);
      continue;
    }
    const int entry = pack->entryCount;
    // A name over 63 characters is cut here, and TextureTintPack builds the image path from the
    // cut name.
    qxcrt::strlcpy(g_textures.entryNames[entry], fields[0], TINT_PACK_NAME_SIZE);
    // Only whole triples are kept: a colour with a missing channel is no colour.
    int triples = (count - 1) / 3;
    if (triples > TINT_PACK_TRIPLES) triples = TINT_PACK_TRIPLES;
    for (int t = 0; t < triples; ++t) {
      const uint32_t r = clampChannel(fields[1 + 3 * t]);
      const uint32_t g = clampChannel(fields[2 + 3 * t]);
      const uint32_t b = clampChannel(fields[3 + 3 * t]);
      // Red lands in the lowest byte: 255, 200, 180 becomes 0xFFB4C8FF.
      pack->colours[t][entry] = 0xFF000000u | b << 16 | g << 8 | r;
    }
    if (g_textures.entryNames[entry][0]) ++pack->entryCount;
  }
}

}  // namespace

CQxTexture* LoadTextureFile(const char* path, bool* read) {
  auto* texture = new CQxTexture();
  if (!texture) return nullptr;
  // A file that does not read gives the texture's own stand-in texel; it still counts as loaded,
  // and a caller that must not show the stand-in asks whether the file read.
  const bool fileRead = texture->LoadFromFile(path);
  if (read) *read = fileRead;
  const int width = texture->image.GetWidth();
  const int height = texture->image.GetHeight();
  if (width > 0 && height > 0 && (!isPowerOfTwo(width) || !isPowerOfTwo(height)))
    qxcrt::printf("Non-power-of-two texture read - %s (%d x %d)\n", path ? path : "", width, height);
  texture->Upload();
  // FreeTextureFile subtracts the size it finds at that time, so the total balances only while the
  // image's data size stays as it is here.
  g_textures.memoryUsed += texture->image.GetDataSize();
  return texture;
}

void FreeTextureFile(CQxTexture* texture) {
  if (!texture) return;
  const uint32_t size = texture->image.GetDataSize();
  // The count is unsigned: taking 4096 from 1024 would wrap to a huge number, so it stops at 0.
  g_textures.memoryUsed = size > g_textures.memoryUsed ? 0 : g_textures.memoryUsed - size;
  delete texture;
}

uint32_t TextureMemoryUsed() { return g_textures.memoryUsed; }

void ReadImagePixels(const char* path, uint32_t** outPixels, int* outWidth, int* outHeight, int size) {
  uint32_t* pixels = nullptr;
  int width = 0, height = 0;
  if (path && path[0]) {
    // The pixels are data (a terrain map's marks, a colour table, a layer's mask): a PNG's
    // transparent colour is read as an ordinary colour, so its texels keep the bytes of its format.
    CQxBitmap image;
    const bool read = image.LoadFromFile(path, false);
    const int w = read ? image.GetWidth() : 0;
    const int h = read ? image.GetHeight() : 0;
    // A requested size is reported even when the file does not read, so callers must test the
    // pixel pointer, not the dimensions.
    width = size > 0 ? size : w;
    height = size > 0 ? size : h;
    const int bitsPerTexel = CQxBitmap::GetTexelBitDepth(image.GetFormat());
    if (w > 0 && h > 0 && image.GetTexels() && image.RowsFit()) {
      pixels = static_cast<uint32_t*>(qxcrt::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
    }
    if (pixels) {
      // Whatever the copy does not reach stays 255: the fourth byte of a 24-bit texel, and the
      // area beyond an image smaller than the array.
      std::memset(pixels, 255, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
      LogPrint(LOG_UTIL, "Reading image (%s) with a stride of %i and depth %i", path, image.GetPitch(), bitsPerTexel);
      if (w > width || h > height)
        qxcrt::printf("Reading image (%s): %d x %d does not fit %d x %d, the rest is left out\n", path, w, h, width,
                      height);
      const int rows = h < height ? h : height;
      const int columns = w < width ? w : width;
      const int bytes = bitsPerTexel / 8 > 4 ? 4 : bitsPerTexel / 8;
      for (int i = 0; i < rows; ++i) {
        // Source rows are taken from the last one back, so cropping drops the first rows: with h =
        // 4 and height = 2, rows 3 and 2 are copied.
        const uint8_t* source = image.GetTexels() + static_cast<size_t>(h - 1 - i) * image.GetPitch();
        auto* target = reinterpret_cast<uint8_t*>(pixels + static_cast<size_t>(i) * width);
        for (int x = 0; x < columns; ++x) std::memcpy(target + 4 * x, source + bytes * x, static_cast<size_t>(bytes));
      }
    }
  }
  if (outPixels) *outPixels = pixels;
  if (outWidth) *outWidth = width;
  if (outHeight) *outHeight = height;
}

uint32_t* ReadImageColours(const char* path, int* outWidth, int* outHeight) {
  // Zeroed first so that each early return leaves a size of 0 x 0 beside the null result.
  if (outWidth) *outWidth = 0;
  if (outHeight) *outHeight = 0;
  CQxBitmap image;
  if (!path || !image.LoadFromFile(path) || !image.HasDirectTexels() || !image.RowsFit()) return nullptr;
  const int width = image.GetWidth(), height = image.GetHeight();
  if (width <= 0 || height <= 0) return nullptr;
  auto* colours =
      static_cast<uint32_t*>(qxcrt::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
  if (!colours) return nullptr;
  const QxImageFormatRow& format = image.Row();
  const int bytes = format.colourBytes;
  const auto to8 = [&format](int channel, uint32_t value) {
    return format.bits[channel] ? QxBitmapScaleChannel(format.bits[channel], 8, value) : 0u;
  };
  for (int y = 0; y < height; ++y) {
    // Rows keep their stored order here, whereas ReadImagePixels reverses them.
    const uint8_t* row = image.GetTexels() + static_cast<size_t>(y) * image.GetPitch();
    uint32_t* out = colours + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const QxImageChannels c = QxImageUnpack(format, QxImageReadColour(row + static_cast<size_t>(x) * bytes, bytes));
      const uint32_t alpha = format.bits[3] ? to8(3, c.a) : 255u;
      out[x] = to8(0, c.r) | to8(1, c.g) << 8 | to8(2, c.b) << 16 | alpha << 24;
    }
  }
  if (outWidth) *outWidth = width;
  if (outHeight) *outHeight = height;
  return colours;
}

void TextureTintPack(TintPack* pack, const char* path) {
  if (!pack) return;
  // Set before the path is checked or the file opened, so a pack that fails to load is empty but
  // still carries its name hash.
  pack->entryCount = 0;
  pack->nameHash = HashFileName(path);
  if (!path) return;
  qxcrt::FILE* file = qxcrt::fopen(path, "r");
  if (!file) return;
  readPackLines(pack, file, path);
  qxcrt::fclose(file);

  const char* last = lastSeparator(path);
  // The separator is kept in the prefix: for "art/farm.txt" folder is 4, and the entry "farmer"
  // becomes "art/farmer.png".
  const int folder = last ? static_cast<int>(last - path) + 1 : 0;
  for (int e = 0; e < pack->entryCount; ++e) {
    char image[kPathSize];
    // snprintf returns the length the whole path needs, so 512 or more means it was cut; the entry
    // is then left without an image.
    const int length = std::snprintf(image, sizeof image, "%.*s%s.png", folder, path, g_textures.entryNames[e]);
    pack->images[e] = nullptr;
    int width = 0, height = 0;
    if (length > 0 && length < static_cast<int>(sizeof image))
      ReadImagePixels(image, &pack->images[e], &width, &height, 0);
    if (pack->images[e]) {
      pack->width = width;
      pack->height = height;
    } else {
      qxcrt::printf("TextureTintPack - didn't find %s ref from %s [%d]\n", image, path, e);
    }
  }
}

const char* TintPackEntryName(int entry) {
  return entry >= 0 && entry < TINT_PACK_ENTRIES ? g_textures.entryNames[entry] : "";
}

void FreeTintPack(TintPack* pack) {
  if (!pack) return;
  // Visits all 16 slots whatever entryCount says, so a pack must have its unused slots null before
  // it comes here.
  for (uint32_t*& image : pack->images) {
    qxcrt::free(image);
    image = nullptr;
  }
}

uint32_t HashFileName(const char* path) {
  if (!path) return QxStringHash("");
  const char* last = lastSeparator(path);
  // "a/farm.txt" and "b/farm.txt" both hash "/farm.txt" and so share a value, while a bare
  // "farm.txt" hashes a different string.
  return QxStringHash(last ? last : path);
}
