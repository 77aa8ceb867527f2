#include "graphics/material.h"

#include <cstring>

#include "resources/resmanager.h"
#include "util/serial.h"

namespace {

// Without "LegacyMaterialDefaults" the default material has no emissive colour and white ambient
// and diffuse colours; the graphics module's start may change these.
constinit QxGxMaterialSettings g_defaults = {0x50000, 0, 0, 0, {0, 0, 0, 0}, {255, 255, 255, 255},
                                             {255, 255, 255, 255}, {0, 0, 0, 10}};

// Versions of the group file at which the stored material changed.
constexpr uint32_t kBlendFix = 0x30409;
constexpr uint32_t kSecondDepth = 0x30406;
constexpr uint32_t kSpecular = 0x30601;
constexpr uint32_t kTextureCount = 0x30600;
constexpr uint32_t kDroppedWords = 0x30603;
constexpr uint32_t kAlphaRef = 0x30101;

CQxManaged** slot(CQxTexture** texture) { return reinterpret_cast<CQxManaged**>(texture); }

bool sameAsDefault(const CQxMaterial& m) {
  const QxGxMaterialSettings& d = g_defaults;
  return m.extraValue == d.extraValue && m.depthOffset == d.depthOffset &&
         std::memcmp(m.colEmissive, d.colEmissive, 4) == 0 && std::memcmp(m.colAmbient, d.colAmbient, 4) == 0 &&
         std::memcmp(m.colDiffuse, d.colDiffuse, 4) == 0 && std::memcmp(m.colSpecular, d.colSpecular, 4) == 0 &&
         m.textures[1] == nullptr && m.anim == nullptr && m.alphaTestRef == d.alphaTestRef && m.shader == nullptr;
}

}  // namespace

QxGxMaterialSettings& QxGxDefaultMaterialSettings() { return g_defaults; }

CQxMaterial::CQxMaterial(const QxGxMaterialSettings& s)
    : flags(s.flags), extraValue(s.extraValue), alphaTestRef(s.alphaTestRef), depthOffset(s.depthOffset) {
  std::memcpy(colEmissive, s.colEmissive, 4);
  std::memcpy(colAmbient, s.colAmbient, 4);
  std::memcpy(colDiffuse, s.colDiffuse, 4);
  std::memcpy(colSpecular, s.colSpecular, 4);
}

CQxMaterial::CQxMaterial(const CQxMaterial& other) : CQxResource() { Copy(other); }

CQxMaterial::~CQxMaterial() { delete anim; }

void CQxMaterial::Copy(const CQxMaterial& other) {
  if (&other == this) return;
  m_nameHash = other.m_nameHash;
  flags = (other.flags & ~QX_MATERIAL_ATLAS) & ~0x1000u;
  extraValue = other.extraValue;
  std::memcpy(colEmissive, other.colEmissive, 4);
  std::memcpy(colAmbient, other.colAmbient, 4);
  std::memcpy(colDiffuse, other.colDiffuse, 4);
  std::memcpy(colSpecular, other.colSpecular, 4);
  std::memcpy(textures, other.textures, sizeof textures);
  delete anim;
  anim = nullptr;
  if (other.anim) {
    anim = new QxGxMaterialAnim(*other.anim);
  }
  std::memcpy(uvRecords, other.uvRecords, sizeof uvRecords);
  depthOffset = other.depthOffset;
  alphaTestRef = other.alphaTestRef;
  shader = other.shader;
  listLinks[0] = listLinks[1] = listLinks[2] = nullptr;
}

void CQxMaterial::SetCullMode(int mode) {
  if (mode == 0) flags = (flags & ~0x8u) | 0x10u;
  else if (mode == 1) flags &= ~0x18u;
  else if (mode == 2) flags |= 0x8u;
}

int CQxMaterial::GetCullMode() const { return (flags & 0x8) ? 2 : ((flags & 0x10) ? 0 : 1); }

void CQxMaterial::Serialise() {
  CQxResource::Serialise();
  const uint32_t version = QxSerial.fileVersion;
  const bool reading = QxSerial.reading;
  bool isDefault = reading ? false : sameAsDefault(*this);
  QxSerialBool(&isDefault, 1);
  QxSerialU32(&flags, 1);
  if (reading && version < kBlendFix && (flags & QX_MATERIAL_BLEND_MASK) == 0) flags |= 0x50000;
  if (isDefault) {
    QxSerialManagedHash(slot(&textures[0]));
    return;
  }
  // Two 16-bit depth values from 0x30406 on; both land in depthOffset, the second last.
  QxSerialS16(&depthOffset, 1);
  if (version >= kSecondDepth) QxSerialS16(&depthOffset, 1);
  QxSerialU8(colEmissive, 4);
  QxSerialU8(colAmbient, 4);
  QxSerialU8(colDiffuse, 4);
  if (version >= kSpecular) QxSerialU8(colSpecular, 4);
  uint32_t count = 2;
  if (version >= kTextureCount) {
    count = 4;
    QxSerialU32(&count, 1);
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (i < 4) {
      if (QxSerialManagedHash(slot(&textures[i])) != 4) break;
    } else {
      // A material has four stages; further hashes are passed over.
      uint32_t ignored = 0;
      if (QxSerialU32(&ignored, 1) != 4) break;
    }
  }
  if (version < kDroppedWords) {
    uint32_t word = 0;
    uint8_t byte = 0;
    QxSerialU32(&word, 1);
    QxSerialU8(&byte, 1);
  }
  uint8_t hasAnim = anim ? 1 : 0;
  QxSerialU8(&hasAnim, 1);
  if (hasAnim) {
    if (reading && !anim) anim = new QxGxMaterialAnim();
    if (anim) {
      QxSerialU8(&anim->animFlags, 1);
      QxSerialFloat(&anim->frameCount, 1);
      QxSerialFloat(&anim->framesPerRow, 1);
      QxSerialFloat(&anim->cellWidth, 1);
      QxSerialFloat(&anim->cellHeight, 1);
      QxSerialFloat(&anim->ticksPerFrame, 1);
    }
  } else if (reading) {
    delete anim;
    anim = nullptr;
  }
  if (version >= kAlphaRef) QxSerialU8(&alphaTestRef, 1);
  if (version >= kTextureCount) QxSerialManagedHash(reinterpret_cast<CQxManaged**>(&shader));
}

void CQxMaterial::Resolve() {
  for (int stage = (flags & QX_MATERIAL_ATLAS) ? 1 : 0; stage < 4; ++stage)
    QxResManagerResolve(reinterpret_cast<CQxResource**>(&textures[stage]), "CQxTexture", 0);
  QxResManagerResolve(reinterpret_cast<CQxResource**>(&shader), "CQxGxShaderTechnique", 0);
  const uint32_t shade = (flags & QX_MATERIAL_SHADE_MASK) >> 22;
  if ((shade == 1 || shade == 6) && !textures[1]) flags &= ~QX_MATERIAL_SHADE_MASK;
}

uint32_t QxGxMaterialSize() { return sizeof(CQxMaterial); }
CQxManaged* QxGxMaterialCreate() {
  CQxMaterial* material = new CQxMaterial(g_defaults);
  return material;
}
