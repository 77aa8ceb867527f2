// What the graphics module lends the resource manager: its material and texture classes and the
// texture pages (atlases) that some groups carry. The graphics module links one record at load
// time (QX_RES_GRAPHICS_LINK); the manager reads it when it starts. Without a linked record (a
// program built without the graphics module) the manager registers neither class and refuses
// groups that carry texture pages.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qxcrt/startup.h"
#include "util/array.h"
#include "util/factory.h"

class CQxResource;

// A texture asks the manager for the texture whose texels it shares (by hash); the manager
// answers it (or null) and clears the texture's source-pending bit (0x100) in its flags.
using QxResTextureSourceHook = CQxResource* (*)(CQxResource* texture, uint32_t baseHash, uint32_t* texFlags);

struct QxResGraphicsLink {
  const char* materialClass;  // "CQxMaterial"
  QxFactoryCreate createMaterial;
  uint32_t (*materialSize)();
  const char* textureClass;  // "CQxTexture"
  QxFactoryCreate createTexture;
  uint32_t (*textureSize)();
  bool (*started)();  // the graphics module has started (chooses the default build style)
  // Texture pages of a group: a new empty record, its deletion, reading or writing it at the
  // stream's position (false on bad data), building the page textures and materials (a new
  // array the caller frees, or null), and registering the page names.
  void* (*pagesCreate)(uint32_t groupHash);
  void (*pagesDelete)(void* pages);
  bool (*pagesSerialise)(void* pages);
  CQxArray<CQxResource*>* (*pagesBuild)(void* pages);
  void (*pagesRegister)(void* pages);
  // The stage 0 texture of a page material (null when none).
  CQxResource* (*materialTexture)(CQxResource* material);
  // The texture module's source hook slot and its name query.
  QxResTextureSourceHook* textureSourceHook;
  int (*textureNameQuery)(CQxResource* texture, char* buffer, int size);
  QxResGraphicsLink* next;
};

qxcrt::StaticList<QxResGraphicsLink>& QxResGraphicsLinks();
class QxResGraphicsLinkRegistration {
 public:
  explicit QxResGraphicsLinkRegistration(QxResGraphicsLink& link) { QxResGraphicsLinks().Link(&link); }
};
// The linked record, or null.
const QxResGraphicsLink* QxResGraphics();
