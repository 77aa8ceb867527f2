// Compressed textures and cube maps. A compressed image's texels start with a header (sub-format,
// header version, GL internal format, level count, level 0 size, a table of level sizes) and then
// hold the levels, level 0 first. One handler per family of formats decides whether the GPU takes
// the sub-format (by its extension) and uploads the levels; a GPU without the extension gets a
// translucent 2 x 2 checker in their place, so a missing format shows instead of drawing nothing
// (Mesa offers DXT and ETC1, never PVRTC or ATITC).
// The header is outside data: a level count past its size table or level sizes past the data
// refuse the image with one log line.
// CQxGxCubeMap is a text resource that gathers six face images into one texture whose image holds
// the faces stacked (+X, -X, +Y, -Y, +Z, -Z) and which carries the cube-map bit.
// Settings: "GLMipmapOffset" (group "GX", through the texture module).
#pragma once
#include <cstdint>

#include "graphics/texture.h"
#include "image/bitmap.h"
#include "zyr/zyr_gl.h"

// The header at the start of a compressed image's data.
constexpr uint32_t QX_COMPRESSED_HEADER_SHORT = 64;  // header version 1: 10 level sizes
constexpr uint32_t QX_COMPRESSED_HEADER_LONG = 72;   // any other version: 12 level sizes
constexpr uint32_t QX_COMPRESSED_MAX_LEVELS = 12;

struct QxGxCompressedHeader {
  uint16_t subFormat;  // the image format code of the data (CQxBitmap::DXT1 ...)
  uint16_t version;    // non-zero: the texture has mip-maps whose filters follow the upload
  uint32_t internalFormat;
  uint32_t levels;
  uint32_t width, height;
  uint32_t headerBytes;
  uint32_t levelSizes[QX_COMPRESSED_MAX_LEVELS];
  uint32_t totalBytes;  // header and levels: where the next block (a cube map's next face) starts
};

// Reads and checks the header at the start of size bytes; false (with one log line naming the
// texture's hash) when it claims more levels than its table holds or more bytes than there are.
bool QxGxReadCompressedHeader(const uint8_t* data, uint32_t size, uint32_t textureHash, QxGxCompressedHeader* out);

class CQxGxCompressionHandler : public QxCrtAllocated {
 public:
  constexpr CQxGxCompressionHandler() = default;
  virtual ~CQxGxCompressionHandler() = default;
  // Whether the GPU takes the sub-format.
  virtual bool IsSupported(int32_t subFormat) const = 0;
  virtual const char* Name() const = 0;
  // Uploads one checked block to the target of the texture bound now (or the placeholder when the
  // GPU lacks the format); *mipmapped tells whether the filters should follow. False when nothing
  // could be uploaded.
  bool Upload(CQxTexture* texture, GLenum target, const QxGxCompressedHeader& header, const uint8_t* levels,
              bool* mipmapped) const;
};

class CQxGxPVRCompressionHandler final : public CQxGxCompressionHandler {
 public:
  bool IsSupported(int32_t subFormat) const override;
  const char* Name() const override { return "PVRTC"; }
};
class CQxGxATITCCompressionHandler final : public CQxGxCompressionHandler {
 public:
  bool IsSupported(int32_t subFormat) const override;
  const char* Name() const override { return "ATITC"; }
};
class CQxGxETCCompressionHandler final : public CQxGxCompressionHandler {
 public:
  bool IsSupported(int32_t subFormat) const override;
  const char* Name() const override { return "ETC"; }
};
class CQxGxDXTCompressionHandler final : public CQxGxCompressionHandler {
 public:
  bool IsSupported(int32_t subFormat) const override;
  const char* Name() const override { return "DXT"; }
  uint32_t word = 0;
};

// Made at the graphics module's start and kept for the run; the reset forgets them.
void QxGxCreateCompressionHandlers();
void QxGxCompressionReset();
// The handler of a sub-format, or null (no handler, or the handlers are not made yet).
const CQxGxCompressionHandler* QxGxFindCompressionHandler(int32_t subFormat);

// Uploads a compressed image of a texture to the bound target: each of `blocks` blocks (six for a
// cube map's faces, going to target + face) through the handler of its sub-format. False when a
// block is refused or has no handler; *mipmapped as for the handler's upload.
bool QxGxUploadCompressed(CQxTexture* texture, const CQxBitmap& image, GLenum target, int blocks, bool* mipmapped);

// ---- cube maps from text files ----

class CQxGxCubeMap : public CQxResource {
 public:
  static constexpr int kFaces = 6;
  CQxBitmap faces[kFaces];  // +X, -X, +Y, -Y, +Z, -Z

  void ParseBegin(CQxTextParser*) override {}
  void ParseEnd(CQxTextParser* parser) override;
  bool ParseAttribute(CQxTextParser* parser, const char* name) override;
  const char* GetClassName() const override { return "CQxGxCubeMap"; }
  // The texture the faces make, named after the text file; null when the faces do not agree or
  // memory runs out (reported). Exposed so that a caller can build one without a resource group.
  CQxTexture* MakeTexture(const char* fileName) const;
};

// The class joins the factory when the graphics module starts.
void QxGxRegisterCubeMap();
void QxGxUnregisterCubeMap();
