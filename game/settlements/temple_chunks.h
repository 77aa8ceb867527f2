// The temple chunks: every temple of the world with its building part, saved as "templesv10" and
// read from every version back to "templesv1" ("templesv7" is registered twice in the catalogue,
// with the one loader).
//
// "templesv10": 324 bytes a temple of the pool's active list, head first, little-endian: f32 x, y,
// z, i32 number (m_id, the "TEMPLE_COMPLETE_%d" key's), f32 base height (m_maxZ), i32 ground level
// (the building's base height), i32 size, f32 heading, u32 kind id (the name hash of the kind,
// settlements/game_names.h), f32 build seconds, i32 state, i32 owner, 256 undefined bytes, i32
// option (m_placed), f32 belief, 4 undefined bytes, i32 flag (m_rewardPending; non-zero shows the
// floater), f32 health. Older versions store less (TempleRecordBytes); before version 6 the kind
// is an index in the old numbering, in which the kinds from "exploration" on were one lower, and
// before version 8 the base height is an integer.
//
// Outside input: a record is read only when the chunk holds all of it; one off the map, of a kind
// no name or index names, of an owner no player has or of a size no footprint has is skipped with
// a line on channel 48, and records beyond the pool's 64 temples are dropped with one line for the
// chunk.
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr char TEMPLES_CHUNK[] = "templesv10";
constexpr int TEMPLE_OLDEST_VERSION = 1;
constexpr int TEMPLE_NEWEST_VERSION = 10;
constexpr int32_t TEMPLE_RECORD_V10 = 324;

// The record size of a version 1..10; 0 for any other.
int32_t TempleRecordBytes(int version);

uint8_t* SaveTemplesChunk(int32_t* length);
void LoadTempleV1(int32_t length, const uint8_t* data);
void LoadTempleV2(int32_t length, const uint8_t* data);
void LoadTempleV3(int32_t length, const uint8_t* data);
void LoadTempleV4(int32_t length, const uint8_t* data);
void LoadTempleV5(int32_t length, const uint8_t* data);
void LoadTempleV6(int32_t length, const uint8_t* data);
void LoadTempleV7(int32_t length, const uint8_t* data);
void LoadTempleV8(int32_t length, const uint8_t* data);
void LoadTempleV9(int32_t length, const uint8_t* data);
void LoadTempleV10(int32_t length, const uint8_t* data);
