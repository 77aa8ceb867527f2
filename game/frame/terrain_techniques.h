// The techniques the terrain pass looks up once (ResolveShaderTechniques) and the ones chosen each
// frame (app/game_loop_services.cpp): the opaque terrain technique by hardware level (or the grid),
// the sea technique, and the quad batch's techniques.
//
// Application thread only.
#pragma once
#include <cstdint>

struct ShaderTechniqueRef;

constexpr int TERRAIN_TECHNIQUE_LEVELS = 5;  // 0 the fallback, 1 to 4 by level
struct TerrainTechniqueSet {
  ShaderTechniqueRef* terrain[TERRAIN_TECHNIQUE_LEVELS];
  ShaderTechniqueRef* grid;
  ShaderTechniqueRef* sea[2];
  ShaderTechniqueRef* baseSea;
  ShaderTechniqueRef* quadStep;   // maps the quad batch's ramp a..b to 0..1
  ShaderTechniqueRef* quadPlain;  // what world-space lines and billboards install for their quads
  // The terrain and object techniques that get the game time and the influence override each
  // frame, and the one that gets the time alone.
  ShaderTechniqueRef* timed[4];
  ShaderTechniqueRef* timedTimeOnly;
  // The terrain passes' own (render/terrain_passes.h), the clouds', and the ones the lighting
  // setters fall back to (frame/day_night.h).
  ShaderTechniqueRef* background;
  ShaderTechniqueRef* templeEffect;
  ShaderTechniqueRef* boundary;
  ShaderTechniqueRef* finalLayer;
  ShaderTechniqueRef* cloud;
  ShaderTechniqueRef* land;
  ShaderTechniqueRef* abode;
  int32_t terrainOverride;  // -1: the hardware controls choose
  int32_t seaOverride;
  ShaderTechniqueRef* currentTerrain;
  ShaderTechniqueRef* currentSea;
  ShaderTechniqueRef* currentBaseSea;
  ShaderTechniqueRef* quadColour;  // the quad batch's for quads without a picture and a ramp
};
extern TerrainTechniqueSet gTerrainTechniques;
// Makes the technique current unless it already is; false when there is none.
bool MakeTechniqueCurrent(const ShaderTechniqueRef* ref);
// Makes the quad batch's technique current with the batch's coverage ramp a..b; pictured is false
// for a batch drawn with the white texel (quads without a picture of their own).
void SelectQuadTechnique(float a, float b, bool pictured);
