// Render materials: how a draw is coloured, textured, blended, alpha-tested and culled, with four
// texture stages, an optional shader technique and an optional sprite-sheet animation that the
// graphics module steps every tick. Materials are resources: groups create them through the class
// factory, read them (Serialise) and resolve their texture and shader hashes; code makes one
// current with QxGxSetMaterial, and the GL back end turns the current one into GL state through
// the apply-material hook (QxGxApplyMaterialGL, material_apply.cpp).
// A stored material with more texture stages than a material has is refused whole: the reader
// drops it (CQxResource::kRefused) and references to it resolve to null.
#pragma once
#include <cstdint>

#include "util/managed.h"

class CQxTexture;
class CQxGxShaderTechnique;

// Material bits (flags).
constexpr uint32_t QX_MATERIAL_UNLIT = 0x2;
constexpr uint32_t QX_MATERIAL_FLAT = 0x4;
constexpr uint32_t QX_MATERIAL_CULL_NONE = 0x8;
constexpr uint32_t QX_MATERIAL_CULL_FRONT = 0x10;
constexpr uint32_t QX_MATERIAL_HIDDEN = 0x40;
constexpr uint32_t QX_MATERIAL_CLAMP_STAGE0 = 0x100;
constexpr uint32_t QX_MATERIAL_ATLAS = 0x200;
constexpr uint32_t QX_MATERIAL_NO_FOG = 0x400;
constexpr uint32_t QX_MATERIAL_BLEND_MASK = 0x70000;    // bits 16-18
constexpr uint32_t QX_MATERIAL_COMBINE_MASK = 0x380000;  // bits 19-21
constexpr uint32_t QX_MATERIAL_SHADE_MASK = 0x1C00000;   // bits 22-24
constexpr uint32_t QX_MATERIAL_ALPHA_TEST_MASK = 0x1E000000;  // bits 25-28
constexpr uint32_t QX_MATERIAL_NO_DEPTH_WRITE = 0x20000000;
constexpr int QX_MATERIAL_STAGES = 4;

// Cull modes.
constexpr int QX_CULL_FRONT = 0;
constexpr int QX_CULL_BACK = 1;
constexpr int QX_CULL_NONE = 2;

struct QxGxMaterialAnim : QxCrtAllocated {
  uint8_t animFlags = 0;  // bit 0: paused
  float phase = 0;
  float frameCount = 0;
  float framesPerRow = 1.0f;
  float frame = 0;
  float cellWidth = 0;
  float cellHeight = 0;
  float ticksPerFrame = 1.0f;
};

// The settings every material made by the factory starts from (the module's default material).
struct QxGxMaterialSettings {
  uint32_t flags;
  int16_t extraValue;
  uint8_t alphaTestRef;
  int16_t depthOffset;
  uint8_t colEmissive[4];
  uint8_t colAmbient[4];
  uint8_t colDiffuse[4];
  uint8_t colSpecular[4];
};
QxGxMaterialSettings& QxGxDefaultMaterialSettings();
// Back to the settings before any start of the graphics module.
void QxGxResetDefaultMaterialSettings();

class CQxMaterial : public CQxResource {
 public:
  uint32_t flags = 0x50000;  // blend mode 5
  int16_t extraValue = 0;
  uint8_t alphaTestRef = 0;
  int16_t depthOffset = 0;
  uint8_t colEmissive[4] = {0, 0, 0, 255};
  uint8_t colAmbient[4] = {128, 128, 128, 255};
  uint8_t colDiffuse[4] = {128, 128, 128, 255};
  uint8_t colSpecular[4] = {0, 0, 0, 10};  // the fourth byte is the specular power
  CQxTexture* textures[4] = {};  // hold name hashes between reading and Resolve
  void* listLinks[3] = {};
  QxGxMaterialAnim* anim = nullptr;
  float uvRecords[2][2] = {};
  CQxGxShaderTechnique* shader = nullptr;

  CQxMaterial() = default;
  explicit CQxMaterial(const QxGxMaterialSettings& settings);
  CQxMaterial(const CQxMaterial& other);
  CQxMaterial& operator=(const CQxMaterial&) = delete;
  ~CQxMaterial() override;

  bool ParseAttribute(CQxTextParser*, const char*) override { return false; }
  void Serialise() override;
  void Resolve() override;
  const char* GetClassName() const override { return "CQxMaterial"; }
  void ReplaceWith(CQxManaged* other) override;

  void Copy(const CQxMaterial& other);
  void SetCullMode(int mode);
  int GetCullMode() const;
  // For each stage texture: on clears its point sampling, off sets it; the filters follow.
  void SetFiltering(bool on);
  bool IsHidden() const { return flags & QX_MATERIAL_HIDDEN; }
  bool IsStage0Clamped() const { return flags & QX_MATERIAL_CLAMP_STAGE0; }
  bool IsNormalMapped() const { return ShadeMode() == 1 || ShadeMode() == 6; }
  int BlendMode() const { return static_cast<int>((flags & QX_MATERIAL_BLEND_MASK) >> 16); }
  int ShadeMode() const { return static_cast<int>((flags & QX_MATERIAL_SHADE_MASK) >> 22); }
  int CombineMode() const { return static_cast<int>((flags & QX_MATERIAL_COMBINE_MASK) >> 19); }
  int AlphaTestMode() const { return static_cast<int>((flags & QX_MATERIAL_ALPHA_TEST_MASK) >> 25); }
  // The animation record (made when missing): from the data cache for a per-frame material,
  // else from the heap and stepped every tick.
  QxGxMaterialAnim* CreateAnim();
  // The sheet cell of a frame as the stage 0 UV offset, in shares of the stage 0 texture.
  void SetAnimFrame(float frame);
};

// Materials made current for the next draws (ignored while one is locked).
void QxGxSetMaterial(CQxMaterial* material);
// Unlocks; a material given becomes current and locked.
void QxGxLockMaterial(CQxMaterial* material);
// A copy of the default material in the per-frame data cache; null when the cache is full.
CQxMaterial* QxGxAllocMaterial();

// ---- the GL side of materials (the apply-material hook) ----
void QxGxApplyMaterialGL(CQxMaterial* material);
// The stages' bound textures are no longer known (a flush starts, a texture was uploaded).
void QxGxForgetBoundStages();
// The back end's depth-write setting, used by materials that do not turn depth writes off.
void QxGxSetMaterialDepthWrite(bool on);

uint32_t QxGxMaterialSize();
CQxManaged* QxGxMaterialCreate();  // a copy of the default material

// Whether the graphics module has started (engine/gx).
bool QxGxStarted();
