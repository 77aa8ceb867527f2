// The world object drawing's one state record, shared by its resources (follower_resources.cpp)
// and its passes (object_passes.cpp).
#pragma once
#include <cstdint>

#include "render/object_render.h"

struct SpatialQueryResult;

// Layer lists loaded as tint packs: the 12 lists of the body table fit with room to spare.
constexpr int OBJECT_TINT_PACKS = 16;
constexpr int OBJECT_TOOL_SKINS = 3;

struct ObjectRenderState {
  FollowerBodySet sets[FOLLOWER_LAYER_LISTS][FOLLOWER_DRAWN_SETS];
  CQxResource* sceneModels[OBJECT_SCENE_MODELS];
  CQxResource* sceneSkin;  // the first scene model's
  CQxResource* toolModels[OBJECT_TOOL_MODELS];
  CQxResource* toolSkins[OBJECT_TOOL_SKINS];
  CQxResource* toolAnimation;
  // Composed body textures are this module's; the variants that use them only point at them.
  CQxTexture* textures[2 * FOLLOWER_BODY_SETS];  // a body's and its parts', per set
  int32_t textureCount;
  TintPack* packs[OBJECT_TINT_PACKS];  // the runtime's heap
  int32_t packCount;
  bool packsFullReported;
  CQxResource* sprites[FOLLOWER_SPRITE_CACHE];
  const int32_t* layerTable;
  int32_t layerTypes;
  const float* valueTable;
  int32_t valueRows;
  bool resourcesBuilt;

  SpatialQueryResult* keptFollowers;  // the ring of the last opaque follower pass
  SpatialQueryResult* keptAbodes;     // the ring of the last opaque building pass
  const VfxShaderBinding* buildingBinding;
  bool missingModelReported[FOLLOWER_LAYER_LISTS][FOLLOWER_DRAWN_SETS];
  int32_t missingModelReports;
};
extern ObjectRenderState gObjectRender;

// Frees what the resources own (tint packs, composed textures); the passes' reset calls it.
void FreeObjectRenderResources();
