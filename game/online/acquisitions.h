// Acquisitions: how many of each item (cards and store items, named by the one-at-a-time hash of
// their name) the player has obtained and used up, and the limits the game sets up for each item
// every run: how many may be held at once (stock) and how many may ever be obtained (acquisition).
// Only the counts are saved, in the "AcquisitionsV1" chunk; the limits come from the tables again.
//
// SetupItemLimits, GetItemHeldCount, CanAcquireItem and AcquireItem are declared with the frame's
// services (frame/svc_online.h); their numbers are taken as unsigned 32-bit values, so a limit of -1 is the largest there is.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/svc_online.h"

constexpr char ACQUISITIONS_CHUNK[] = "AcquisitionsV1";
// What a limit that was never set up reads as: large enough to be no limit, and small enough that
// a count added to it cannot wrap.
constexpr uint32_t ACQUISITION_LIMIT_UNSET = 0x0FFFFFFF;
constexpr int32_t ACQUISITIONS_ENTRY_BYTES = 8;
constexpr int32_t ACQUISITIONS_HEAD_BYTES = 8;

// Empties the counts and the limits: a level start and the HUD's test call begin from nothing.
void ResetAcquisitions();
int32_t GetItemAcquiredCount(uint32_t item);
// Adds n to the consumed count when at least n are held; otherwise changes nothing and says false.
bool ConsumeItem(uint32_t item, int32_t count);

// The "AcquisitionsV1" chunk: u32 na, u32 nc, then na acquired and nc consumed entries {u32 item,
// u32 count}, each map in ascending item order. The saver first hands the store orders awaiting a
// save to confirmation, since the chunk it writes holds their items.
uint8_t* SaveAcquisitions(int32_t* length);
// Sets the counts the chunk holds (other entries stay) and claims the unlock key of every item
// acquired at least once. A chunk whose counts do not match its length changes nothing and is
// logged.
void LoadAcquisitions(int32_t length, const uint8_t* data);
