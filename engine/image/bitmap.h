// The engine's image record: a pixel format, a size, a row pitch, a texel buffer and an optional
// palette; the table of the 54 pixel formats; conversion between formats and sizes; mip levels;
// transparency queries and colour-key fix-ups. Everything runs on the calling thread; the module
// has no locks (the neural quantiser keeps its network in module-wide state).
// Owned buffers come from and go back to the calling thread's allocator (QxCrtThreadMalloc).
// Settings: "ColourReduction" and "ColourReductionThreshold" of group "GX", read by
// QxImageReadSettings, which the graphics module's start calls.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qxcrt/qxcrt.h"
#include "zyr/zyr_types.h"

// One row of the format table. Channel bits are listed from red to alpha; the properties say how
// a colour is packed and how texels are stored.
struct QxImageFormatRow {
  uint8_t colourBytes;      // bytes of one colour: the texel's, or a palette entry's
  uint16_t paletteEntries;  // 0 for direct and compressed formats
  uint8_t texelBits;        // bits stored per texel
  uint8_t bits[4];          // R G B A
  uint8_t properties;       // kQxFormat* bits
};
constexpr uint8_t kQxFormatAlpha = 0x01;
constexpr uint8_t kQxFormatReversed = 0x02;      // red is the least significant channel
constexpr uint8_t kQxFormatRotated = 0x04;       // packed value rotated right by 8 bits
constexpr uint8_t kQxFormatAlphaInIndex = 0x08;  // texel byte: index low, alpha high
constexpr uint8_t kQxFormatCompressed = 0x10;    // an opaque block of data-size bytes

constexpr int kQxImageFormatCount = 54;
extern const QxImageFormatRow QxImageFormats[kQxImageFormatCount];
// The engine's names of the formats, indexed by code.
extern const char* const QxImageFormatNames[kQxImageFormatCount];

// The row of a code; codes outside 0 to 53 give the all-zero row of code 0.
const QxImageFormatRow& QxImageFormatRowOf(int32_t code);
bool QxImageIsCompressedFormat(int32_t code);
bool QxImageIsPalettised(int32_t code);
bool QxImageIsAlphaInIndex(int32_t code);
// Files older than 3.4.3 numbered two palettised 4444 formats differently.
int32_t QxImageFixFormatVersion(int32_t code, uint32_t fileVersion);

// Raw channel values of one colour, each in its own bit width.
struct QxImageChannels {
  uint32_t r, g, b, a;
};
// Reads and writes colourBytes little-endian bytes.
uint32_t QxImageReadColour(const uint8_t* at, int colourBytes);
void QxImageWriteColour(uint8_t* at, int colourBytes, uint32_t value);
// Unpacking an absent alpha channel gives 255; other absent channels give 0.
QxImageChannels QxImageUnpack(const QxImageFormatRow& row, uint32_t value);
uint32_t QxImagePack(const QxImageFormatRow& row, QxImageChannels channels);
// Packs a colour given in 8-bit channels, each scaled to the format's width.
uint32_t QxImagePack8(const QxImageFormatRow& row, uint32_t r, uint32_t g, uint32_t b, uint32_t a);

// A raw channel value from one bit width to another (low bits dropped when narrowing; vacated
// low bits filled in the upper half when widening).
uint32_t QxBitmapScaleChannel(int from, int to, uint32_t value);
// One packed colour from one format's colour to another's (alpha rule included).
uint32_t QxImageConvertColour(const QxImageFormatRow& from, const QxImageFormatRow& to, uint32_t value);
// One texel between two formats' colours.
void QxBitmapConvertTexel(const uint8_t* source, uint8_t* target, const QxImageFormatRow& sourceRow,
                          const QxImageFormatRow& targetRow);
// A bare buffer of width x height texels, both laid out by the pitch rule; no palettes.
void QxBitmapConvertBuffer(const void* source, void* target, int32_t sourceFormat, int32_t targetFormat,
                           int width, int height);

// Module settings: the reduce-palettes switch and the colour-reduction error limit.
struct QxImageSettings {
  int32_t reducePalettes;
  uint64_t colourReductionLimit;
};
extern QxImageSettings QxImageSettingsState;
// Reads "ColourReduction" (default 0) and "ColourReductionThreshold" (limit (1 << n) - 1, n taken
// modulo 32; limit 0 when the key is absent) from group "GX".
void QxImageReadSettings();
void QxImageSetReducePalettes(int32_t on);
void QxImageSetColourReductionLimit(uint64_t limit);

