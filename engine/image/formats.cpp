// The format table, colour packing, channel scaling and the module's settings.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "image/bitmap.h"
#include "image/internal.h"
#include "qxcrt/zyr_api.h"

namespace {

// Short aliases so a table row stays on one line; they are ORed into a row's properties. With none
// of R or T set, red sits in the highest bits of a colour and alpha in the lowest.
constexpr uint8_t A = kQxFormatAlpha;
// Red takes the lowest bits, then green, blue and alpha going up.
constexpr uint8_t R = kQxFormatReversed;
// Alpha sits above red, so the value is the plain layout rotated right by eight bits. The rotation
// spans all 32 bits, so the flag only fits rows with four-byte colours.
constexpr uint8_t T = kQxFormatRotated;
constexpr uint8_t I = kQxFormatAlphaInIndex;
constexpr uint8_t C = kQxFormatCompressed;

}  // namespace

// The compressed rows carry placeholder colours that nothing interprets.
const QxImageFormatRow QxImageFormats[kQxImageFormatCount] = {
    {0, 0, 0, {0, 0, 0, 0}, 0},          // FORMAT_UNDEFINED
    {1, 0, 8, {3, 3, 2, 0}, 0},          // RGB_332
    {1, 0, 8, {3, 3, 2, 0}, R},          // BGR_233
    {2, 0, 16, {5, 6, 5, 0}, 0},         // RGB_565
    {2, 0, 16, {5, 6, 5, 0}, R},         // BGR_565
    {2, 0, 16, {4, 4, 4, 4}, A},         // RGBA_4444
    {2, 0, 16, {4, 4, 4, 4}, A | R},     // ABGR_4444
    {2, 0, 16, {5, 5, 5, 1}, A},         // RGBA_5551
    {2, 0, 16, {5, 5, 5, 1}, A | R},     // ABGR_1555
    {3, 0, 24, {8, 8, 8, 0}, 0},         // RGB_888
    {3, 0, 24, {8, 8, 8, 0}, R},         // BGR_888
    {3, 0, 24, {6, 6, 6, 6}, A},         // RGBA_6666
    {3, 0, 24, {6, 6, 6, 6}, A | R},     // ABGR_6666
    {4, 0, 32, {8, 8, 8, 8}, A},         // RGBA_8888
    {4, 0, 32, {8, 8, 8, 8}, A | R},     // ABGR_8888
    {4, 0, 32, {10, 10, 10, 2}, A},      // RGBA_AAA2
    {4, 0, 32, {10, 10, 10, 2}, A | R},  // ABGR_2AAA
    {3, 16, 4, {8, 8, 8, 0}, 0},         // PALETTE4_RGB_888
    {4, 16, 4, {8, 8, 8, 8}, A},         // PALETTE4_RGBA_8888
    {2, 16, 4, {5, 6, 5, 0}, 0},         // PALETTE4_RGB_565
    {2, 16, 4, {4, 4, 4, 4}, A},         // PALETTE4_RGBA_4444
    {2, 16, 4, {5, 5, 5, 1}, A},         // PALETTE4_RGBA_5551
    {2, 16, 4, {5, 5, 5, 1}, A | R},     // PALETTE4_ABGR_1555
    {3, 256, 8, {8, 8, 8, 0}, 0},        // PALETTE8_RGB_888
    {4, 256, 8, {8, 8, 8, 8}, A},        // PALETTE8_RGBA_8888
    {2, 256, 8, {5, 6, 5, 0}, 0},        // PALETTE8_RGB_565
    {2, 256, 8, {4, 4, 4, 4}, A},        // PALETTE8_RGBA_4444
    {2, 256, 8, {5, 5, 5, 1}, A},        // PALETTE8_RGBA_5551
    {2, 256, 8, {5, 5, 5, 1}, A | R},    // PALETTE8_ABGR_1555
    {2, 128, 8, {5, 5, 5, 1}, A | R},    // PALETTE7_ABGR_1555
    {2, 64, 8, {5, 5, 5, 1}, A | R},     // PALETTE6_ABGR_1555
    {2, 32, 8, {5, 5, 5, 1}, A | R},     // PALETTE5_ABGR_1555
    {2, 0, 16, {4, 4, 4, 4}, C},         // PVRTC_2
    {2, 0, 16, {4, 4, 4, 4}, C},         // PVRTC_4
    {2, 0, 16, {4, 4, 4, 4}, C},         // ATITC
    {2, 0, 16, {4, 4, 4, 4}, C},         // COMPRESSED
    {2, 16, 4, {4, 4, 4, 4}, A | R},     // PALETTE4_ABGR_4444
    {2, 256, 8, {4, 4, 4, 4}, A | R},    // PALETTE8_ABGR_4444
    {1, 0, 8, {0, 0, 0, 8}, A},          // A_8
    {2, 0, 16, {4, 4, 4, 4}, C},         // ETC
    {4, 0, 32, {8, 8, 8, 8}, A | T},     // ARGB_8888
    {4, 16, 4, {8, 8, 8, 8}, A | T},     // PALETTE4_ARGB_8888
    {4, 256, 8, {8, 8, 8, 8}, A | T},    // PALETTE8_ARGB_8888
    {2, 0, 16, {4, 4, 4, 4}, C},         // DXT3
    {2, 16, 4, {5, 5, 5, 0}, R},         // PALETTE4_BGR555
    {2, 256, 8, {5, 5, 5, 0}, R},        // PALETTE8_BGR555
    {2, 8, 8, {5, 5, 5, 0}, R | I},      // A5_PALETTE3_BGR_555 (3-bit index, 5-bit alpha)
    {2, 32, 8, {5, 5, 5, 0}, R | I},     // A3_PALETTE5_BGR_555 (5-bit index, 3-bit alpha)
    {2, 16, 4, {5, 6, 5, 0}, R},         // PALETTE4_BGR_565
    {4, 16, 4, {8, 8, 8, 8}, A | R},     // PALETTE4_ABGR_8888
    {2, 256, 8, {5, 6, 5, 0}, R},        // PALETTE8_BGR_565
    {4, 256, 8, {8, 8, 8, 8}, A | R},    // PALETTE8_ABGR_8888
    {2, 0, 16, {4, 4, 4, 4}, C},         // DXT1
    {2, 0, 16, {4, 4, 4, 4}, C},         // DXT5
};

