/*
 * Turns the text descriptions of the 16 marching-squares cases into the land, skirt and segment
 * entries that the mesher reads. BuildMeshCaseTables cuts each string at its blanks, makes an
 * entry of each token and then appends the quads to the case's land list as triangles. The results
 * sit in gTables, whose built flag guards both sides: it refuses a second build and keeps the case
 * getters empty until the first one is complete. The reset clears entries, counts and flag
 * together, after which the tables have to be built again.
 */
#include "render/mesh_case_tables.h"

#include <cstring>
#include <initializer_list>

#include "frame/game_log.h"
#include "frame/game_reset.h"

namespace {

// The geometry of each case as it is designed: point names with t (top) or b (bottom) and the
// normal selector for the land; point names with "+edge" for the skirt points that move; point
// names with their edge number for the segments. Land walls and most tops are laid out as quads and
// turned into triangle pairs once the direct triangles of the case are in.
struct CaseSource {
  const char* triangles;
  // Four tokens to a quad, named in order round its outline; the triangle split relies on that
  // order.
  const char* quads;
  const char* skirt;
  const char* segments;
};
// The row index is the case number. Row 1 has only A solid: one top triangle A, AB, AC, a wall
// quad between the crossings on A-C and A-B, a skirt along the wall's foot and one segment. In
// rows 6 and 9 the solid corners lie on a diagonal, and the last quad joins their two top
// triangles across the middle of the cell.
constexpr CaseSource kCases[MESH_CASE_COUNT] = {
    {"", "", "", ""},
    {"At0 ABt0 ACt0", "ACt1 ABt3 ABb3 ACb1", "AC AC+1 AB+3 AB", "AC1 AB3"},
    {"Bt0 BDt0 ABt0", "ABt3 BDt2 BDb2 ABb3", "AB AB+3 BD+2 BD", "AB3 BD2"},
    {"", "ACb1 ACt1 BDt2 BDb2  At0 Bt0 BDt0 ACt0", "AC AC+1 BD+2 BD", "AC1 BD2"},
    {"Ct0 ACt0 CDt0", "CDt4 ACt1 ACb1 CDb4", "CD CD+4 AC+1 AC", "CD4 AC1"},
    {"", "CDt4 ABt3 ABb3 CDb4  At0 ABt0 CDt0 Ct0", "CD CD+4 AB+3 AB", "CD4 AB3"},
    {"Bt0 BDt0 ABt0  Ct0 ACt0 CDt0", "ACt1 ACb1 ABb3 ABt3  BDt2 BDb2 CDb4 CDt4  ACt0 ABt0 BDt0 CDt0",
     "AC AC+1 AB+3 AB  BD BD+2 CD+4 CD", "AC1 AB3  BD2 CD4"},
    {"At0 CDt0 Ct0", "BDt2 BDb2 CDb4 CDt4  At0 Bt0 BDt0 CDt0", "BD BD+2 CD+4 CD", "BD2 CD4"},
    {"Dt0 CDt0 BDt0", "BDt2 CDt4 CDb4 BDb2", "BD BD+2 CD+4 CD", "BD2 CD4"},
    {"Dt0 CDt0 BDt0  At0 ABt0 ACt0", "ABt3 ABb3 BDb2 BDt2  CDt4 CDb4 ACb1 ACt1  ACt0 ABt0 BDt0 CDt0",
     "AB AB+3 BD+2 BD  CD CD+4 AC+1 AC", "AB3 BD2  CD4 AC1"},
    {"", "CDt4 CDb4 ABb3 ABt3  ABt0 Bt0 Dt0 CDt0", "CD CD+4 AB+3 AB", "CD4 AB3"},
    {"At0 Bt0 Dt0", "CDt4 CDb4 ACb1 ACt1  At0 Dt0 CDt0 ACt0", "CD CD+4 AC+1 AC", "CD4 AC1"},
    {"", "ACt1 ACb1 BDb2 BDt2  ACt0 BDt0 Dt0 Ct0", "AC AC+1 BD+2 BD", "AC1 BD2"},
    {"At0 Dt0 Ct0", "ABt3 ABb3 BDb2 BDt2  At0 ABt0 BDt0 Dt0", "AB AB+3 BD+2 BD", "AB3 BD2"},
    {"Dt0 Ct0 ACt0", "ACt1 ACb1 ABb3 ABt3  ABt0 Bt0 Dt0 ACt0", "AC AC+1 AB+3 AB", "AC1 AB3"},
    {"", "At0 Bt0 Dt0 Ct0", "", ""},
};

// The eight named points of a cell with their offset selectors.
struct NamedPoint {
  const char* name;
  int32_t xs;
  int32_t ys;
};
// readPoint takes the first name that matches, so the two-letter names must stand before the
// one-letter ones: with A first, ABt3 would be read as point A followed by a stray B.
constexpr NamedPoint kPoints[] = {
    {"AB", MESH_OFFSET_E0, MESH_OFFSET_LOW}, {"CD", MESH_OFFSET_E1, MESH_OFFSET_HIGH},
    {"AC", MESH_OFFSET_LOW, MESH_OFFSET_E2}, {"BD", MESH_OFFSET_HIGH, MESH_OFFSET_E3},
    {"A", MESH_OFFSET_LOW, MESH_OFFSET_LOW}, {"B", MESH_OFFSET_HIGH, MESH_OFFSET_LOW},
    {"C", MESH_OFFSET_LOW, MESH_OFFSET_HIGH}, {"D", MESH_OFFSET_HIGH, MESH_OFFSET_HIGH},
};

// Room for each growing list of a case (the largest case uses 24 land entries).
constexpr int kCaseRoom = 32;
// Cases 6 and 9 need the most, three quads or 12 entries.
constexpr int kQuadRoom = 16;

struct MeshCaseTables {
  bool built;
  MeshLandEntry land[MESH_CASE_COUNT][kCaseRoom];
  int32_t landCount[MESH_CASE_COUNT];
  // Working room for the build only: once a case's quads are in its land list, their count goes
  // back to 0.
  MeshLandEntry quads[MESH_CASE_COUNT][kQuadRoom];
  int32_t quadCount[MESH_CASE_COUNT];
  MeshSkirtEntry skirt[MESH_CASE_COUNT][kCaseRoom];
  int32_t skirtCount[MESH_CASE_COUNT];
  MeshSegmentEntry segments[MESH_CASE_COUNT][kCaseRoom];
  int32_t segmentCount[MESH_CASE_COUNT];
};
MeshCaseTables gTables;

void resetTables() { std::memset(&gTables, 0, sizeof gTables); }

// Reads a point name at text; the point and the characters it took, or 0 characters.
int readPoint(const char* text, NamedPoint* point) {
  for (const NamedPoint& p : kPoints) {
    const size_t n = std::strlen(p.name);
    if (std::strncmp(text, p.name, n) == 0) {
      *point = p;
      return static_cast<int>(n);
    }
  }
  return 0;
}

// Calls take(token) for each blank-separated token of the text.
template <typename Take>
void forTokens(const char* text, Take take) {
  char token[16];
  while (*text) {
    while (*text == ' ') ++text;
    // A token is cut at 15 characters to leave room for the closing zero. A length of 0 here means
    // that only blanks were left.
    size_t n = 0;
    while (text[n] && text[n] != ' ' && n + 1 < sizeof token) ++n;
    if (n == 0) break;
    std::memcpy(token, text, n);
    token[n] = 0;
    take(token);
    text += n;
  }
}

// ABt3 uses two characters for the point, then t gives zs 0 and the digit gives normal 3; ACb1
// gives zs 1 and normal 1. A land token needs both the letter and the digit.
MeshLandEntry landEntry(const char* token) {
  NamedPoint p{};
  const int n = readPoint(token, &p);
  return MeshLandEntry{p.xs, token[n] == 'b' ? 1 : 0, p.ys, token[n + 1] - '0', 4};
}

// AC+1 puts direction 1 in both nx and ny, so the point moves outward from the wall; a bare AC
// gives 0 in both and stays at the wall's foot.
MeshSkirtEntry skirtEntry(const char* token) {
  NamedPoint p{};
  const int n = readPoint(token, &p);
  const int32_t direction = token[n] == '+' ? token[n + 1] - '0' : 0;
  return MeshSkirtEntry{p.xs, direction, p.ys, direction};
}

// The digit follows the name directly, with no layer letter: CD4 is the crossing on C-D with edge
// 4.
MeshSegmentEntry segmentEntry(const char* token) {
  NamedPoint p{};
  const int n = readPoint(token, &p);
  return MeshSegmentEntry{p.xs, p.ys, token[n] - '0'};
}

template <typename Entry>
MeshCaseList<Entry> caseList(const Entry (&lists)[MESH_CASE_COUNT][kCaseRoom], const int32_t* counts,
                             int32_t meshCase) {
  if (!gTables.built || meshCase < 0 || meshCase >= MESH_CASE_COUNT) return {nullptr, 0};
  return {lists[meshCase], counts[meshCase]};
}

// Needs no check of the built flag, as the counts are zero before a build and after a reset.
int32_t total(const int32_t* counts) {
  int32_t sum = 0;
  for (int i = 0; i < MESH_CASE_COUNT; ++i) sum += counts[i];
  return sum;
}

}  // namespace

