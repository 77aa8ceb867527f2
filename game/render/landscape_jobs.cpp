/*
 * Keeps a map of landscape chunks around the camera focus and rebuilds their meshes a few at a
 * time. Moving the focus creates and queues chunks, and the dirty calls set flags on a chunk and
 * queue its key. Each update first runs the jobs handed out by the previous update, then moves
 * queued chunks into the free slots, then drops chunks outside the window. Meshes are generated
 * into one shared scratch chunk and copied out, so jobs run one after another. Until start-up has
 * succeeded no job runs, though chunks can already be made and queued.
 */
#include "render/landscape_jobs.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "render/elastic_outline.h"
#include "render/landscape_mesh.h"
#include "render/mesh_case_tables.h"

namespace {

constexpr LandscapeGenerators kRealGenerators{&GenerateFullRegen, &GenerateSkipVerts, &GenerateElasticOutline};
// Rounds a cell coordinate down to its chunk's origin, which works only while the chunk side is a
// power of two. With a side of 16, cell 37 gives 32.
constexpr int32_t kChunkMask = ~(LANDSCAPE_CHUNK_SIDE - 1);
constexpr int32_t kWindowLimit = 64;  // the window's first chunk must lie below this on each axis

using KeyQueue = std::vector<LandscapeChunkKey, qxcrt::Allocator<LandscapeChunkKey>>;

struct LandscapeJobsState {
  // The job slots point at values in this map while new chunks are inserted, so the container must
  // keep its elements' addresses stable.
  LandscapeChunkMap chunks;
  KeyQueue queue;  // front at queueHead; popped keys are dropped in bulk
  size_t queueHead = 0;
  LandscapeFocusWindow window{};
  LandscapeChunk* slots[LANDSCAPE_JOB_SLOTS] = {};
  int32_t freeSlots = LANDSCAPE_JOB_SLOTS;
  LandscapeChunk scratch{};
  bool ready = false;  // the boot has made the scratch chunk and the case tables
  LandscapeGenerators generators = kRealGenerators;
  uint16_t indices[LANDSCAPE_INDEX_COUNT] = {};
};
LandscapeJobsState gJobs;

// Chunks are freed explicitly before the map is cleared, and the slots are nulled because they
// pointed into it. Clearing ready stops jobs until InitLandscape runs again.
void resetLandscapeJobs() {
  for (auto& entry : gJobs.chunks) entry.second.Free();
  gJobs.chunks.clear();
  KeyQueue().swap(gJobs.queue);
  gJobs.queueHead = 0;
  gJobs.window = {};
  for (LandscapeChunk*& slot : gJobs.slots) slot = nullptr;
  gJobs.freeSlots = LANDSCAPE_JOB_SLOTS;
  gJobs.scratch.Free();
  gJobs.scratch.Init(0, 0);
  gJobs.ready = false;
  gJobs.generators = kRealGenerators;
}

// The chunk over the cell, or null for a cell past the limit or without a chunk.
LandscapeChunk* chunkForCell(int32_t x, int32_t y) {
  // As unsigned values negative coordinates become huge, so one comparison per axis rejects both
  // ends.
  const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
  if (ux > LANDSCAPE_CELL_LIMIT || uy > LANDSCAPE_CELL_LIMIT) return nullptr;
  const auto found = gJobs.chunks.find({static_cast<int32_t>(ux) & kChunkMask, static_cast<int32_t>(uy) & kChunkMask});
  return found == gJobs.chunks.end() ? nullptr : &found->second;
}

// The queued flag keeps repeated changes from adding more keys. The callers still set their own
// flags, so several changes merge into one job.
void queueChunk(LandscapeChunk* c) {
  if (c->queued) return;
  gJobs.queue.emplace_back(c->x, c->y);
  c->queued = 1;
}

void dirtyFull(int32_t x, int32_t y) {
  if (LandscapeChunk* c = chunkForCell(x, y)) {
    queueChunk(c);
    c->top = c->outline = 1;
  }
}
void dirtyVerts(int32_t x, int32_t y) {
  if (LandscapeChunk* c = chunkForCell(x, y)) {
    queueChunk(c);
    c->tweak = c->outline = 1;
  }
}
void dirtyEffect(int32_t x, int32_t y) {
  if (LandscapeChunk* c = chunkForCell(x, y)) {
    queueChunk(c);
    c->post = 1;
  }
}
// A change at (x, y) reaches the vertices of the cells one before and one after it on each axis.
void around(void (*dirty)(int32_t, int32_t), int32_t x, int32_t y) {
  // The corners lie 3 cells apart, so with a chunk side of at least 3 they reach each chunk the
  // square touches. With a side of 16, x = 16 gives cells 17 and 14, in chunks 16 and 0.
  dirty(x + 1, y + 1);
  dirty(x - 2, y + 1);
  dirty(x + 1, y - 2);
  dirty(x - 2, y - 2);
}

// Called only after runJobs has emptied the slots, so a chunk never sits in two. Clearing queued
// here lets a change that arrives while the job waits queue the chunk again.
void takeSlot(LandscapeChunk* c) {
  for (LandscapeChunk*& slot : gJobs.slots) {
    if (slot) continue;
    slot = c;
    c->inJob = 1;
    c->queued = 0;
    --gJobs.freeSlots;
    return;
  }
}

// Runs the jobs in the slots: the chunks handed out by the previous step.
void runJobs() {
  if (gJobs.freeSlots == LANDSCAPE_JOB_SLOTS) return;
  LandscapeChunk& scratch = gJobs.scratch;
  for (LandscapeChunk*& slot : gJobs.slots) {
    LandscapeChunk* c = slot;
    if (!c) continue;
    LogPrint(LOG_TERRAIN_GEN, "Update : top[%i] post[%i] tweak[%i]", c->top, c->post, c->tweak);
    // Moving single vertices is served by a full regeneration.
    if (c->tweak) c->top = 1;
    // An effect change alone regenerates the chunk only until a full regeneration has returned
    // non-zero; after that it takes the lighter branch.
    if (c->top || (c->post && !c->postDone)) {
      scratch.x = c->x;
      scratch.y = c->y;
      c->postDone = static_cast<uint8_t>(gJobs.generators.fullRegen(&scratch) != 0);
      c->CopyFrom(scratch);
    } else {
      gJobs.generators.skipVerts(c);
    }
    if (c->outline) {
      // The scratch chunk's land list is free again once the copy is made.
      gJobs.generators.outline(c->x, c->y, scratch.landPositions, &scratch.newVertCount);
      c->ReplaceElasticOutline(scratch.landPositions, scratch.newVertCount);
    }
    // Changes that arrived while the chunk waited in its slot were served by this run too. Their
    // key stays queued, and that later job finds no flags left unless something else changes.
    c->top = c->post = c->tweak = c->outline = 0;
    c->inJob = 0;
    slot = nullptr;
    ++gJobs.freeSlots;
  }
}

// Both window ends are inclusive, as x1 and y1 are the origins of the last chunks.
bool outsideWindow(const LandscapeChunk& c) {
  const LandscapeFocusWindow& w = gJobs.window;
  const auto x = static_cast<uint32_t>(c.x), y = static_cast<uint32_t>(c.y);
  return x < static_cast<uint32_t>(w.x0) || x > static_cast<uint32_t>(w.x1) || y < static_cast<uint32_t>(w.y0) ||
         y > static_cast<uint32_t>(w.y1);
}

void dumpChunksOutsideWindow() {
  const LandscapeFocusWindow& w = gJobs.window;
  for (auto it = gJobs.chunks.begin(); it != gJobs.chunks.end();) {
    LandscapeChunk& c = it->second;
    if (!outsideWindow(c)) {
      ++it;
      continue;
    }
    LogPrint(LOG_TERRAIN_GEN, "Dumping chunk %i,%i { %i,%i -> %i,%i }", c.x, c.y, w.x0, w.y0, w.x1, w.y1);
    // A chunk in a job slot goes once its job has run.
    if (c.inJob) {
      ++it;
      continue;
    }
    // A key still queued for this chunk may stay behind; UpdateChunkJobs looks keys up again
    // instead of holding pointers.
    c.Free();
    it = gJobs.chunks.erase(it);
  }
}

}  // namespace

