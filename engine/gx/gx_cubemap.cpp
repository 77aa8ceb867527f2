// Cube maps from text files: six face images gathered into one texture, faces stacked.
#include <cstdio>
#include <cstring>

#include "gx/gx_compression.h"
#include "qxcrt/files.h"
#include "qxcrt/zyr_api.h"
#include "resources/resmanager.h"
#include "util/factory.h"
#include "util/hash.h"
#include "util/serial.h"
#include "util/textparser.h"

namespace {

const char* const kFaceNames[CQxGxCubeMap::kFaces] = {"positiveX", "negativeX", "positiveY",
                                                       "negativeY", "positiveZ", "negativeZ"};
constexpr size_t kPathSize = 256;

bool g_registered = false;

CQxManaged* createCubeMap() { return new CQxGxCubeMap(); }

// The six faces share one format, size, pitch and data size: the stack is six copies of the first
// face's bytes, so a face holding more (further mip levels, trailing bytes) would be copied past it.
bool sameLayout(const CQxBitmap& a, const CQxBitmap& b) {
  return a.m_format == b.m_format && a.m_width == b.m_width && a.m_height == b.m_height && a.m_pitch == b.m_pitch &&
         a.m_dataSize == b.m_dataSize;
}

}  // namespace

bool CQxGxCubeMap::ParseAttribute(CQxTextParser* parser, const char* attribute) {
  if (!parser || !attribute) return false;
  int face = -1;
  for (int i = 0; i < kFaces; ++i)
    if (std::strcmp(attribute, kFaceNames[i]) == 0) face = i;
  if (face < 0) return CQxResource::ParseAttribute(parser, attribute);
  char name[kPathSize];
  parser->ReadString(name, sizeof name);
  // A bare file name is looked for beside the text file when the search paths do not have it.
  char path[kPathSize];
  if (!QxFileFindPath(name, "rb", path)) {
    char beside[kPathSize];
    QxCrtPathGetDirectory(parser->FileName(), beside);
    if (beside[0]) QxCrtPathJoin(beside, name, sizeof beside);
    else std::snprintf(beside, sizeof beside, "%s", name);
    if (!QxFileFindPath(beside, "rb", path)) std::memcpy(path, beside, sizeof path);
  }
  if (!faces[face].LoadFromFile(path))
    qxcrt::printf("Gx: cube map face %s could not be read from %s\n", kFaceNames[face], path);
  return true;
}

CQxTexture* CQxGxCubeMap::MakeTexture(const char* fileName) const {
  const CQxBitmap& first = faces[0];
  for (int i = 0; i < kFaces; ++i) {
    if (!faces[i].m_texels || !sameLayout(first, faces[i])) {
      QxCrtErrorShow("Cube map %s: face %s is missing or differs from the first face", fileName ? fileName : "",
                     kFaceNames[i]);
      return nullptr;
    }
  }
  if (static_cast<uint32_t>(first.m_height) * kFaces > 0xFFFF) {
    QxCrtErrorShow("Cube map %s: faces of %d rows do not stack into one image", fileName ? fileName : "",
                   first.m_height);
    return nullptr;
  }
  CQxBitmap stacked;
  stacked.SetFormat(first.m_format);
  stacked.SetWidth(first.m_width);
  stacked.SetHeight(static_cast<uint16_t>(first.m_height * kFaces));
  if (first.IsCompressed()) {
    // Compressed faces are stacked as six whole blocks, each with its own header.
    const uint64_t total = static_cast<uint64_t>(first.m_dataSize) * kFaces;
    uint8_t* data = total <= 0xFFFFFFFFu ? static_cast<uint8_t*>(QxCrtThreadMalloc(static_cast<size_t>(total)))
                                         : nullptr;
    if (!data) {
      QxCrtErrorShow("Cube map %s: no memory for its faces", fileName ? fileName : "");
      return nullptr;
    }
    for (int i = 0; i < kFaces; ++i)
      std::memcpy(data + static_cast<size_t>(i) * first.m_dataSize, faces[i].m_texels, faces[i].m_dataSize);
    stacked.SetData(data, nullptr);
    stacked.m_dataSize = static_cast<uint32_t>(total);
  } else {
    stacked.SetPitch(first.m_pitch);
    stacked.SetBuffers(nullptr, 0, nullptr);
    if (!stacked.m_texels || (first.IsPalettised() && !stacked.m_palette)) {
      QxCrtErrorShow("Cube map %s: no memory for its faces", fileName ? fileName : "");
      return nullptr;
    }
    const size_t faceBytes = static_cast<size_t>(first.m_pitch) * first.m_height;
    for (int i = 0; i < kFaces; ++i) std::memcpy(stacked.m_texels + i * faceBytes, faces[i].m_texels, faceBytes);
    if (first.IsPalettised() && first.m_palette)
      std::memcpy(stacked.m_palette, first.m_palette, static_cast<size_t>(CQxBitmap::GetPaletteSize(first.m_format)));
  }
  CQxTexture* texture = new CQxTexture();
  if (!texture) return nullptr;
  if (fileName) texture->SetName(fileName);
  texture->texFlags |= QX_TEXTURE_CUBE_MAP;
  texture->SetImage(stacked);
  return texture;
}

void CQxGxCubeMap::ParseEnd(CQxTextParser* parser) {
  char name[kPathSize] = {};
  if (parser) QxCrtPathGetFileName(parser->FileName(), name, false);
  CQxTexture* texture = MakeTexture(name);
  if (texture && !(QxResManager() && QxResManager()->AddRes("CQxTexture", texture))) {
    qxcrt::printf("Gx: cube map %s has no resource group to join and is dropped\n", name);
    delete texture;
  }
  // The cube map only gathers faces: what stays is the texture.
  delete this;
}

void QxGxRegisterCubeMap() {
  if (QxFactoryGetSize(QxStringHash("CQxGxCubeMap")) != 0) return;
  g_registered = QxFactoryRegister("CQxGxCubeMap", createCubeMap, static_cast<uint32_t>(sizeof(CQxGxCubeMap))) >= 0;
}

void QxGxUnregisterCubeMap() {
  if (g_registered) QxFactoryRemove(QxStringHash("CQxGxCubeMap"));
  g_registered = false;
}
