// The land chunks: the byte layers of the data-chunk grid ("landeffectv1", written and read) and
// the whole voxel map of the oldest saves ("terrainv1", read only). The streamed terrain slots
// ("terrainv2") are saved and loaded by the streamed terrain itself (render/streamed_terrain.h).
//
// "landeffectv1", little-endian: for each of the six layers in order, u32 count, then count
// records {u32 chunk index (0..1,023), 1,024 cell bytes in the layer's cell order} in ascending
// chunk index; 4 + 1,028 x count bytes a layer. Layers the chunk does not reach keep what they
// hold, and so do the chunks a layer does not list.
// "terrainv1": 4,096 i32 block states in the old numbering (the current state is the stored one
// + 2: 0 empty, 1 voxel, 2 flat), 4,096 i32 indices into the two block lists, u32 count and count
// voxel blocks of 3,072 bytes, u32 count and count flat blocks of 1,280 bytes.
//
// Outside input: the whole chunk's counts are checked against its length before anything changes
// (a count that does not fit skips the chunk with a line on channel 48); a chunk index of 1,024 or
// more, a block index outside its list or a block state no block has skips that record or block
// with a line. Nothing is written outside the layer and block tables.
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr char LAND_EFFECTS_CHUNK[] = "landeffectv1";
constexpr char VOXEL_MAP_CHUNK[] = "terrainv1";
constexpr int32_t LAND_EFFECT_RECORD_BYTES = 1028;

uint8_t* SaveLandEffectsChunk(int32_t* length);
void LoadLandEffectsChunk(int32_t length, const uint8_t* data);
void LoadVoxelMapChunk(int32_t length, const uint8_t* data);
