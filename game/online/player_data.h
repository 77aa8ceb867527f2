// Player data: the player's world-wide state that outlives a level in the home world (where the
// camera looks, the population ranks, progress flags, the play statistics, the time of day, the
// settlement price step, the story clock, the follower names), saved as "playerdatav16" and read
// from every older version the game has written.
//
// Most of it lives where it is used: the camera focus, the ranks, the play statistics, the time of
// day and the birth count in the world record G; the price step with the god-power bar; the names
// with the follower name pool (level/names.h, settlements/cards.h). What has no other home lives
// here, in PlayerDataState, and is cleared with the game's state.
//
// Chunk "playerdatav16", little-endian: 32 undefined bytes, i32 birth count, f32 focus x, y, z, a
// fourth focus word, u32 spare word high then low, i32 ranks announced, i32 ranks reached, 4
// undefined bytes, u64 player flags, the play statistics (5 x i32, 16 spare bytes, 2 x i32), f32
// time of day, i32 world stage, u32 plot event flags, u32 n and n x u64 pending purchase ids
// (written as 0, read and dropped), u32 price step, f64 story clock, i32 story step, the name pool
// and the end marker 0x1E2E3E4E.
//
// Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "save/chunk_bytes.h"

constexpr char PLAYER_DATA_CHUNK[] = "playerdatav16";
constexpr int PLAYER_DATA_VERSIONS = 16;
constexpr uint32_t PLAYER_DATA_END_MARKER = 0x1E2E3E4E;
constexpr int32_t PLAYER_DATA_FIXED_BYTES = 160;  // everything but the name pool
constexpr int PLAY_STATS_SPARE_BYTES = 16;

// The player's values that no other module keeps.
struct PlayerDataState {
  uint32_t cameraFocusW;  // the focus's fourth word: kept as it was read
  uint64_t spareWord64;   // no meaning left; its 8 bytes stay in the format
  uint64_t playerFlags;
  uint8_t playStatsSpare[PLAY_STATS_SPARE_BYTES];
  int32_t worldStage;       // raised to at least 1 once the followers' jobs run
  uint32_t plotEventFlags;  // the one-time flag word (PLAYER_FLAG_PLOT_EFFECT, frame/svc_online.h)
  double missionElapsedTime;  // seconds of story text shown
  int32_t storyStep;          // the temple number of the story temple tapped last
};
PlayerDataState& GetPlayerData();

// The follower name pool in the chunk: NextNameId, the count, then per name in id order {u32
// owned, u32 id, u32 length L, the text and a NUL padded to (L & ~3) + 4 bytes}.
struct FollowerNamePool {
  static size_t SavedSize();
  static void Write(ChunkWriter& out);
  // Reads the whole pool first and changes nothing when it does not fit the chunk; otherwise sets
  // NextNameId, empties the pool and inserts every name. False for a pool that did not fit.
  static bool Read(ChunkReader& in);
  static bool Insert(uint32_t id, const char* text, int32_t owned);
};

// Saver of "playerdatav16".
uint8_t* SavePlayerDataChunk(int32_t* length);
// Loaders, one a version. A chunk shorter than its version's fields (or whose counts do not fit it)
// changes nothing and is logged.
void LoadPlayerDataV1(int32_t length, const uint8_t* data);
void LoadPlayerDataV2(int32_t length, const uint8_t* data);
void LoadPlayerDataV3(int32_t length, const uint8_t* data);
void LoadPlayerDataV4(int32_t length, const uint8_t* data);
void LoadPlayerDataV5(int32_t length, const uint8_t* data);
void LoadPlayerDataV6(int32_t length, const uint8_t* data);
void LoadPlayerDataV7(int32_t length, const uint8_t* data);
void LoadPlayerDataV8(int32_t length, const uint8_t* data);
void LoadPlayerDataV9(int32_t length, const uint8_t* data);
void LoadPlayerDataV10(int32_t length, const uint8_t* data);
void LoadPlayerDataV11(int32_t length, const uint8_t* data);
void LoadPlayerDataV12(int32_t length, const uint8_t* data);
void LoadPlayerDataV13(int32_t length, const uint8_t* data);
void LoadPlayerDataV14(int32_t length, const uint8_t* data);
void LoadPlayerDataV15(int32_t length, const uint8_t* data);
void LoadPlayerDataV16(int32_t length, const uint8_t* data);