GAME_RESET_HOOK(MeshCaseTables, resetTables);

bool BuildMeshCaseTables() {
  if (gTables.built) return false;
  MeshCaseTables& t = gTables;
  for (int c = 0; c < MESH_CASE_COUNT; ++c) {
    forTokens(kCases[c].triangles, [&](const char* token) { t.land[c][t.landCount[c]++] = landEntry(token); });
    forTokens(kCases[c].quads, [&](const char* token) { t.quads[c][t.quadCount[c]++] = landEntry(token); });
    forTokens(kCases[c].skirt, [&](const char* token) { t.skirt[c][t.skirtCount[c]++] = skirtEntry(token); });
    forTokens(kCases[c].segments,
              [&](const char* token) { t.segments[c][t.segmentCount[c]++] = segmentEntry(token); });
  }
  for (int c = 0; c < MESH_CASE_COUNT; ++c) {
    if (t.quadCount[c] == 0) continue;
    LogPrint(LOG_TERRAIN, "Converting Quads to tris");
    // Triangles 0-1-2 and 0-2-3 share the diagonal 0-2 and keep the quad's winding. In case 6 the
    // 12 quad entries become 18 and follow 6 direct ones, 24 in all, which fits kCaseRoom.
    for (int q = 0; q + 3 < t.quadCount[c]; q += 4) {
      const MeshLandEntry* quad = &t.quads[c][q];
      for (int k : {0, 1, 2, 0, 2, 3}) t.land[c][t.landCount[c]++] = quad[k];
    }
    t.quadCount[c] = 0;
  }
  t.built = true;
  return true;
}

bool MeshCaseTablesBuilt() { return gTables.built; }

MeshCaseList<MeshLandEntry> GetMeshLandCase(int32_t meshCase) {
  return caseList(gTables.land, gTables.landCount, meshCase);
}
MeshCaseList<MeshSkirtEntry> GetMeshSkirtCase(int32_t meshCase) {
  return caseList(gTables.skirt, gTables.skirtCount, meshCase);
}
MeshCaseList<MeshSegmentEntry> GetMeshSegmentCase(int32_t meshCase) {
  return caseList(gTables.segments, gTables.segmentCount, meshCase);
}

int32_t MeshLandTableSize() { return total(gTables.landCount); }
int32_t MeshSkirtTableSize() { return total(gTables.skirtCount); }
int32_t MeshSegmentTableSize() { return total(gTables.segmentCount); }
