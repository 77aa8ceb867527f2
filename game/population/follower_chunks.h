// The follower chunks: every follower of the world with its body, and the navigation groups they
// walk in, saved as "followersv9" and read from every version back to "followersv2".
//
// Chunk "followersv9", little-endian: 1,024 bytes of group words (written as zeros, skipped on
// reading: they held the groups' path agents, which a group asks for anew when its first member
// joins it again), u32 n and n goal records {u32 group, f32 x, y, z} for the groups in use in
// ascending order, u32 c (256) and c u16 group states (read past: the states start over at 0),
// then one 96-byte record per agent of the pool's active list, head first (FOLLOWER_RECORD_V9).
// Older versions share the head and differ in their records (FollowerRecordBytes).
//
// The saved names of the record map onto the agent thus: owner is the allegiance, the job kind and
// state are the job and its balance row, the job time is the job timer, the job progress the life,
// the job count the champion strength, the progress target the life last reported, the three
// meters the flare, temple-boost and click-boost timers, the spare word the spare timer's bits,
// the sex byte the variant, the restart count the sit count.
//
// A chunk is outside input: its head is read whole and checked against the chunk before anything
// changes, a group index must name one of the 256 groups, and a record is read only when the chunk
// holds all of it. A damaged head skips the chunk, a damaged record (off the map, a kind, job,
// row or action no follower has, a group outside the table, a record cut short) skips that record;
// each leaves one line on channel 48. Records beyond the pool's 1,024 agents are dropped with one
// line for the chunk.
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr char FOLLOWERS_CHUNK[] = "followersv9";
constexpr int FOLLOWER_OLDEST_VERSION = 2;
constexpr int FOLLOWER_NEWEST_VERSION = 9;
constexpr int32_t FOLLOWER_GROUP_WORDS_BYTES = 1024;
constexpr int32_t FOLLOWER_GOAL_RECORD_BYTES = 16;
constexpr int32_t FOLLOWER_CHUNK_FIXED_BYTES = 1544;  // words, n, c and 256 states
constexpr int32_t FOLLOWER_RECORD_V9 = 96;

// The record size of a version 2..9; 0 for any other.
int32_t FollowerRecordBytes(int version);

// Saver of "followersv9": 16 x (n + 6a) + 1,544 bytes for a agents and n groups in use.
uint8_t* SaveFollowersChunk(int32_t* length);

void LoadFollowerV2(int32_t length, const uint8_t* data);
void LoadFollowerV3(int32_t length, const uint8_t* data);
void LoadFollowerV4(int32_t length, const uint8_t* data);
void LoadFollowerV5(int32_t length, const uint8_t* data);
void LoadFollowerV6(int32_t length, const uint8_t* data);
void LoadFollowerV7(int32_t length, const uint8_t* data);
void LoadFollowerV8(int32_t length, const uint8_t* data);
void LoadFollowerV9(int32_t length, const uint8_t* data);
