/*
 * Creates, copies, stores and selects materials. The factory builds one from a shared settings
 * record, Serialise fills it from a group file with texture and shader hashes in its pointer
 * slots, and Resolve turns those into objects. Only then does an animated heap material join the
 * graphics module's list of animated materials, unless CreateAnim entered it earlier.
 * QxGxSetMaterial copies the chosen material's values into the module's state, and a lock holds
 * that choice. Materials and animation records may also sit in the per-frame data cache, so
 * ownership is decided by address.
 */
#include "graphics/material.h"

#include <cmath>
#include <cstring>
#include <new>

#include "graphics/texture.h"
#include "gx/gx.h"
#include "qxcrt/zyr_api.h"
#include "resources/resmanager.h"
#include "util/serial.h"

namespace {

// Without "LegacyMaterialDefaults" the default material has no emissive colour and white ambient
// and diffuse colours; the graphics module's start may change these.
constexpr QxGxMaterialSettings kDefaults = {0x50000, 0, 0, 0, {0, 0, 0, 0}, {255, 255, 255, 255},
                                           {255, 255, 255, 255}, {0, 0, 0, 10}};
// constinit fills this at compile time, so a material built by another file's static initialiser
// already finds the defaults.
constinit QxGxMaterialSettings g_defaults = kDefaults;

// Versions of the group file at which the stored material changed.
constexpr uint32_t kBlendFix = 0x30409;
constexpr uint32_t kSecondDepth = 0x30406;
constexpr uint32_t kSpecular = 0x30601;
constexpr uint32_t kTextureCount = 0x30600;
constexpr uint32_t kDroppedWords = 0x30603;
constexpr uint32_t kAlphaRef = 0x30101;

// Only the slot's address is cast, so the serialiser works on the stored bits themselves, which
// are a hash until Resolve.
CQxManaged** slot(CQxTexture** texture) { return reinterpret_cast<CQxManaged**>(texture); }

// Half-open range test: an address equal to the end of the cache is outside it. Without a module
// or a cache the answer is false, and the object counts as a heap object.
bool inDataCache(const void* p) {
  if (!QxGxStatePtr || !QxGx().dataCache) return false;
  const uint8_t* at = static_cast<const uint8_t*>(p);
  return at >= QxGx().dataCache && at < QxGx().dataCache + QxGx().dataCacheSize;
}

bool animated(const CQxMaterial* m) {
  if (!QxGxStatePtr) return false;
  const CQxArray<CQxMaterial*>& list = QxGx().animatedMaterials;
  for (int32_t i = 0; i < list.Length(); ++i)
    if (list[i] == m) return true;
  return false;
}

// When the last animated material leaves, the list gives up its capacity too, unless the module
// asked for a fixed one.
void leaveAnimated(CQxMaterial* m) {
  if (!QxGxStatePtr) return;
  QxGxState& s = QxGx();
  if (!s.animatedMaterials.FindAndErase(m)) return;
  if (s.animatedMaterials.Length() == 0 && !(s.flags2 & QX_GX2_FIXED_ANIM_CAPACITY)) s.animatedMaterials.SetCapacity(0);
}

// The search first keeps a material from being listed twice, so repeated calls are harmless.
void joinAnimated(CQxMaterial* m) {
  if (QxGxStatePtr && !animated(m)) QxGx().animatedMaterials.Append(m);
}

// Animation records of per-frame materials live in the data cache and go with it.
void freeAnim(QxGxMaterialAnim*& anim) {
  if (anim && !inDataCache(anim)) delete anim;
  anim = nullptr;
}

// Marks and reports only; the caller must return at once, since the rest of the record has not
// been read.
void refuse(CQxMaterial* material, const char* reason, uint32_t value) {
  material->m_resFlags |= CQxResource::kRefused;
  QxCrtErrorShow("Material %08x refused: %s (%u)", material->m_nameHash, reason, value);
  if (zyrDebugIsDebuggerPresent()) asm volatile("int3");
}

// Decides whether the short record will do. The flags and the stage 0 texture are not compared
// because Serialise stores both in the short form as well.
bool sameAsDefault(const CQxMaterial& m) {
  const QxGxMaterialSettings& d = g_defaults;
  return m.extraValue == d.extraValue && m.depthOffset == d.depthOffset &&
         std::memcmp(m.colEmissive, d.colEmissive, 4) == 0 && std::memcmp(m.colAmbient, d.colAmbient, 4) == 0 &&
         std::memcmp(m.colDiffuse, d.colDiffuse, 4) == 0 && std::memcmp(m.colSpecular, d.colSpecular, 4) == 0 &&
         m.textures[1] == nullptr && m.anim == nullptr && m.alphaTestRef == d.alphaTestRef && m.shader == nullptr;
}

}  // namespace

