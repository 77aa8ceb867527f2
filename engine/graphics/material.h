// Render materials: how a draw is coloured, textured, blended, alpha-tested and culled, with four
// texture stages and an optional shader technique. Materials are resources: groups create them
// through the class factory, read them (Serialise) and resolve their texture and shader hashes.
// Here are the type, its stored record and the module defaults it starts from; drawing with a
// material comes with the rest of the graphics module.
// Depends on: the managed classes, the serialiser, the resource manager (Resolve).
#pragma once
#include <cstdint>

#include "util/managed.h"

class CQxTexture;
class CQxGxShaderTechnique;

// Material bits (flags).
constexpr uint32_t QX_MATERIAL_ATLAS = 0x200;
constexpr uint32_t QX_MATERIAL_BLEND_MASK = 0x70000;  // bits 16-18
constexpr uint32_t QX_MATERIAL_SHADE_MASK = 0x1C00000;  // bits 22-24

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

  void Copy(const CQxMaterial& other);
  void SetCullMode(int mode);
  int GetCullMode() const;
};

uint32_t QxGxMaterialSize();
CQxManaged* QxGxMaterialCreate();  // a copy of the default material

// Whether the graphics module has started (engine/gx).
bool QxGxStarted();