// Indexed by the same format code as QxImageFormats, so both lists must keep the same order. A
// missing name at the end would compile and leave a null pointer.
const char* const QxImageFormatNames[kQxImageFormatCount] = {
    "FORMAT_UNDEFINED",    "RGB_332",            "BGR_233",           "RGB_565",
    "BGR_565",             "RGBA_4444",          "ABGR_4444",         "RGBA_5551",
    "ABGR_1555",           "RGB_888",            "BGR_888",           "RGBA_6666",
    "ABGR_6666",           "RGBA_8888",          "ABGR_8888",         "RGBA_AAA2",
    "ABGR_2AAA",           "PALETTE4_RGB_888",   "PALETTE4_RGBA_8888", "PALETTE4_RGB_565",
    "PALETTE4_RGBA_4444",  "PALETTE4_RGBA_5551", "PALETTE4_ABGR_1555", "PALETTE8_RGB_888",
    "PALETTE8_RGBA_8888",  "PALETTE8_RGB_565",   "PALETTE8_RGBA_4444", "PALETTE8_RGBA_5551",
    "PALETTE8_ABGR_1555",  "PALETTE7_ABGR_1555", "PALETTE6_ABGR_1555", "PALETTE5_ABGR_1555",
    "PVRTC_2",             "PVRTC_4",            "ATITC",             "COMPRESSED",
    "PALETTE4_ABGR_4444",  "PALETTE8_ABGR_4444", "A_8",               "ETC",
    "ARGB_8888",           "PALETTE4_ARGB_8888", "PALETTE8_ARGB_8888", "DXT3",
    "PALETTE4_BGR555",     "PALETTE8_BGR555",    "A5_PALETTE3_BGR_555", "A3_PALETTE5_BGR_555",
    "PALETTE4_BGR_565",    "PALETTE4_ABGR_8888", "PALETTE8_BGR_565",  "PALETTE8_ABGR_8888",
    "DXT1",                "DXT5",
};

// A code outside the table gets the FORMAT_UNDEFINED row instead of failing. That row has zero
// colour bytes and no flags, so the predicates below answer false, reads give 0 and writes touch
// nothing.
const QxImageFormatRow& QxImageFormatRowOf(int32_t code) {
  if (code < 0 || code >= kQxImageFormatCount) return QxImageFormats[0];
  return QxImageFormats[code];
}

bool QxImageIsCompressedFormat(int32_t code) {
  return (QxImageFormatRowOf(code).properties & kQxFormatCompressed) != 0;
}

