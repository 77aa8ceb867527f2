// The landscape on the screen and what paints it: the live chunks sent to the graphics module in
// five passes, the per-layer land colours and road colours read from the level's colour image,
// the players' start cells read from the level's own start files or else from its terrain image
// (which also names the stream folder), the chunks written out as a
// Wavefront OBJ file for inspection, and the influence areas of the local player's abodes and of
// the map's influence sources kept painted into the influence layer.
//
// Passes of DrawLandscape (the world drawing chooses materials, textures and their order):
//   0 land     back faces culled, depth as it was; positions, tangent = shading A, bitangent =
//              shading B (only when the hardware level's TerrainShader is above 1), normals,
//              colours
//   1 sea      no culling, depth off during the pass; positions, UV 0 = sea UVs; normals and
//              colours cleared
//   2 skirt    no culling, depth off during the pass; positions, UV 0 = skirt UVs; normals and
//              colours cleared
//   3 contour  no culling, depth off during the pass; positions; normals, colours, UV 0 cleared
//   4 outline  no culling, depth as it was; positions; tangent, bitangent, normals, colours cleared
// A chunk whose list for the pass is empty touches no state. A list goes out in draws of at most
// 65,535 vertices (a multiple of 3, so no triangle is split) over the identity index table; while
// a texture of the material is still uploading (QX_GX2_TEXTURE_PENDING) nothing is drawn. With no
// graphics module (headless) nothing is drawn; the colours and the influence effects still run.
//
// The colour image holds four columns per colour scheme c (columns 4c .. 4c + 3), rows counted
// from the top: rows 0..63 the base, fourth, beautified and blighted colour of layer 63 - row;
// rows 64..69 entries of three further tables (columns 4c, 4c + 2, 4c + 3); row 70 one further
// colour each; rows 71..73 the three road colours (column 4c). The base, beautified and blighted
// colours go to the world's land colours, the fourth to its height-level colour table. An image lower than 74 rows or
// narrower than 4c + 4 columns is refused with a log line and the colours stay as they were; an
// image that cannot be read leaves them too, and is not tried again until the scheme changes.
//
// Files: "sprites/colours_DNA.png" (the level start names it), "%s/terrain.png" of the level's
// map, the players' start files beside the streamed terrain, and the development export
// "wavefrontExport/landscape_%4.4d_%4.4d.obj" with its ".mtl".
//
// Tunables: LandscapeColumnOverride, InfluenceMapFromHouses, InfluenceRadiusMultiplier,
// INFLUENCE_CLICKABLE_SCALE. Logs on channels 5, 14 and 39. Application thread only.
#pragma once
#include <cstdint>

constexpr int32_t LANDSCAPE_PASS_OPAQUE = 0;       // the land
constexpr int32_t LANDSCAPE_PASS_SEA = 1;
constexpr int32_t LANDSCAPE_PASS_SECOND_LAYER = 2;  // the skirt
constexpr int32_t LANDSCAPE_PASS_TEMPLE = 3;        // the contour surface
constexpr int32_t LANDSCAPE_PASS_FINAL = 4;         // the elastic outline

constexpr int32_t LANDSCAPE_BATCH_VERTICES = 0xFFFF;
constexpr int32_t LAND_COLOUR_IMAGE_ROWS = 74;
constexpr int32_t LAND_COLOUR_PATH_MAX = 127;  // characters of the colour image's path
constexpr int32_t LAND_FURTHER_TABLES = 3;
constexpr int32_t LAND_FURTHER_ENTRIES = 7;  // six table entries and the single colour
constexpr int32_t LAND_ROAD_COLOURS = 3;
constexpr float INFLUENCE_EFFECT_PERIOD = 4.0f;  // seconds between the level unlock claims
constexpr uint32_t INFLUENCE_SOURCE_KEY_HIGH = 0x1AAAAAAu;  // high word of a map source's area key

// ---- drawing ----
void DrawLandscape(int32_t pass);
// The OBJ export of every chunk's land (development command). Nothing when a file cannot be made.
// A development console command would call it; nothing does, as this build's console has none.
void ExportLandscapeObj();

// ---- colours ----
// Remembers the colour image's path and loads the colours when the scheme changed. A path longer
// than LAND_COLOUR_PATH_MAX is refused (logged) and the old one kept.
void SetLandColourImage(const char* path);
// Once a frame: reloads the colours when the colour scheme changes (the LandscapeColumnOverride
// tunable above -1, else the current map's scheme).
void UpdateRoadColour();
// The further colour tables of the current scheme: table 0..2, entries 0..5 and the single colour
// at 6.
uint32_t GetLandFurtherColour(int32_t table, int32_t entry);
// The road colours 0..2 of the current scheme (packed as the land colours); 0 out of range.
uint32_t GetRoadColour(int32_t index);
// The scheme loaded last; LAND_COLOUR_SCHEME_NONE before the first.
constexpr int32_t LAND_COLOUR_SCHEME_NONE = -0x7FFFFFFF;
int32_t GetLandColourScheme();

// ---- the level's terrain image ----
// Sets the stream folder from the path (its part before the first '/') and reads the players'
// start files there; without them, every pixel of the image with byte 2 at 128 or more marks a
// start cell of player 1 and with byte 0 at 128 or more one of player 2 (at most 256 each).
void PrintImage(const char* path);

// ---- influence ----
// Once a frame, after UpdateRoadColour: the abodes' areas, the level unlock claims every 4 s and
// the map's influence sources growing toward their radius, dirtying the chunks under each change.
void UpdateInfluenceEffects();
// The level loader's mark that the map's sources were (re)loaded: they start again from nothing.
void SetInfluenceEffectsRefresh(int32_t flag);
// A map source's current radius (index into the map's source table); 0 outside it.
float GetInfluenceSourceRadius(int32_t index);
