// Totems: every player has one marker on the map that gathers the player's followers (they walk to
// it, explore around it and worship there) and that is raised (active) or lowered. The state lives
// in G (totems[], totemRaisedMask, totemPresentMask, totemFlags); the belief a raised totem costs
// each second is charged by the frame loop, which this module only tells to forgive what it owes. A
// raised totem moved by a unit or less stays where it is.
//
// Every entry refuses a player outside 0..7 and a position that is not finite, so a bad index or
// value from a received event changes nothing. The receiver of the other players' totem events
// also refuses an event that names another player than its sender (multiplayer/net_events.cpp).
//
// Reads the tunable ShowEnemyTotem (app/game_loop_services.cpp): above 0 other players' totems
// show their effect. Application thread only.
#pragma once
#include <cstdint>

#include "frame/svc_world_update.h"
#include "level/level_neighbours.h"

// Above 0, other players' totems show their effect (a tunable the frame loop's services register,
// app/game_loop_services.cpp).
extern float ShowEnemyTotem;

constexpr int32_t TOTEM_PLAYERS = 8;
constexpr uint32_t TOTEM_FLAG_STAYS_LOWERED = 2u;  // bit of G->totemFlags: a moved totem stays lowered

// Sound events of the totem.
constexpr uint32_t SOUND_TOTEM_PLACE = 0x345AC3F1u;
constexpr uint32_t SOUND_TOTEM_RAISE = 0x5ACECD95u;
constexpr uint32_t SOUND_TOTEM_LOWER = 0xBCB879B3u;
constexpr uint32_t SOUND_TOTEM_LOWERED = 0xA9850200u;

// Places player p's totem at position (x, y, z, w): unless received the move is sent to the other
// players; the followers' spiral restarts and the worship count drops to 0; the building under it
// is looked up; its effect restarts (for the local player, and for others while ShowEnemyTotem is
// above 0); with raise it is raised. False (nothing changed) for a bad player or position.
bool SetTotemPosition(int32_t player, const float* position, int32_t raise, int32_t received);
// The same at the land height under (x, y).
bool SetTotemPositionXY(int32_t player, float x, float y, int32_t raise, int32_t received);
// A raised totem moved by 1 unit or less stays where it is; otherwise SetTotemPosition, raised
// unless the flag word keeps it lowered, and sent.
bool MoveTotem(int32_t player, const float* position);
// Raised: spiral restarted, worship count and owed belief 0.
void ActivateTotem(int32_t player);
// Lowered: its sounds (the first unless silent), owed belief and worship count 0.
// DeactivateTotem: declared once, in frame/svc_world_update.h, for its callers below.
// Only a raised totem: lowered, its building forgotten, the lowering sent.
void RemoveTotem(int32_t player);

// ---- readers ----
// True while the player's totem is raised; its position (x, y, z) goes to out.
bool GetPlayerTotem(int32_t player, float* out);
uint32_t GetActiveTotemMask();
int32_t GetPlayerWorshipCount(int32_t player);

// ---- what the level start and the test players call ----
// The flag word back to its level-start value (0).
// ClearTotemFlags: declared once, in level/level_neighbours.h, for its callers in game/level.
// The level's placing of a totem at (x, y, z), raised or lowered; quiet: not sent.
// PlaceTotem: declared once, in level/level_neighbours.h, for its callers in game/level.
