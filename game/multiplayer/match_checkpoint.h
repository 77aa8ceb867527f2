// Match checkpoints, a test aid that is off unless [ZYR] "CheckpointSeconds" holds a positive whole
// number N: in game mode 2, whenever the session time passes a multiple of N seconds, the game logs
// one line on the "Network: " channel,
//   "Checkpoint <second> land <hex> abodes <count> <hex> followers <side 0> <side 1> swamps <count> <hex>"
// with the whole session second of the multiple, a checksum of every column height of the map, an
// order-free checksum of the abodes by network id and owner, the follower counts of sides 0 and 1
// as the match check counts them, and an order-free checksum of the swamp's pools by their squares.
// Both machines count session time from the host's clock, so two games' logs can be compared line
// by line. Nothing in the world changes; the first frame of game mode 2 reads the whole map once,
// so every block of it is loaded from then on.
//
// Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t MATCH_CHECKPOINT_LINE_MAX = 160;

// The line of the current world for a session second (without the channel's prefix).
void FormatMatchCheckpoint(int32_t second, char* out, size_t size);
// Once a frame: logs the line when a checkpoint second has been reached since the last one. Reads
// the setting when game mode 2 begins.
void MatchCheckpointStep();