bool QxImageIsPalettised(int32_t code) { return QxImageFormatRowOf(code).paletteEntries != 0; }

// These rows have zero alpha bits in their palette colours, so unpacking an entry reports 255; the
// real alpha has to be taken from the index byte.
bool QxImageIsAlphaInIndex(int32_t code) {
  return (QxImageFormatRowOf(code).properties & kQxFormatAlphaInIndex) != 0;
}

// Files older than 0x030403 have their two 4444 palette codes read as the ABGR layout. Apply this
// before looking up the row, or red and alpha, and green and blue, change places. The unpalettised
// RGBA_4444 code passes through unchanged.
int32_t QxImageFixFormatVersion(int32_t code, uint32_t fileVersion) {
  if (fileVersion < 0x030403) {
    if (code == CQxBitmap::PALETTE4_RGBA_4444) return CQxBitmap::PALETTE4_ABGR_4444;
    if (code == CQxBitmap::PALETTE8_RGBA_4444) return CQxBitmap::PALETTE8_ABGR_4444;
  }
  return code;
}

// Builds the value lowest byte first, so the result depends on neither the host's byte order nor
// the pointer's alignment: bytes 34 12 give 0x1234. colourBytes must not exceed 4.
uint32_t QxImageReadColour(const uint8_t* at, int colourBytes) {
  uint32_t value = 0;
  for (int i = 0; i < colourBytes; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return value;
}

void QxImageWriteColour(uint8_t* at, int colourBytes, uint32_t value) {
  for (int i = 0; i < colourBytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

namespace {

// Shifting a 32-bit value by 32 is undefined, hence the separate case. Zero bits gives a mask of
// 0, which makes absent channels vanish when packing.
uint32_t maskOf(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

}  // namespace

QxImageChannels QxImageUnpack(const QxImageFormatRow& row, uint32_t value) {
  const int r = row.bits[0], g = row.bits[1], b = row.bits[2], a = row.bits[3];
  // Brings alpha down to the low byte so the plain layout below applies: 0x80112233 becomes
  // 0x11223380, giving red 0x11 and alpha 0x80.
  if (row.properties & kQxFormatRotated) value = (value << 8) | (value >> 24);
  QxImageChannels c;
  if (row.properties & kQxFormatReversed) {
    c.r = value & maskOf(r);
    c.g = (value >> r) & maskOf(g);
    c.b = (value >> (r + g)) & maskOf(b);
    c.a = (value >> (r + g + b)) & maskOf(a);
  } else {
    c.a = value & maskOf(a);
    c.b = (value >> a) & maskOf(b);
    c.g = (value >> (b + a)) & maskOf(g);
    c.r = (value >> (g + b + a)) & maskOf(r);
  }
  // Here 255 marks an absent alpha and is not scaled to any bit width; convertChannels relies on
  // it being non-zero.
  if (a == 0) c.a = 255;
  return c;
}

uint32_t QxImagePack(const QxImageFormatRow& row, QxImageChannels c) {
  const int r = row.bits[0], g = row.bits[1], b = row.bits[2], a = row.bits[3];
  // Masking stops an oversized channel from spilling into its neighbour, and drops the 255 that
  // stands for absent alpha when the row has no alpha bits.
  const uint32_t cr = c.r & maskOf(r), cg = c.g & maskOf(g), cb = c.b & maskOf(b), ca = c.a & maskOf(a);
  uint32_t value;
  if (row.properties & kQxFormatReversed) {
    value = cr | (cg << r) | (cb << (r + g)) | (ca << (r + g + b));
  } else {
    value = (cr << (g + b + a)) | (cg << (b + a)) | (cb << a) | ca;
  }
  // Undoes the left rotation made in QxImageUnpack; the two must stay exact inverses.
  if (row.properties & kQxFormatRotated) value = (value >> 8) | (value << 24);
  return value;
}

// Takes 8-bit channels whatever the row's widths. For RGB_565, red 255, green 128 and blue 0 scale
// to 31, 32 and 0, which pack to 0xFC00.
uint32_t QxImagePack8(const QxImageFormatRow& row, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  QxImageChannels c{QxBitmapScaleChannel(8, row.bits[0], r), QxBitmapScaleChannel(8, row.bits[1], g),
                    QxBitmapScaleChannel(8, row.bits[2], b), QxBitmapScaleChannel(8, row.bits[3], a)};
  return QxImagePack(row, c);
}

uint32_t QxBitmapScaleChannel(int from, int to, uint32_t value) {
  // Narrowing truncates without rounding.
  if (to < from) return value >> (from - to);
  uint32_t w = value << (to - from);
  // Widening fills the new low bits with ones only in the upper half of the range, so full stays
  // full and zero stays zero. From 5 to 8 bits, 31 becomes 248 and then 255, while 15 stays at 120
  // and 16 jumps to 135.
  if (from != 0 && w >= (maskOf(to) >> 1)) w |= (1u << (to - from)) - 1u;
  return w;
}

namespace {

QxImageChannels convertChannels(const QxImageFormatRow& from, const QxImageFormatRow& to,
                                QxImageChannels c) {
  QxImageChannels out{QxBitmapScaleChannel(from.bits[0], to.bits[0], c.r),
                      QxBitmapScaleChannel(from.bits[1], to.bits[1], c.g),
                      QxBitmapScaleChannel(from.bits[2], to.bits[2], c.b),
                      QxBitmapScaleChannel(from.bits[3], to.bits[3], c.a)};
  // An absent alpha unpacks as 255, which scales to something non-zero: that means opaque.
  if (from.bits[3] == 0 && out.a != 0) out.a = maskOf(to.bits[3]);
  return out;
}

}  // namespace

// Unpacks, rescales each channel, then repacks. RGB_565 0xF800 has red 31, which becomes 255, and
// its missing alpha becomes 255, so RGBA_8888 receives 0xFF0000FF.
uint32_t QxImageConvertColour(const QxImageFormatRow& from, const QxImageFormatRow& to, uint32_t value) {
  return QxImagePack(to, convertChannels(from, to, QxImageUnpack(from, value)));
}

// The source is read in full before anything is written, so both pointers may name the same place.
// For palettised rows colourBytes is the size of a palette entry, so pass entries, not index
// bytes.
void QxBitmapConvertTexel(const uint8_t* source, uint8_t* target, const QxImageFormatRow& sourceRow,
                          const QxImageFormatRow& targetRow) {
  const uint32_t value = QxImageReadColour(source, sourceRow.colourBytes);
  QxImageWriteColour(target, targetRow.colourBytes, QxImageConvertColour(sourceRow, targetRow, value));
}

// ---- settings ----------------------------------------------------------------------------------

QxImageSettings QxImageSettingsState = {0, 0};

void QxImageReadSettings() {
  int32_t reduce = 0;
  // A non-zero return counts as failure and resets the setting to 0, whereas a failed threshold
  // read below keeps the limit already in force.
  if (zyrConfigGetInt("GX", "ColourReduction", &reduce) != 0) reduce = 0;
  QxImageSettingsState.reducePalettes = reduce;
  int32_t threshold = 0;
  // The configured number is an exponent: 4 gives a limit of 15. Masking with 31 keeps the shift
  // in range, so 32 wraps round to a limit of 0.
  if (zyrConfigGetInt("GX", "ColourReductionThreshold", &threshold) == 0)
    QxImageSettingsState.colourReductionLimit = (uint64_t{1} << (threshold & 31)) - 1;
}

void QxImageSetReducePalettes(int32_t on) { QxImageSettingsState.reducePalettes = on; }

// Takes the limit itself, not the exponent that the configuration holds. A later
// QxImageReadSettings can overwrite it.
void QxImageSetColourReductionLimit(uint64_t limit) { QxImageSettingsState.colourReductionLimit = limit; }

void QxImageReadReport(const char* format, ...) {
  char line[520] = "Image: ";
  va_list args;
  va_start(args, format);
  const size_t used = std::strlen(line);
  // The extra byte held back leaves room for the newline: 7 characters of prefix, up to 511 of
  // message, the newline and the terminator fill the 520 exactly. Longer messages are cut.
  std::vsnprintf(line + used, sizeof line - used - 1, format, args);
  va_end(args);
  std::strcat(line, "\n");
  zyrDebugOutputString(line);
}

// Unlike QxImageReadReport, this shows an error and can stop in the debugger. Text beyond 511
// characters is cut.
void QxImageReport(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  QxCrtErrorShow("Image: %s", text);
  // The breakpoint instruction is x86 only, and without a debugger attached the trap would
  // normally end the process, hence the check.
  if (zyrDebugIsDebuggerPresent()) asm volatile("int3");
}
