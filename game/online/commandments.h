// Commandments: when the scrapbook opens a new page, the play since the last snapshot (trees and
// rocks taken, the heights new abodes were built on, cards, elastic stretches of the land) is
// tested against the rules of the "Commandments Info" table, and up to three of the rules that hold
// are written on the page, the most characteristic first. A rule already given on an earlier page
// ranks by its second priority, so the book does not repeat itself.
//
// The ratios are single-precision divisions of whole counts, as the table's thresholds were tuned
// against: a zero divisor gives an infinite or NaN ratio, and a NaN ratio passes no test.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/boot_data.h"
#include "online/player_profile.h"

constexpr float COMMANDMENT_MISSING_THRESHOLD = 100.0f;
constexpr float COMMANDMENT_MISSING_PRIORITY = -1.0f;
constexpr int COMMANDMENTS_A_PAGE = 3;
constexpr char COMMANDMENTS_CHUNK[] = "CommandmentsV2";

using CommandmentPage = std::vector<ProfileText, qxcrt::Allocator<ProfileText>>;
using CommandmentPages = std::vector<CommandmentPage, qxcrt::Allocator<CommandmentPage>>;

// Takes the snapshot the next evaluation compares with; the elastic stretches count from 0 again.
void SnapshotPlayerStats();
// Tests the rules against the snapshot and appends one page (possibly empty) to the history.
void EvaluateCommandments();
// Picks up to three of the collected candidates and appends them as a page.
void PickCommandments();

int32_t CountTrees();
int32_t CountRocks();
// Band 0 below loc2Start, 1 strictly between loc2Start and loc3Start, 2 above loc3Start (heights in
// terrain steps); an abode exactly on a limit, or any other band, counts in none.
int32_t CountAbodesAtHeight(int32_t band);
// Rows of the "Rewards Table" whose "Age Available" is set and not above the level.
int32_t CountAvailableCards(int32_t level);

bool IsCommandmentUsed(const char* type);
// The row's values; COMMANDMENT_MISSING_THRESHOLD / _PRIORITY for a type the table lacks.
float GetCommandmentThreshold(const char* type);
float GetCommandmentPriority(const char* type, bool used);
// The row of the index-th commandment of a page: null past the page's end, the "noData" row past
// the history's end.
const CommandmentInfoRow* FetchCommandment(int32_t page, int32_t index);

const CommandmentPages& GetCommandmentHistory();
// The rule names the last evaluation collected, in rule order.
const CommandmentPage& GetCommandmentCandidates();

// The "CommandmentsV2" chunk: u32 pages; a page: u32 texts; a text: u32 length and its bytes. The
// loader replaces the history only when the whole chunk reads; anything else keeps the history as
// it was, with a log line.
uint8_t* SaveCommandmentsChunk(int32_t* length);
void LoadCommandmentsChunk(int32_t length, const uint8_t* data);