QxGxMaterialSettings& QxGxDefaultMaterialSettings() { return g_defaults; }
void QxGxResetDefaultMaterialSettings() { g_defaults = kDefaults; }

CQxMaterial::CQxMaterial(const QxGxMaterialSettings& s)
    : flags(s.flags), extraValue(s.extraValue), alphaTestRef(s.alphaTestRef), depthOffset(s.depthOffset) {
  std::memcpy(colEmissive, s.colEmissive, 4);
  std::memcpy(colAmbient, s.colAmbient, 4);
  std::memcpy(colDiffuse, s.colDiffuse, 4);
  std::memcpy(colSpecular, s.colSpecular, 4);
}

// The member initialisers run before the body, so anim is null when Copy frees the old record.
CQxMaterial::CQxMaterial(const CQxMaterial& other) : CQxResource() { Copy(other); }

CQxMaterial::~CQxMaterial() {
  // The list holds plain pointers, so the material has to leave it before its record goes.
  if (anim) leaveAnimated(this);
  freeAnim(anim);
  if (QxGxStatePtr) {
    // A material that goes must not stay current.
    QxGxState& s = QxGx();
    if (s.currentMaterial == this) s.currentMaterial = nullptr;
    if (s.lockedMaterial == this) s.lockedMaterial = nullptr;
  }
}

void CQxMaterial::ReplaceWith(CQxManaged* other) {
  CQxMaterial* replacement = dynamic_cast<CQxMaterial*>(other);
  // Noted before the base call, while the replacement is still listed. A null or an object of
  // another class gives a null replacement, and then only the base class acts.
  const bool replacementAnimated = replacement && replacement != this && replacement->anim && animated(replacement);
  if (replacementAnimated) leaveAnimated(replacement);
  const bool sameClass = replacement && replacement != this;
  CQxManagedRefCount::ReplaceWith(other);
  if (sameClass && anim && replacementAnimated) joinAnimated(this);
}

void CQxMaterial::Copy(const CQxMaterial& other) {
  if (&other == this) return;
  m_nameHash = other.m_nameHash;
  // Without the atlas bit, Resolve on the copy starts at stage 0 instead of stage 1.
  flags = (other.flags & ~QX_MATERIAL_ATLAS) & ~0x1000u;
  extraValue = other.extraValue;
  std::memcpy(colEmissive, other.colEmissive, 4);
  std::memcpy(colAmbient, other.colAmbient, 4);
  std::memcpy(colDiffuse, other.colDiffuse, 4);
  std::memcpy(colSpecular, other.colSpecular, 4);
  std::memcpy(textures, other.textures, sizeof textures);
  freeAnim(anim);
  // A record of its own, since each material frees the one it points to.
  if (other.anim) anim = new QxGxMaterialAnim(*other.anim);
  std::memcpy(uvRecords, other.uvRecords, sizeof uvRecords);
  depthOffset = other.depthOffset;
  alphaTestRef = other.alphaTestRef;
  shader = other.shader;
  listLinks[0] = listLinks[1] = listLinks[2] = nullptr;
}

// Mode 2 leaves bit 0x10 as it was, and a mode outside 0 to 2 changes nothing.
void CQxMaterial::SetCullMode(int mode) {
  if (mode == 0) flags = (flags & ~0x8u) | 0x10u;
  else if (mode == 1) flags &= ~0x18u;
  else if (mode == 2) flags |= 0x8u;
}

