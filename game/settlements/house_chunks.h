// The house chunks: every abode of the world with its building part, saved as "housesv12" and
// read from every version back to "housesv1".
//
// "housesv12", little-endian, 208 + 4n bytes an abode, walked from the last of the pool's active
// list to its first (loading puts each at the head, so the order comes back): f32 x, y, z, 4
// undefined bytes, i32 ground level (the building's base height), i32 rank, f32 heading, f32
// building belief, f32 build progress, f32 collapse progress, f32 birth progress, f32 work time,
// f32 burning amount (the fire-grid entry's, 0 when it does not burn), f32 health, i32 uneven
// cells, i32 state, i32 owner, i32 floors, u32 stall mask and 8 x i32 stall types, the residents'
// and the invaders' totals (copies, skipped on reading), the ambient-sound byte and 3 undefined
// bytes, i32 mudhut flag, the residents' and the invaders' tallies (40 bytes each: u32 count, 4
// undefined bytes, 4 x u32 per kind, 4 x f32 life), u32 n and the n name entries the building
// holds (id in bits 0..23, sex in bit 24, kind from bit 25). Older versions store less and list
// the residents' lives one by one (versions 1 to 9); versions 6 to 8 give every life the stored
// kind, and a stored kind 2 makes each life kind 0 or 2 by the game's seeded rand.
//
// Outside input: every count (names, lives, residents and invaders) is checked against the bytes
// left before anything of the record is used; a record cut short, off the map (versions 11 and
// 12), refused by the abode (off the map, an owner or floor count it cannot have), of a rank
// outside 0..6 or with tallies that do not add up is skipped with a line on channel 48, and records
// beyond the pool's 512 abodes are dropped with one line for the chunk.
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr char HOUSES_CHUNK[] = "housesv12";
constexpr int HOUSE_OLDEST_VERSION = 1;
constexpr int HOUSE_NEWEST_VERSION = 12;
constexpr int32_t HOUSE_RECORD_V12 = 208;  // and 4 bytes a name

uint8_t* SaveHousesChunk(int32_t* length);
void LoadHousesV1(int32_t length, const uint8_t* data);
void LoadHousesV2(int32_t length, const uint8_t* data);
void LoadHousesV3(int32_t length, const uint8_t* data);
void LoadHousesV4(int32_t length, const uint8_t* data);
void LoadHousesV5(int32_t length, const uint8_t* data);
void LoadHousesV6(int32_t length, const uint8_t* data);
void LoadHousesV7(int32_t length, const uint8_t* data);
void LoadHousesV8(int32_t length, const uint8_t* data);
void LoadHousesV9(int32_t length, const uint8_t* data);
void LoadHousesV10(int32_t length, const uint8_t* data);
void LoadHousesV11(int32_t length, const uint8_t* data);
void LoadHousesV12(int32_t length, const uint8_t* data);