class CQxBitmap : public QxCrtAllocated {
 public:
  enum Format : int32_t {
    FORMAT_UNDEFINED = 0,
    RGB_332,
    BGR_233,
    RGB_565,
    BGR_565,
    RGBA_4444,
    ABGR_4444,
    RGBA_5551,
    ABGR_1555,
    RGB_888,
    BGR_888,
    RGBA_6666,
    ABGR_6666,
    RGBA_8888,
    ABGR_8888,
    RGBA_AAA2,
    ABGR_2AAA,
    PALETTE4_RGB_888,
    PALETTE4_RGBA_8888,
    PALETTE4_RGB_565,
    PALETTE4_RGBA_4444,
    PALETTE4_RGBA_5551,
    PALETTE4_ABGR_1555,
    PALETTE8_RGB_888,
    PALETTE8_RGBA_8888,
    PALETTE8_RGB_565,
    PALETTE8_RGBA_4444,
    PALETTE8_RGBA_5551,
    PALETTE8_ABGR_1555,
    PALETTE7_ABGR_1555,
    PALETTE6_ABGR_1555,
    PALETTE5_ABGR_1555,
    PVRTC_2,
    PVRTC_4,
    ATITC,
    COMPRESSED,
    PALETTE4_ABGR_4444,
    PALETTE8_ABGR_4444,
    A_8,
    ETC,
    ARGB_8888,
    PALETTE4_ARGB_8888,
    PALETTE8_ARGB_8888,
    DXT3,
    PALETTE4_BGR555,
    PALETTE8_BGR555,
    A5_PALETTE3_BGR_555,
    A3_PALETTE5_BGR_555,
    PALETTE4_BGR_565,
    PALETTE4_ABGR_8888,
    PALETTE8_BGR_565,
    PALETTE8_ABGR_8888,
    DXT1,
    DXT5,
  };

  static constexpr uint16_t kOwnsTexels = 0x0001;
  static constexpr uint16_t kOwnsPalette = 0x0002;
  static constexpr uint16_t kTexelsElsewhere = 0x0004;  // not part of the serialised record
  static constexpr uint16_t kReserved = 0x0800;         // kept in memory, never written
  static constexpr uint16_t kHasAlpha = 0x1000;         // an alpha channel of 2 bits or more
  static constexpr uint16_t kIndexZeroTransparent = 0x4000;
  static constexpr uint16_t kNoColourKey = 0x8000;

  uint16_t m_flags = 0;
  int32_t m_format = 0;
  uint16_t m_width = 0;
  uint16_t m_height = 0;
  uint16_t m_pitch = 0;
  uint8_t* m_texels = nullptr;
  uint8_t* m_palette = nullptr;
  uint32_t m_dataSize = 0;  // compressed formats only

  CQxBitmap() = default;
  CQxBitmap(const CQxBitmap& other);
  CQxBitmap& operator=(const CQxBitmap&) = delete;
  ~CQxBitmap();

  // ---- format table queries ----
  static int GetFormatBitDepth(int32_t format);
  static int GetColourBytes(int32_t format);
  static int GetPaletteEntries(int32_t format);
  static int GetPaletteSize(int32_t format);
  static int GetTexelBitDepth(int32_t format);
  // The pitch rule: bytes of one row, rounded up to an even number.
  static uint32_t PitchFor(int32_t format, uint32_t width);

