/*
 * Allocates, copies and frees the vertex arrays of a landscape chunk, so that a mesh built in a
 * roomy scratch chunk can be taken over by one sized to fit. Each array is sized from its list's
 * count, so the counts are set before Allocate runs and must stay in step with the arrays
 * afterwards. Init comes first in a chunk's life, since the other methods work on whatever
 * pointers and counts they find. The elastic outline lives apart from the four mesh lists and has
 * its own replacement call.
 */
#include "render/landscape_chunk.h"

#include <cstring>

#include "frame/game_log.h"
#include "qxcrt/qxcrt.h"

namespace {

// A zeroed array of count elements of size bytes, or null for a count of 0. Sets failed when the
// runtime has no memory for it.
template <typename T>
T* takeArray(int32_t count, size_t perVertex, bool* failed) {
  if (count <= 0) return nullptr;
  const size_t bytes = static_cast<size_t>(count) * perVertex;
  void* block = qxcrt::malloc(bytes);
  if (!block) {
    *failed = true;
    return nullptr;
  }
  std::memset(block, 0, bytes);
  return static_cast<T*>(block);
}

template <typename T>
void release(T*& array) {
  qxcrt::free(array);
  array = nullptr;
}

template <typename T>
void copyArray(T* to, const T* from, int32_t count, size_t perVertex) {
  if (to && from && count > 0) std::memcpy(to, from, static_cast<size_t>(count) * perVertex);
}

void freeMeshArrays(LandscapeChunk& c) {
  release(c.landPositions);
  release(c.landNormals);
  release(c.landColours);
  release(c.landShadingA);
  release(c.landShadingB);
  release(c.skirtPositions);
  release(c.skirtUVs);
  release(c.seaPositions);
  release(c.seaUVs);
  release(c.contourPositions);
}

}  // namespace

void LandscapeChunk::Init(int32_t chunkX, int32_t chunkY) {
  // Clearing raw bytes works because the struct holds only plain numbers and pointers; a member
  // with a constructor or a virtual method would be overwritten by this.
  std::memset(this, 0, sizeof *this);
  x = chunkX;
  y = chunkY;
}

// Overwrites the array pointers without freeing them, so arrays already held must be released
// first, as CopyFrom does through Free.
bool LandscapeChunk::Allocate() {
  LogPrint(LOG_TERRAIN_GEN, "Generating newVertCount %i newSeaVertCount %i newSkirtVertCount %i", newVertCount,
           newSeaVertCount, newSkirtVertCount);
  // Once set it stays set, so every request runs and one test at the end covers them all; a null
  // for a count of 0 is no failure.
  bool failed = false;
  landPositions = takeArray<float>(newVertCount, 12, &failed);
  landNormals = takeArray<float>(newVertCount, 12, &failed);
  landColours = takeArray<uint32_t>(newVertCount, 4, &failed);
  landShadingA = takeArray<float>(newVertCount, 12, &failed);
  landShadingB = takeArray<float>(newVertCount, 12, &failed);
  skirtPositions = takeArray<float>(newSkirtVertCount, 12, &failed);
  skirtUVs = takeArray<float>(newSkirtVertCount, 8, &failed);
  seaPositions = takeArray<float>(newSeaVertCount, 12, &failed);
  seaUVs = takeArray<float>(newSeaVertCount, 8, &failed);
  contourPositions = takeArray<float>(contourVertCount, 12, &failed);
  if (!failed) return true;
  freeMeshArrays(*this);
  LogPrint(LOG_TERRAIN_GEN, "Out of memory for the landscape chunk at %i,%i", x, y);
  return false;
}

void LandscapeChunk::Free() {
  freeMeshArrays(*this);
  release(outlinePositions);
  newVertCount = newSkirtVertCount = newSeaVertCount = contourVertCount = outlineVertCount = 0;
}

bool LandscapeChunk::CopyFrom(const LandscapeChunk& s) {
  // The counts double as capacities: after a copy of 600 land vertices, a source with 700
  // reallocates all four lists.
  if (newVertCount < s.newVertCount || newSkirtVertCount < s.newSkirtVertCount ||
      newSeaVertCount < s.newSeaVertCount || contourVertCount < s.contourVertCount) {
    Free();
    // Set between the two calls because Free has just zeroed the counts and Allocate sizes the
    // arrays from them.
    newVertCount = s.newVertCount;
    newSkirtVertCount = s.newSkirtVertCount;
    newSeaVertCount = s.newSeaVertCount;
    contourVertCount = s.contourVertCount;
    if (!Allocate()) {
      newVertCount = newSkirtVertCount = newSeaVertCount = contourVertCount = 0;
      return false;
    }
  }
  copyArray(landPositions, s.landPositions, s.newVertCount, 12);
  copyArray(landNormals, s.landNormals, s.newVertCount, 12);
  copyArray(landColours, s.landColours, s.newVertCount, 4);
  copyArray(landShadingA, s.landShadingA, s.newVertCount, 12);
  copyArray(landShadingB, s.landShadingB, s.newVertCount, 12);
  copyArray(seaPositions, s.seaPositions, s.newSeaVertCount, 12);
  copyArray(seaUVs, s.seaUVs, s.newSeaVertCount, 8);
  copyArray(skirtPositions, s.skirtPositions, s.newSkirtVertCount, 12);
  copyArray(skirtUVs, s.skirtUVs, s.newSkirtVertCount, 8);
  copyArray(contourPositions, s.contourPositions, s.contourVertCount, 12);
  newVertCount = s.newVertCount;
  newSkirtVertCount = s.newSkirtVertCount;
  newSeaVertCount = s.newSeaVertCount;
  contourVertCount = s.contourPositions ? s.contourVertCount : 0;
  return true;
}

bool LandscapeChunk::ReplaceElasticOutline(const float* positions, int32_t count) {
  // The old outline goes before the new one is copied, so positions must not point into this
  // chunk's own outline.
  release(outlinePositions);
  outlineVertCount = 0;
  bool failed = false;
  outlinePositions = takeArray<float>(count, 12, &failed);
  if (failed) {
    LogPrint(LOG_TERRAIN_GEN, "Out of memory for the elastic outline of the chunk at %i,%i", x, y);
    return false;
  }
  copyArray(outlinePositions, positions, count, 12);
  outlineVertCount = outlinePositions ? count : 0;
  return true;
}

bool MakeScratchChunk(LandscapeChunk* chunk) {
  chunk->Init(0, 0);
  // The ten arrays take 104 bytes a vertex (land 52, skirt 20, sea 20, contour 12), so 32,768
  // vertices come to 3,407,872 bytes.
  chunk->newVertCount = chunk->newSeaVertCount = chunk->newSkirtVertCount = chunk->contourVertCount = MAX_VERTICES;
  if (chunk->Allocate()) return true;
  chunk->Init(0, 0);
  return false;
}
