// The landscape drawn in five passes of DrawLandscape, each under its own shader technique: the
// opaque pass with the background box behind the world (and the far clouds inside it), then the
// alpha passes: the second terrain layer, the additive sea, the settlement temples' rings, the
// boundary overlay of the temple effect and the final blended layer. Also the look-up of the
// game's shader techniques by enum id at boot (ResolveShaderTechniques), the influence override
// that lifts the land's influence tint during the level's intro flight, and the detail and mask
// textures that models of the terrain look share.
//
// The box and the far clouds lie behind everything. When the world's opaque draws leave their
// depth (the graphics back end paints them on the depth buffer), they are drawn after the world's
// opaque objects, on the far plane with the depth test on (DrawTerrainBackdrop), so that the
// rasteriser shades them only where nothing covers them; the pixels are those of drawing them
// first. The land's pass then sets up its own streams and model view instead of relying on the
// box's drawing before it.
//
// A technique the resource tables do not have skips the pass it is for; so does a missing
// background model. The alpha passes need the additive sea technique (a hardware level without a
// sea draws none of them). With drawing off (headless) the passes still keep their state: the
// influence override, the day colour of the background box and the far clouds' movement; the
// model and landscape draws are left to their owners, which draw nothing without a graphics
// module.
//
// Shader technique enum ids (rows of "GeneratedDataFiles/Shaders.csv"): the enum ids below name
// the techniques; the data says which resource each is.
//
// State: the influence override, whether the background box was looked up, its three models and
// whether the day colour table was filled; one record with a reset hook. Application thread only,
// inside the frame's drawing.
#pragma once
#include <cstdint>

struct AutoRegVec3;
class CQxModel;
class CQxResource;

enum ShaderTechniqueEnum : int32_t {
  SHADER_TERRAIN = 0,  // the fallback terrain; 1 to 4 the terrain of hardware levels 1 to 4
  SHADER_TERRAIN_LEVEL1 = 1,
  SHADER_TERRAIN_LEVEL2 = 2,
  SHADER_TERRAIN_LEVEL3 = 3,
  SHADER_TERRAIN_LEVEL4 = 4,
  SHADER_TERRAIN_GRID = 5,
  SHADER_SEA_SIMPLE = 6,  // the additive sea of sea level 1
  SHADER_SEA_FULL = 7,    // of sea level 2
  SHADER_TERRAIN_SECOND_LAYER = 8,
  SHADER_MODEL_DEFAULT = 9,  // every model's technique until it is given another
  SHADER_LAND = 10,          // objects standing on the land (trees, rocks)
  SHADER_ABODE = 11,
  SHADER_BACKGROUND = 12,
  SHADER_TEMPLE_EFFECT = 13,
  SHADER_BOUNDARY = 14,
  SHADER_TERRAIN_FINAL_LAYER = 15,
  SHADER_CLOUD = 16,
  SHADER_QUAD_STEP = 17,
  SHADER_QUAD_PLAIN = 18,
  SHADER_BUILDING = 19,
  SHADER_EFFECT = 20,  // effects that take the game time only
  SHADER_QUAD_COLOUR = 32,
};

// The background box's models, in the order they are drawn.
constexpr int BACKGROUND_BOX_MODELS = 3;
constexpr int32_t BACKGROUND_BOX_BACK = 1259;  // drawn without the depth test, before the clouds
constexpr int32_t BACKGROUND_BOX_MIDDLE = 1260;
constexpr int32_t BACKGROUND_BOX_FRONT = 1257;
constexpr int DAY_COLOURS = 8;
constexpr int32_t TEMPLE_KIND_SETTLEMENT = 5;
constexpr float SETTLEMENT_RADIUS_DEFAULT = 10.0f;  // while the settlements' tunable is not registered
constexpr float BACKGROUND_BOX_LIFT = 6.0f;  // above BackgroundBoxOffset.z

// Tunables.
extern float IntroSplineFadeOffset;
extern float IntroSplineCollapseSpeed;
extern AutoRegVec3 BackgroundBoxScale;
extern AutoRegVec3 BackgroundBoxOffset;
extern float BackgroundBoxRotate;  // degrees
extern float SETTLEMENT_VFX_ON;
extern float SETTLEMENT_VFX_PROGRESS;
extern float SETTLEMENT_SIZE_FAC;

// Boot step 2: every technique of the game by its enum id (gTerrainTechniques).
void ResolveShaderTechniques();
void SetInfluenceOverride(float value);
float GetInfluenceOverride();
void DrawTerrainOpaque(float seconds);
// The background box and the far clouds of this frame's opaque pass when that pass left them to be
// drawn behind the world (the world's opaque draws leave their depth): called once the world's
// opaque objects are drawn, before the alpha passes. Nothing otherwise.
void DrawTerrainBackdrop();
void DrawTerrainAlpha();
// The blight detail on stages 1 and 2 and the mask of a tree, a rock or anything else on stage 3
// of every material of the model; nothing for a null model.
void SetModelMaskTextures(CQxModel* model, int32_t isTree, int32_t isRock);
// The background box's colour at a day fraction: the day colour table's two entries around
// fraction x 8, blended (red, green, blue).
void DayColourAt(float fraction, float* out);

// ---- state a test reads ----
struct TerrainPassView {
  float influenceOverride;
  bool boxLookedUp;
  CQxResource* box[BACKGROUND_BOX_MODELS];  // back, middle, front
};
TerrainPassView GetTerrainPassView();
