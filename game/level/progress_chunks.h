// The small chunks that keep the player's progress and money between runs: the save time with the
// server flags and the store locale ("timev1" to "timev4"), the server's old gem totals
// ("gemdatav2"), the ledger ("TransactionsV1"), the claimed unlock keys ("UnlocksV1", "UnlocksV2"),
// the HUD's card list ("cardData_V1"), the gems lying in the world ("WorldGemsv1"), mission
// completion ("MissionProgressV1", "MissionProgressV2") and the player's two names with the save
// counter ("NamesV1"). The wallet, the tutorial flags, the commandments and the acquisitions keep
// their chunk functions with their own state.
//
// Every count and length a chunk holds is checked against the chunk before it is used: a chunk
// that does not hold what it claims changes nothing and is logged (channel 10).
//
// Application thread only.
#pragma once
#include <cstdint>
#include <vector>

constexpr char TIME_CHUNK[] = "timev4";
constexpr int32_t TIME_CHUNK_BYTES = 52;
constexpr int32_t STORE_LOCALE_TEXT_BYTES = 16;
constexpr int32_t GEM_DATA_BYTES = 12;
constexpr int32_t UNLOCK_ENTRY_BYTES = 8;
constexpr int32_t WORLD_GEMS_CHUNK_BYTES = 600;
constexpr int32_t MISSION_PROGRESS_BYTES = 64;
constexpr uint32_t NAMES_FORMAT = 2;

// "timev4": u64 UTC milliseconds of the save, i32 whole seconds of world time, u64 packed server
// flags, the store's country and currency as 16 bytes each. Older versions hold a prefix of it.
uint8_t* SaveTimeChunk(int32_t* length);
void LoadTimeV1(int32_t length, const uint8_t* data);
void LoadTimeV2(int32_t length, const uint8_t* data);
void LoadTimeV3(int32_t length, const uint8_t* data);
// The store texts are terminated at their last byte whatever the file holds.
void LoadTimeV4(int32_t length, const uint8_t* data);

// "gemdatav2" (read only): u32 gems gained, u32 unused, u32 gems spent; totals above the wallet's
// are posted to the ledger as server gem updates.
void LoadGemDataV2(int32_t length, const uint8_t* data);

// "TransactionsV1": the ledger's own block.
uint8_t* SaveTransactionsChunk(int32_t* length);
void LoadTransactionsChunk(int32_t length, const uint8_t* data);

// "UnlocksV2": {u32 key, u32 claim time} per claimed key in key order; "UnlocksV1": u32 keys only,
// claimed now.
uint8_t* SaveUnlocksChunk(int32_t* length);
void LoadUnlocksV1(int32_t length, const uint8_t* data);
void LoadUnlocksV2(int32_t length, const uint8_t* data);

// The HUD's card list (its card code reads it) and the completed flag of each of the 64 mission
// records: kept here, with their chunks, until their owners hold them.
std::vector<uint32_t>& GetHudCardData();
uint8_t* GetMissionCompletedFlags();

// "cardData_V1": u32 n, n x u32 of the HUD's card list; loading appends.
uint8_t* SaveCardDataChunk(int32_t* length);
void LoadCardDataChunk(int32_t length, const uint8_t* data);

// "WorldGemsv1": the world gem table as it stands in memory.
uint8_t* SaveWorldGemsChunk(int32_t* length);
void LoadWorldGemsChunk(int32_t length, const uint8_t* data);

// "MissionProgressV2": a byte a mission record, 1 when completed; "MissionProgressV1" clears them.
uint8_t* SaveMissionProgressChunk(int32_t* length);
void LoadMissionProgressV1(int32_t length, const uint8_t* data);
void LoadMissionProgressV2(int32_t length, const uint8_t* data);

// "NamesV1": u32 format 2, u32 L1, u32 L2, the chosen name and the followers' name each
// NUL-terminated in its (length + 4) & ~3 bytes, u32 save counter. The saver writes the counter
// and then advances it.
uint8_t* SaveNamesChunk(int32_t* length);
void LoadNamesChunk(int32_t length, const uint8_t* data);
