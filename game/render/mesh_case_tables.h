// The marching-squares case tables of the landscape mesher: for each of the 16 ways the four
// corners of a cell can be solid or empty at one layer, the terrace geometry of the cell (land:
// top and wall triangles), the shadow ribbon at the foot of its walls (skirt quads) and the
// boundary between its solid and empty parts (segments, which the elastic outline follows).
//
// Case number = 1 (corner A solid) + 2 (B) + 4 (C) + 8 (D), with A = (x, y), B = (x + 1, y),
// C = (x, y + 1), D = (x + 1, y + 1). A point of a cell is named by two selectors into the offset
// table {0, -0.5, 0.5, e0, e1, e2, e3} that the mesher fills per cell and layer (e0..e3 are the
// crossings on the edges A-B, C-D, A-C and B-D, as offsets from the edge's middle); the point sits
// at (x + 0.5 + P[xs], y + 0.5 + P[ys]). Edge numbers: 1 = A-C, 2 = B-D, 3 = A-B, 4 = C-D, 0 = up.
//
// The tables are built once, at the landscape's start-up, and only read afterwards. A second build
// is refused (it would append every entry again). The module's reset forgets them.
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr int MESH_CASE_COUNT = 16;
constexpr int MESH_LAND_ENTRIES = 198;   // 66 triangles
constexpr int MESH_SKIRT_ENTRIES = 64;   // 16 quads
constexpr int MESH_SEGMENT_ENTRIES = 32;  // 16 segments

// Offset selectors (indices into the mesher's offset table).
enum MeshOffset : int32_t {
  MESH_OFFSET_MIDDLE = 0,
  MESH_OFFSET_LOW = 1,   // -0.5: the cell's first column or row
  MESH_OFFSET_HIGH = 2,  // +0.5: its second
  MESH_OFFSET_E0 = 3,    // crossing on A-B
  MESH_OFFSET_E1 = 4,    // crossing on C-D
  MESH_OFFSET_E2 = 5,    // crossing on A-C
  MESH_OFFSET_E3 = 6,    // crossing on B-D
};

// Edge numbers, also the land table's normal selectors and the skirt's direction entries.
enum MeshEdge : int32_t {
  MESH_EDGE_UP = 0,
  MESH_EDGE_AC = 1,
  MESH_EDGE_BD = 2,
  MESH_EDGE_AB = 3,
  MESH_EDGE_CD = 4,
};

// One land vertex: three consecutive entries of a case form a triangle.
struct MeshLandEntry {
  int32_t xs;      // x offset selector
  int32_t zs;      // 0 top of the layer, 1 its bottom
  int32_t ys;      // y offset selector
  int32_t normal;  // 0 up, else the edge whose normal the vertex takes
  int32_t colour;  // 4 in every entry; nothing reads it
};
// One skirt point: four consecutive entries of a case form a quad. The point moves by the skirt
// width along the x of direction entry nx and the y of direction entry ny (0: not at all).
struct MeshSkirtEntry {
  int32_t xs;
  int32_t nx;
  int32_t ys;
  int32_t ny;
};
// One end of an outline segment: two consecutive entries of a case form a segment.
struct MeshSegmentEntry {
  int32_t xs;
  int32_t ys;
  int32_t edge;
};
static_assert(sizeof(MeshLandEntry) == 20 && sizeof(MeshSkirtEntry) == 16 && sizeof(MeshSegmentEntry) == 12);

// A case's run of entries in one table.
template <typename Entry>
struct MeshCaseList {
  const Entry* entries;
  int32_t count;
};

// Builds the three tables (once; a second call changes nothing and answers false). Logs
// "Converting Quads to tris" on the Terrain channel for each case whose land was laid out as quads.
bool BuildMeshCaseTables();
bool MeshCaseTablesBuilt();

// The entries of a case (0..15); empty before the build or for a case outside 0..15.
MeshCaseList<MeshLandEntry> GetMeshLandCase(int32_t meshCase);
MeshCaseList<MeshSkirtEntry> GetMeshSkirtCase(int32_t meshCase);
MeshCaseList<MeshSegmentEntry> GetMeshSegmentCase(int32_t meshCase);
// Entries in each whole table (0 before the build).
int32_t MeshLandTableSize();
int32_t MeshSkirtTableSize();
int32_t MeshSegmentTableSize();
