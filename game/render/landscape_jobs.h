// The landscape's live chunks and the job step that keeps them meshed.
//
// Only the chunks in a 4 x 4 window around the camera focus exist (SetLandscapeFocus makes them,
// the job step drops those the window has left). Whatever changes the land marks the chunks over
// it dirty; each mark pushes the chunk's key once onto a first-in first-out queue, and several
// marks before the chunk's job runs merge into one job with all their requests. Once a frame the
// job step runs the jobs that were handed out the frame before (at most four: one a job slot),
// then hands out up to four more in queue order. A key may outlive its chunk; it is dropped when
// popped. A chunk still in a job slot is dropped one step after it leaves the window, once its
// job has run.
//
// A full regeneration writes into one scratch chunk with room for MAX_VERTICES a list and the
// chunk takes a copy, so a chunk's arrays grow only when a list outgrows them; a request for the
// post effect alone (and a chunk whose last full regeneration also wrote it) rewrites the shading
// of the chunk's own vertices in place.
//
// The dirtying calls take map cells; a cell above 16,383 on either axis, or one without a chunk,
// changes nothing (a chunk made later is meshed in full anyway). Each reports its call to the
// seam recorder, so the game tests can watch who marks the landscape; the shipped game installs
// none.
//
// Application thread only.
#pragma once
#include <cstdint>
#include <map>
#include <utility>

#include "qxcrt/qxcrt.h"
#include "render/landscape_chunk.h"

constexpr int32_t LANDSCAPE_JOB_SLOTS = 4;
constexpr int32_t LANDSCAPE_WINDOW_CHUNKS = 4;  // along a side of the live window
constexpr int32_t LANDSCAPE_INDEX_COUNT = 65536;
constexpr uint32_t LANDSCAPE_CELL_LIMIT = 0x3fff;  // a dirtied cell above it is ignored
constexpr int32_t LANDSCAPE_FOCUS_SPAN = 48;  // cells the window reaches past its first column

// Chunks by their lower corner, x first, then y. Chunks are kept by value: a chunk stays where it
// is while it lives, so a job slot may point at it.
using LandscapeChunkKey = std::pair<int32_t, int32_t>;
using LandscapeChunkMap = std::map<LandscapeChunkKey, LandscapeChunk, std::less<LandscapeChunkKey>,
                                   qxcrt::Allocator<std::pair<const LandscapeChunkKey, LandscapeChunk>>>;

struct LandscapeFocusWindow {
  int32_t x0, x1, y0, y1;  // cells of the first and last chunk on each axis
};

// ---- the boot ----
// Fills the index table, builds the mesh case tables and makes the scratch chunk. Until it has run
// the job step hands out no jobs.
void InitLandscape();

// ---- per frame ----
// Runs the jobs handed out by the previous call, hands out the next ones and drops the chunks the
// window has left.
void UpdateChunkJobs();
// The window for a focus at (x + 24, y + 24): cells x / 16 .. (x + 48) / 16 on each axis (truncated
// toward zero), making and queueing every chunk it lacks. A window whose first chunk would lie
// outside 0..63 on either axis leaves the old one.
void SetLandscapeFocus(int32_t x, int32_t y);

// ---- dirtying ----
void DirtyChunk(int32_t x, int32_t y);       // a full regeneration and the outline
void DirtyChunkVerts(int32_t x, int32_t y);  // a vertex tweak (served by a full regeneration) and the outline
void EffectDirtyChunk(int32_t x, int32_t y);  // the post effect (shading from the data layers)
// The same for the four cells (x+1, y+1), (x-2, y+1), (x+1, y-2), (x-2, y-2), so that a change on
// a chunk's border reaches the chunks on both sides.
void DirtyChunksAround(int32_t x, int32_t y);
void DirtyChunkVertsAround(int32_t x, int32_t y);
void EffectDirtyChunksAround(int32_t x, int32_t y);
// A vertex tweak and the outline for every chunk over the cells x - h .. x + h, y - h .. y + h in
// steps of 16, h = (radius / 16 + 1) x 16 (radius 0: the 3 x 3 chunks around the cell). The
// coordinates are truncated to whole cells.
void DirtyChunksInRadius(float x, float y, float radius);

// ---- what the drawing and the tests read ----
const LandscapeChunkMap& GetLandscapeChunks();
LandscapeChunk* FindLandscapeChunk(int32_t x, int32_t y);
LandscapeFocusWindow GetLandscapeFocusWindow();
// The index list of every landscape draw: entry i = i.
const uint16_t* GetLandscapeIndexTable();
// The chunk in a job slot, or null.
const LandscapeChunk* GetLandscapeJobSlot(int32_t slot);
int32_t GetFreeLandscapeJobSlots();
// The keys waiting in the queue, front first (a key's chunk may be gone).
int32_t GetDirtyChunkQueueLength();
LandscapeChunkKey GetDirtyChunkQueueKey(int32_t index);
const LandscapeChunk* GetLandscapeScratchChunk();

// The mesher's three entry points as the job step calls them. Tests count the calls with their
// own; null restores the real ones.
struct LandscapeGenerators {
  int32_t (*fullRegen)(LandscapeChunk* chunk);
  void (*skipVerts)(LandscapeChunk* chunk);
  void (*outline)(int32_t x0, int32_t y0, float* out, int32_t* count);
};
void SetLandscapeGenerators(const LandscapeGenerators* generators);