  // ---- fields ----
  int32_t GetFormat() const { return m_format; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  int GetPitch() const { return m_pitch; }
  uint16_t GetFlags() const { return m_flags; }
  uint8_t* GetTexels() const { return m_texels; }
  uint8_t* GetPalette() const { return m_palette; }
  const QxImageFormatRow& Row() const { return QxImageFormatRowOf(m_format); }
  bool IsPalettised() const { return QxImageIsPalettised(m_format); }
  bool IsCompressed() const { return QxImageIsCompressedFormat(m_format); }
  bool IsAlphaInIndexFormat() const;

  void SetFormat(int32_t format);
  void SetWidth(uint16_t width);
  void SetHeight(uint16_t height);
  void SetPitch(uint16_t pitch) { m_pitch = pitch; }
  void ComputePitch();
  // Given buffers are used as they are (not owned); a null one is allocated and owned.
  void SetBuffers(void* texels, uint32_t dataSize, void* palette);
  // Takes both pointers; owns the texels, not the palette.
  void SetData(void* texels, void* palette);
  void FreeData();

  uint32_t GetDataSize() const;
  void GetMipSize(int level, int* width, int* height) const;
  uint32_t GetMipDataSize(int level) const;
  int GetMipLevels() const;

  // ---- copying and sharing ----
  void ShareData(const CQxBitmap& other);
  void TakeData(CQxBitmap& other);
  void CopyFrom(const CQxBitmap& other);
  void MakeOwned(int which);  // 1 texels, 2 palette, 3 both
  void CopyTexels(const void* source);
  void CopyPalette(const void* source);
  void CopyTexelRows(uint32_t sourceStride, const void* source, const void* palette);
  bool HasDirectTexels() const;

  // ---- power-of-two padding ----
  // A new buffer (the caller frees it with QxCrtThreadFree) of the padded image, or null when the
  // size stays or the format has no whole-byte texels.
  void* GetPow2Size(int* outWidth, int* outHeight, int minWidth, int minHeight, int maxWidth,
                    int maxHeight) const;
  void* GetPow2SquareSize(int* outWidth, int* outHeight) const;

  // ---- serialisation (through the open serialiser) ----
  // Reading refuses a record whose pitch, data size or format does not fit its format or the
  // stream: it reports the fault, leaves this record as it was and returns false.
  bool Serialise();
  bool SerialiseHeader();

  // ---- conversion ----
  void ConvertTo(CQxBitmap& target, bool option) const;
  void ConvertInto(CQxBitmap& target, void* texels, uint32_t dataSize, void* palette, bool option) const;
  void ConvertTexels(const uint8_t* sourceTexels, uint8_t* targetTexels, const CQxBitmap& target,
                     int rows, int columns) const;
  void ExpandPalette(const uint8_t* sourcePalette, const uint8_t* sourceTexels, uint8_t* targetTexels,
                     CQxBitmap& target) const;
  bool PalettiseExact(CQxBitmap& target) const;
  void QuantiseToPalette(CQxBitmap& target, bool paletteGiven) const;
  void ReducePalette(CQxBitmap& target, bool option) const;
  static int FindPaletteEntry(uint32_t colour, const uint8_t* palette, const CQxBitmap& paletteRecord,
                              int count);
  int NearestPaletteEntry(const uint8_t* sourceTexel, const uint8_t* palette,
                          const CQxBitmap& paletteRecord) const;
  void Resize(CQxBitmap& target) const;
  bool MakeMipLevel(CQxBitmap& target, int level, void* buffer, uint32_t bufferSize,
                    bool skipTransparent) const;
  // The neural quantiser builds the target's palette from this image's colours.
  void QuantiseNeural(CQxBitmap& target) const;

  // ---- transparency ----
  bool UsesColourKey() const;
  bool HasAlphaBelow(int threshold) const;
  bool HasColourKeyTexels() const;
  int ApplyColourKey(int fromR, int fromG, int fromB, int fromA, int toR, int toG, int toB, int toA);
  int BleedTransparent(int threshold, int radius);
  // A loader of keyed palette pictures would call it; nothing does, as no picture of the game is
  // keyed by its first palette entry.
  int MakeIndexZeroTransparent(int alphaThreshold, int keyR, int keyG, int keyB);

  // ---- image files (read_*.cpp, write_*.cpp) ----
  // Decodes the open file from its start by its first bytes (BMP, TGA, GIF, PNG, JPEG, PVR and
  // ATI containers, "IRP4", "IRAW"). Given buffers (texels with their size in bytes, a palette
  // with its size) are used and stay the caller's; a buffer too small for the image refuses it.
  // False when the file is of no known kind or is refused (the reason is reported): the record
  // is then as it was.
  bool ReadFile(zyrFile file, void* texels, uint32_t bufferSize, void* palette, uint32_t paletteSize);
  bool ReadHandle(zyrFile file);
  // The same over an image file already in memory (an image embedded in another file).
  bool ReadMemory(const void* data, uint32_t size);
  bool LoadFromFile(const char* path);
  // colourKey false: a grey or RGB PNG's transparent colour is read as an ordinary colour, and the
  // image keeps the format of its colour type, for readers that take the texels' bytes as data
  // (maps and masks) rather than as a picture.
  bool LoadFromFile(const char* path, bool colourKey);
  // Empties the record and makes it the owner of a compressed-image container block.
  void WrapCompressed(void* block);
  // Each writer converts a copy to its one format when needed. True when the whole file was
  // written; a failure is reported.
  bool SaveTga(const char* path) const;  // 32-bit uncompressed, from ARGB_8888
  bool SaveBmp(const char* path) const;  // 24-bit uncompressed, from RGB_888
  bool SavePng(const char* path) const;  // 8-bit RGBA, from ABGR_8888
  bool SaveJpg(const char* path, int quality) const;  // from BGR_888; quality capped at 100

  // The palette index of the texel at (x, y) (4-bit: even column low nibble); -1 outside.
  int IndexAt(int x, int y) const;
  // Enough bytes for width texels per row: the invariant every texel walk relies on.
  bool RowsFit() const;
};

// The mip levels of one image made one after another, each as MakeMipLevel makes it: after the
// first two, a level's block sums are added up from the level before's, four blocks to one, so the
// source's texels are read twice rather than once a level (for a 1,024 x 1,024 sheet, ten times),
// and the sums kept are those of level 2 at most (a sixteenth of the texels). For sides that are
// powers of two, asked in rising order; any other level, or a chain without room for its sums, is
// made by MakeMipLevel from the texels. The source must not change while the chain lives.
class CQxMipChain {
 public:
  CQxMipChain(const CQxBitmap& source, bool skipTransparent);
  ~CQxMipChain();
  CQxMipChain(const CQxMipChain&) = delete;
  CQxMipChain& operator=(const CQxMipChain&) = delete;
  bool Make(CQxBitmap& target, int level, void* buffer, uint32_t bufferSize);