GAME_RESET_HOOK(LandscapeJobs, resetLandscapeJobs);

void InitLandscape() {
  SeamNote("InitLandscape");
  for (int32_t i = 0; i < LANDSCAPE_INDEX_COUNT; ++i) gJobs.indices[i] = static_cast<uint16_t>(i);
  // A second start-up (tables already built) must still make the scratch chunk.
  if (!MeshCaseTablesBuilt() && !BuildMeshCaseTables()) {
    LogPrint(LOG_TERRAIN_GEN, "The mesh case tables could not be built; the landscape stays unmeshed");
    return;
  }
  // Releases what an earlier start-up left in the scratch chunk before it is made anew.
  gJobs.scratch.Free();
  gJobs.ready = MakeScratchChunk(&gJobs.scratch);
  if (!gJobs.ready) LogPrint(LOG_TERRAIN_GEN, "No memory for the landscape's scratch chunk; the landscape stays unmeshed");
}

// Running before handing out means a chunk queued now gets its slot in this call at the earliest
// and its mesh in the next. The slot count caps the jobs per call.
void UpdateChunkJobs() {
  SeamNote("UpdateChunkJobs");
  if (gJobs.ready) {
    runJobs();
    while (gJobs.queueHead < gJobs.queue.size() && gJobs.freeSlots > 0) {
      const LandscapeChunkKey key = gJobs.queue[gJobs.queueHead++];
      const auto found = gJobs.chunks.find(key);
      // The key of a dumped chunk, or of one already handed out, is dropped.
      if (found != gJobs.chunks.end() && found->second.queued) takeSlot(&found->second);
    }
    if (gJobs.queueHead == gJobs.queue.size()) {
      gJobs.queue.clear();
      gJobs.queueHead = 0;
    } else if (gJobs.queueHead > gJobs.queue.size() / 2) {
      // Erasing only once more than half the keys are spent keeps the cost of moving the rest low.
      // With 10 keys and 6 popped, 6 > 5 drops the six and leaves four.
      gJobs.queue.erase(gJobs.queue.begin(), gJobs.queue.begin() + static_cast<std::ptrdiff_t>(gJobs.queueHead));
      gJobs.queueHead = 0;
    }
    // Chunks marked queued whose keys were lost are caught here.
    for (auto it = gJobs.chunks.begin(); it != gJobs.chunks.end() && gJobs.freeSlots > 0; ++it) {
      if (!it->second.queued) continue;
      LogPrint(LOG_TERRAIN_GEN, "General Chunks pushing");
      takeSlot(&it->second);
    }
  }
  dumpChunksOutsideWindow();
}