// Bit 0x8 is tested first and wins: mode 0 followed by mode 2 leaves 0x18 set, which reads back as
// 2.
int CQxMaterial::GetCullMode() const { return (flags & 0x8) ? 2 : ((flags & 0x10) ? 0 : 1); }

void CQxMaterial::SetFiltering(bool on) {
  for (CQxTexture* texture : textures)
    if (texture) texture->SetFiltering(on);
}

QxGxMaterialAnim* CQxMaterial::CreateAnim() {
  if (anim) return anim;
  // A per-frame material takes its record from the cache as well and stays off the animated list,
  // which would otherwise outlive it. A full cache leaves anim null.
  if (inDataCache(this)) {
    void* block = QxGxDataCacheAlloc(sizeof(QxGxMaterialAnim));
    if (block) anim = ::new (block) QxGxMaterialAnim();
    return anim;
  }
  anim = new QxGxMaterialAnim();
  if (anim) joinAnimated(this);
  return anim;
}

void CQxMaterial::SetAnimFrame(float f) {
  if (!anim) return;
  anim->frame = f;
  // Zero or fewer frames per row counts as one, which avoids a division by zero and puts whole
  // frames in a single column.
  const float perRow = anim->framesPerRow > 0 ? anim->framesPerRow : 1.0f;
  // With 4 frames per row, frame 6 is column 2, row 1; cells of 32 x 32 in a 128 x 64 texture then
  // give the offset 0.5, 0.5.
  const float column = std::fmod(f, perRow);
  const float row = std::floor(f / perRow);
  // Without a stage 0 texture the offset stays in the cell's own units.
  const CQxTexture* t = textures[0];
  const float w = t && t->image.m_width ? static_cast<float>(t->image.m_width) : 1.0f;
  const float h = t && t->image.m_height ? static_cast<float>(t->image.m_height) : 1.0f;
  uvRecords[0][0] = anim->cellWidth * column / w;
  uvRecords[0][1] = anim->cellHeight * row / h;
}

// One routine both reads and writes, so the order of the calls is the file format.
void CQxMaterial::Serialise() {
  CQxResource::Serialise();
  const uint32_t version = QxSerial.fileVersion;
  const bool reading = QxSerial.reading;
  bool isDefault = reading ? false : sameAsDefault(*this);
  QxSerialBool(&isDefault, 1);
  QxSerialU32(&flags, 1);
  // Older files with blend mode 0 get mode 5; this stands before the short record's return so that
  // it covers both forms.
  if (reading && version < kBlendFix && (flags & QX_MATERIAL_BLEND_MASK) == 0) flags |= 0x50000;
  // A short record ends after the stage 0 hash; when reading, the other fields keep what the
  // constructor gave them.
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
  // A material has four stages: a record naming more breaks its format.
  if (count > QX_MATERIAL_STAGES) return refuse(this, "texture count above 4", count);
  for (uint32_t i = 0; i < count; ++i)
    if (QxSerialManagedHash(slot(&textures[i])) != 4) break;
  // Older records carry five more bytes here; they pass through locals to keep the following
  // fields aligned with the file.
  if (version < kDroppedWords) {
    uint32_t word = 0;
    uint8_t byte = 0;
    QxSerialU32(&word, 1);
    QxSerialU8(&byte, 1);
  }
  uint8_t hasAnim = anim ? 1 : 0;
  QxSerialU8(&hasAnim, 1);
  if (hasAnim) {
    // The list is not joined here but in Resolve. Phase and frame are not stored, so a new record
    // starts at 0.
    if (reading && !anim) anim = new QxGxMaterialAnim();
    if (reading && !anim) return refuse(this, "no memory for the animation", 0);
    if (anim) {
      QxSerialU8(&anim->animFlags, 1);
      QxSerialFloat(&anim->frameCount, 1);
      QxSerialFloat(&anim->framesPerRow, 1);
      QxSerialFloat(&anim->cellWidth, 1);
      QxSerialFloat(&anim->cellHeight, 1);
      QxSerialFloat(&anim->ticksPerFrame, 1);
    }
  } else if (reading && anim) {
    leaveAnimated(this);
    freeAnim(anim);
  }
  if (version >= kAlphaRef) QxSerialU8(&alphaTestRef, 1);
  if (version >= kTextureCount) QxSerialManagedHash(reinterpret_cast<CQxManaged**>(&shader));
}