 private:
  const CQxBitmap& m_source;
  bool m_skipTransparent;
  int m_level = 0;  // the level the sums are of, 0 before the first
  int m_width = 0, m_height = 0;  // its blocks along each side
  void* m_sums = nullptr;         // a block's sums each, from QxCrtThreadMalloc
};

// ---- colour quantisers and resampling ----

class CQxColourOctree : public QxCrtAllocated {
 public:
  struct Node;
  CQxColourOctree(unsigned maxColours, unsigned depth);
  virtual ~CQxColourOctree();
  CQxColourOctree(const CQxColourOctree&) = delete;
  CQxColourOctree& operator=(const CQxColourOctree&) = delete;

  void AddColour(uint8_t c1, uint8_t c2, uint8_t c3);
  void SetMaxColours(unsigned n);
  unsigned GetLeafCount() const { return m_leafCount; }
  // 4 bytes a leaf: (sum1, sum3, sum2) / count and 255; numbers the leaves.
  void GetPalette(uint8_t* buffer);
  int GetIndex(uint8_t c1, uint8_t c2, uint8_t c3) const;
  void QuantiseColour(uint8_t* c1, uint8_t* c2, uint8_t* c3) const;

 private:
  static constexpr int kMaxDepth = 8;
  bool ReduceOnce();
  Node* m_root = nullptr;
  Node* m_reducible[kMaxDepth + 1] = {};
  unsigned m_leafCount = 0;
  unsigned m_maxColours;
  unsigned m_depth;
  bool m_failed = false;  // a node could not be allocated; colours are then dropped
};

// The neural quantiser over 32-bit texels read as (colour 1, colour 2, colour 3, alpha) bytes.
void QxNeuQuantInit(const uint8_t* picture, uint32_t length, int neurons, double gamma);
void QxNeuQuantLearn(int samplingFactor);
// 4 bytes a neuron: colour 3, colour 2, colour 1, alpha.
void QxNeuQuantWritePalette(uint8_t* buffer);
// The step through the picture, in bytes, for a picture of this length.
uint32_t QxNeuQuantStep(uint32_t length);

struct QxImage32 {
  int width;
  int height;
  uint8_t* texels;  // rows packed, 4 bytes a texel
};
// Allocates the result's texels (QxCrtThreadMalloc); false when that fails.
bool QxImageBoxReduce(const QxImage32& source, QxImage32& result, int factorX, int factorY);
void QxImageResampleBilinear(const QxImage32& source, QxImage32& target);

// ---- image files ----
// A compressed-image container (72-byte header, then the levels, level 0 first) for the graphics
// module; from the general allocator, owned by the caller. Null when the level count is above 12
// or the block cannot be allocated.
void* QxCompressedImageCreate(int32_t kind, uint32_t glFormat, uint32_t width, uint32_t height, uint32_t levels,
                              const void* const* levelData, const uint32_t* levelSizes);
// The image module's start: starts the utility module.
void QxImageInit();