void SetLandscapeFocus(int32_t x, int32_t y) {
  SeamNote("SetLandscapeFocus", x, y);
  const int64_t cx0 = x / LANDSCAPE_CHUNK_SIDE, cy0 = y / LANDSCAPE_CHUNK_SIDE;
  // Widened to 64 bits so that adding the span to a coordinate near the integer limit cannot
  // overflow.
  const int64_t cx1 = (static_cast<int64_t>(x) + LANDSCAPE_FOCUS_SPAN) / LANDSCAPE_CHUNK_SIDE;
  const int64_t cy1 = (static_cast<int64_t>(y) + LANDSCAPE_FOCUS_SPAN) / LANDSCAPE_CHUNK_SIDE;
  // A focus out of range leaves the previous window in force. Only the first chunk is tested, so
  // the far edge may pass the limit.
  if (cx0 < 0 || cx0 >= kWindowLimit || cy0 < 0 || cy0 >= kWindowLimit) return;
  LandscapeFocusWindow& w = gJobs.window;
  w.x0 = static_cast<int32_t>(cx0) * LANDSCAPE_CHUNK_SIDE;
  w.x1 = static_cast<int32_t>(cx1) * LANDSCAPE_CHUNK_SIDE;
  w.y0 = static_cast<int32_t>(cy0) * LANDSCAPE_CHUNK_SIDE;
  w.y1 = static_cast<int32_t>(cy1) * LANDSCAPE_CHUNK_SIDE;
  for (int32_t cy = w.y0; cy <= w.y1; cy += LANDSCAPE_CHUNK_SIDE)
    for (int32_t cx = w.x0; cx <= w.x1; cx += LANDSCAPE_CHUNK_SIDE) {
      const auto [it, made] = gJobs.chunks.try_emplace({cx, cy});
      if (!made) continue;
      LandscapeChunk& c = it->second;
      c.Init(cx, cy);
      LogPrint(LOG_TERRAIN_GEN, "Making chunk %i,%i { %i,%i -> %i,%i }", cx, cy, w.x0, w.y0, w.x1, w.y1);
      // A new chunk needs a full mesh; chunks already in the map keep theirs.
      c.top = 1;
      queueChunk(&c);
    }
}