void CQxMaterial::Resolve() {
  // An atlas material's stage 0 slot is left untouched.
  for (int stage = (flags & QX_MATERIAL_ATLAS) ? 1 : 0; stage < 4; ++stage)
    QxResManagerResolve(reinterpret_cast<CQxResource**>(&textures[stage]), "CQxTexture", 0);
  QxResManagerResolve(reinterpret_cast<CQxResource**>(&shader), "CQxGxShaderTechnique", 0);
  const uint32_t shade = (flags & QX_MATERIAL_SHADE_MASK) >> 22;
  // Shade modes 1 and 6 need a second texture, and without one the mode falls back to 0. The test
  // must follow the loop above, because an unresolved hash would pass for a texture.
  if ((shade == 1 || shade == 6) && !textures[1]) flags &= ~QX_MATERIAL_SHADE_MASK;
  if (anim) joinAnimated(this);
}

uint32_t QxGxMaterialSize() { return sizeof(CQxMaterial); }
CQxManaged* QxGxMaterialCreate() {
  CQxMaterial* material = new CQxMaterial(g_defaults);
  return material;
}

// ---- the current material ------------------------------------------------------------------

void QxGxSetMaterial(CQxMaterial* m) {
  if (!QxGxStatePtr) return;  // nothing draws before the graphics module starts
  QxGxState& s = QxGx();
  if (s.lockedMaterial) return;
  // Cleared first and set again if a stage's texture is not uploaded yet, so the bit describes
  // this material alone.
  s.flags2 &= ~QX_GX2_TEXTURE_PENDING;
  s.currentMaterial = m;
  // Null leaves the colours, depth offset and UVs of the previous material in the state.
  if (!m) return;
  for (const CQxTexture* t : m->textures)
    if (t && !(t->texFlags & QX_TEXTURE_UPLOADED)) s.flags2 |= QX_GX2_TEXTURE_PENDING;
  if (s.flags & QX_GX_COPY_COLOURS) {
    std::memcpy(&s.emissiveColour, m->colEmissive, 4);
    std::memcpy(&s.ambientColour, m->colAmbient, 4);
    std::memcpy(&s.diffuseColour, m->colDiffuse, 4);
  }
  if (s.flags & QX_GX_COPY_DEPTH_OFFSET)
    s.depthOffsetCurrent = static_cast<int16_t>(s.depthOffsetBase + m->depthOffset);
  if (s.flags & QX_GX_COPY_UVS) std::memcpy(s.uvRecords, m->uvRecords, sizeof s.uvRecords);
  if (m->ShadeMode() == 3)
    s.flags |= QX_GX_SHADE_MODE_3;
  else
    s.flags &= ~QX_GX_SHADE_MODE_3;
}

void QxGxLockMaterial(CQxMaterial* m) {
  if (!QxGxStatePtr) return;
  QxGxState& s = QxGx();
  // The old lock has to go first, or QxGxSetMaterial would ignore the new material; the new lock
  // is set after that call for the same reason. Null only unlocks and keeps the current material.
  s.lockedMaterial = nullptr;
  if (!m) return;
  QxGxSetMaterial(m);
  s.lockedMaterial = m;
}

CQxMaterial* QxGxAllocMaterial() {
  if (!QxGxStatePtr) return nullptr;
  QxGxState& s = QxGx();
  void* block = QxGxDataCacheAlloc(sizeof(CQxMaterial));
  if (!block) return nullptr;
  // Built in place in the cache block, which must never be passed to delete. Until a default
  // material exists, the settings record supplies the values.
  return s.defaultMaterial ? ::new (block) CQxMaterial(*s.defaultMaterial) : ::new (block) CQxMaterial(g_defaults);
}
