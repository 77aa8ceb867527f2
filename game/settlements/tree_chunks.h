// The chunks of the world's small objects: trees and rocks ("treesv4", read back to "treesv1"),
// wolves ("wolfsv1"), buried treasure ("TreasuresV1") and swamps with their puddles
// ("SwampPuddlesV2"; "SwampPuddlesV1" kept nothing the game reads and has the empty loader of the
// catalogue).
//
// "treesv4": i32 the save-order position of the marked tree or rock (G->rememberedTreeNode; -1
// none), then 32 bytes per tree or rock of the pool's active list, head first: f32 x, y, z, i32
// type, i32 taps left, f32 animation timer, f32 angle (radians), f32 burn state (0 untouched, 1
// burnt out, between: the fire-grid entry's amount while it burns). "treesv3" is the same in the
// old type numbering (trees 0..4, rocks from 5); "treesv2" has 28-byte records without the burn
// state, "treesv1" no marked index either.
// "wolfsv1": 12 bytes a wolf: f32 x, y, facing.
// "TreasuresV1": 28 bytes a chest: f32 x, y, z, buried z, i32 state, u32 card hash, f32 heading
// (degrees); the chest's kind is not kept (it comes back as 0).
// "SwampPuddlesV2": u32 n, n puddles of 16 bytes (f32 x, y, z, i16 size, i16 tag) for each puddle
// whose amount is above 0, then 12 bytes a swamp (f32 x, y, progress) to the end.
//
// Outside input: every record is read only when the chunk holds all of it, and a record whose x or
// y lies outside [0, 1024) (NaN included), whose type has no "Map Object Values" row, or whose
// puddle would stand off the map is skipped with a line on channel 48; a count the chunk cannot
// hold skips the chunk. The oldest tree versions and the treasure are checked the same way: their
// grid rebuild and partition entries are indexed by the position. Records beyond a pool's
// capacity are dropped with one line for the chunk. The marked tree follows the record it was
// saved with, wherever that lands in the pool (G->rememberedTree).
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr char TREES_CHUNK[] = "treesv4";
constexpr char WOLVES_CHUNK[] = "wolfsv1";
constexpr char TREASURES_CHUNK[] = "TreasuresV1";
constexpr char SWAMPS_CHUNK[] = "SwampPuddlesV2";
constexpr int32_t TREE_RECORD_BYTES = 32;
constexpr int32_t TREE_OLD_RECORD_BYTES = 28;
constexpr int32_t WOLF_RECORD_BYTES = 12;
constexpr int32_t TREASURE_RECORD_BYTES = 28;
constexpr int32_t PUDDLE_RECORD_BYTES = 16;
constexpr int32_t SWAMP_RECORD_BYTES = 12;

uint8_t* SaveTreesChunk(int32_t* length);
void LoadTreeV1(int32_t length, const uint8_t* data);
void LoadTreeV2(int32_t length, const uint8_t* data);
void LoadTreeV3(int32_t length, const uint8_t* data);
void LoadTreeV4(int32_t length, const uint8_t* data);

uint8_t* SaveWolvesChunk(int32_t* length);
void LoadWolfsV1(int32_t length, const uint8_t* data);

uint8_t* SaveTreasuresChunk(int32_t* length);
void LoadTreasuresV1(int32_t length, const uint8_t* data);

uint8_t* SaveSwampsChunk(int32_t* length);
void LoadSwampPuddlesV2(int32_t length, const uint8_t* data);
