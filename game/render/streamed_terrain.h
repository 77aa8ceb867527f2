// Streamed terrain: a level's map ships as files of 128 x 128 columns in its stream folder
// ("stream/<level>/"), one a chunk and layer (terrain heights, then the tree, rock, gem and
// plot-rotation bytes of the voxel map's byte layers 0..3), named "<layer>_XXYY" with the chunk's
// column and row in two upper-case hexadecimal digits each (render/terrain_chunk_codec.h has the
// byte forms). A chunk loads the first time the voxel map touches one of its blocks; its heights
// and content go into the map and what stands on them (scenery, plot grid, navigation) follows.
//
// The shipped files are never rewritten by play: a save compares each loaded chunk's heights
// with its file and keeps the differences, run-length coded, in the "terrainv2" save chunk. The
// code is checked by decoding it before it is kept; a code that does not give the map back shows
// "Terrain data corruption." and refuses the whole save, so the last good save stands.
//
// Chunk files and save data come from outside: a refused file is treated as absent and a refused
// save record is skipped, each with one log line, and nothing is written past a buffer. A level
// name of "." or "..", or one holding a backslash, sets no stream folder.
//
// The 64 slots (chunk column + 8 x chunk row) each keep a loaded mark, a flag word (bit 0: the
// chunk's scenery has been placed, so a restored world does not place it twice) and the chunk's
// difference code.
//
// Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t STREAMED_SLOTS = 64;
constexpr int32_t STREAMED_SLOT_GRID_SIDE = 8;
constexpr int32_t STREAMED_LAYER_COUNT = 5;  // terrain, tree, rock, gem, plotrot
constexpr int32_t STREAMED_LEVEL_NAME_MAX = 128;  // characters of the level name kept in the folder
constexpr uint32_t STREAMED_FLAG_SCENERY_PLACED = 1u;
constexpr size_t STREAMED_STATE_FLAG_BYTES = 4 * STREAMED_SLOTS;  // the flag words that open "terrainv2"
constexpr char STREAMED_TERRAIN_CHUNK[] = "terrainv2";

namespace StreamedTerrain {

// The level's stream folder from its name (cut at the first '/'). In the home world of a world
// restored from a save every slot counts as loaded (the saved map is complete); otherwise the
// voxel map starts over with unknown blocks and no slot is loaded. A refused name leaves no folder.
void SetFolder(const char* levelName);
// The stream folder ("stream/<level>/", ending in '/'), or null while none is set.
const char* GetFolder();
// Loads the chunk holding the column, inside the call: heights (with the saved differences in the
// home world), the four byte layers, scenery (once in the home world), the gem layer's blight and
// gems, the navigation map over the chunk and around it. Nothing when no folder is set, the column
// is off the map or the chunk was loaded before.
void LoadChunk(int32_t x, int32_t y);
// One layer of the chunk holding (x, y) as 16,384 bytes from qxcrt::malloc (the caller frees), or
// null when the file is missing or refused (the reason printed or logged once).
uint8_t* ReadChunkFile(int32_t x, int32_t y, int32_t layer);
// Writes one layer of the chunk holding (x, y) from the map, packed or sparse, whichever is
// smaller, beside the old file and then in its place, so that a failed write leaves the old file.
// Null, or what failed (the file's path and why; valid until the next call), with a log line.
const char* WriteChunkFile(int32_t x, int32_t y, int32_t layer);
// Works out the slot's difference code anew from its terrain file and the map. False after a
// failed check (logged, with the error display shown); the slot then keeps no code.
bool CompressChunk(int32_t slot);
// The "terrainv2" payload from qxcrt::malloc (the caller frees) with its size: the 64 flag words,
// then {int32 slot, int32 size, code} for each slot with differences. Null (size 0) when a slot's
// check failed, so the save must not go on.
uint8_t* SaveState(int32_t* size);
// Takes a "terrainv2" payload: flag words, then each record's code into its slot. A payload shorter
// than the flag words is refused whole; a record naming no slot, or whose code is not a chunk's
// worth, is skipped; a record running past the payload ends the reading. False when refused whole.
bool LoadState(const uint8_t* data, size_t size);
// Every slot's scenery counts as placed (a world restored from a save keeps its own).
void MarkAll();
// Drops every slot's difference code (a match ends).
void FreeAll();

// What the tests and the save look at.
bool IsSlotLoaded(int32_t slot);
uint32_t GetSlotFlags(int32_t slot);
const uint8_t* GetSlotDiff(int32_t slot, int32_t* size);

}  // namespace StreamedTerrain

// The "terrainv2" chunk as the save file's registry takes it. The saver refuses the whole save
// (SAVE_CHUNK_REFUSED) when a slot's check fails; the loader marks the terrain restored from the
// save and every slot's scenery placed.
uint8_t* SaveStreamedTerrainChunk(int32_t* length);
void LoadStreamedTerrainChunk(int32_t length, const uint8_t* data);
