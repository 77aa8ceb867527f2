// The analytics events: each builder turns a moment of the game into one JSON object text and
// queues it for the collect service (online/analytics.h). An event reads
//   {"eventParams":{...},[further objects,]"eventName":"...","sessionID":"...","userID":"...",
//    "goalCounts":{"abodes":n,"belief":n,"followers":n,"gems":n,"level":n,"plots":n}}
// with members from a builder's values written in ascending key order; only "newPlayer" has no
// "goalCounts". Belief and gems, 64-bit in the wallet, are sent as the signed value of their low 32
// bits. Every text, including those from outside (mission names, reasons, card names, store texts),
// goes through the JSON writer's escaping, so every event is valid JSON.
//
// At most one of the mission's end events ("missionCompleted", "missionFailed",
// "missionAbandoned") is queued a level: the first sets a flag that the level start clears.
//
// Application thread only. Builders run only while the analytics queues exist; before that (and
// after the shut-down) their events are dropped with a log line.
#pragma once
#include <cstdint>

struct MsgIapResponse;

// The reason the match state gives when a versus match ends because this side lost its session.
constexpr const char* MISSION_FAILED_CONNECTION_LOST = "Connection lost.";

void AnalyticsGameStarted();
void AnalyticsGameEnded();
void AnalyticsClientDevice();
// From the HUD when its level changes from a value other than 0 to one other than 1.
void AnalyticsLevelUp(int32_t level);
// Queued only while no "state.bin" can be opened: a new installation.
void AnalyticsNewPlayer();

void ClearMissionEndFlag();
void AnalyticsMissionStarted();
void AnalyticsMissionCompleted();
void AnalyticsMissionFailed(const char* reason);
void AnalyticsMissionAbandoned();
// The first item of a finalised order: queued only when the catalogue has its bundle.
void AnalyticsTransaction(const MsgIapResponse& answer);