// A cell without a chunk is ignored, which loses nothing, since a chunk made later starts with a
// full regeneration.
void DirtyChunk(int32_t x, int32_t y) {
  SeamNote("DirtyChunk", x, y);
  dirtyFull(x, y);
}
void DirtyChunkVerts(int32_t x, int32_t y) {
  SeamNote("DirtyChunkVerts", x, y);
  dirtyVerts(x, y);
}
void EffectDirtyChunk(int32_t x, int32_t y) {
  SeamNote("EffectDirtyChunk", x, y);
  dirtyEffect(x, y);
}
void DirtyChunksAround(int32_t x, int32_t y) {
  SeamNote("DirtyChunksAround", x, y);
  around(dirtyFull, x, y);
}
void DirtyChunkVertsAround(int32_t x, int32_t y) {
  SeamNote("DirtyChunkVertsAround", x, y);
  around(dirtyVerts, x, y);
}
void EffectDirtyChunksAround(int32_t x, int32_t y) {
  SeamNote("EffectDirtyChunksAround", x, y);
  around(dirtyEffect, x, y);
}

void DirtyChunksInRadius(float x, float y, float radius) {
  SeamNote("DirtyChunksInRadius", x, y, radius);
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(radius)) return;
  // Clamped first, because converting a float outside the integer's range is undefined.
  const auto cell = [](float v) { return static_cast<int64_t>(v < -1e9f ? -1e9f : v > 1e9f ? 1e9f : v); };
  const float r = radius < 0.0f ? 0.0f : radius > 16384.0f ? 16384.0f : radius;
  // The reach is the radius in whole sixteens plus one, counted in chunks. Radius 20 gives 1 + 1 =
  // 2 chunks, or 32 cells with a side of 16.
  const int64_t h = ((static_cast<int64_t>(r) >> 4) + 1) * LANDSCAPE_CHUNK_SIDE;
  const int64_t cx = cell(x), cy = cell(y);
  // Only the lattice cells on the map are walked: a wide radius costs no more than the map.
  const auto first = [h](int64_t centre) {
    const int64_t start = centre - h;
    // Moves a negative start up by whole chunk steps to the first cell not below 0. With a side of
    // 16, -20 becomes -20 + 2 x 16 = 12.
    return start >= 0 ? start : start + (-start + LANDSCAPE_CHUNK_SIDE - 1) / LANDSCAPE_CHUNK_SIDE * LANDSCAPE_CHUNK_SIDE;
  };
  const int64_t lastY = std::min<int64_t>(cy + h, LANDSCAPE_CELL_LIMIT);
  const int64_t lastX = std::min<int64_t>(cx + h, LANDSCAPE_CELL_LIMIT);
  for (int64_t row = first(cy); row <= lastY; row += LANDSCAPE_CHUNK_SIDE)
    for (int64_t column = first(cx); column <= lastX; column += LANDSCAPE_CHUNK_SIDE)
      dirtyVerts(static_cast<int32_t>(column), static_cast<int32_t>(row));
}

const LandscapeChunkMap& GetLandscapeChunks() { return gJobs.chunks; }
// Takes the chunk's exact origin, without rounding. The pointer is good until the chunk is dropped
// or the state is reset.
LandscapeChunk* FindLandscapeChunk(int32_t x, int32_t y) {
  const auto found = gJobs.chunks.find({x, y});
  return found == gJobs.chunks.end() ? nullptr : &found->second;
}
LandscapeFocusWindow GetLandscapeFocusWindow() { return gJobs.window; }
const uint16_t* GetLandscapeIndexTable() { return gJobs.indices; }
const LandscapeChunk* GetLandscapeJobSlot(int32_t slot) {
  return slot >= 0 && slot < LANDSCAPE_JOB_SLOTS ? gJobs.slots[slot] : nullptr;
}
int32_t GetFreeLandscapeJobSlots() { return gJobs.freeSlots; }
// Counts waiting keys, including those of chunks already dropped.
int32_t GetDirtyChunkQueueLength() { return static_cast<int32_t>(gJobs.queue.size() - gJobs.queueHead); }
LandscapeChunkKey GetDirtyChunkQueueKey(int32_t index) {
  // A negative index wraps here, but the test below rejects it before the queue is read.
  const size_t at = gJobs.queueHead + static_cast<size_t>(index);
  return index >= 0 && at < gJobs.queue.size() ? gJobs.queue[at] : LandscapeChunkKey{-1, -1};
}
const LandscapeChunk* GetLandscapeScratchChunk() { return gJobs.ready ? &gJobs.scratch : nullptr; }

// The table is copied, so the caller need not keep it; null restores the real generators, as does
// a reset.
void SetLandscapeGenerators(const LandscapeGenerators* generators) {
  gJobs.generators = generators ? *generators : kRealGenerators;
}
