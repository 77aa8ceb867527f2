// Analytics: the game reports play and progress to two outside HTTP services. Every event of the
// game goes to the collect service, in batches {"eventList":[...]} signed with the MD5 of the body
// and a salt (the signature travels in the URL). The REST service takes four categories of events,
// each a flat object of texts, signed with the MD5 of the body and a signing key (the signature
// travels in the "Authentication" header); the game queues nothing for it yet, but its queues are
// flushed every frame and at shut-down like the collect queue.
//
// Events live in memory only: a batch leaves its queue when it is built, whatever the request's
// outcome, and nothing is sent again. Each service has at most one request in flight; a request
// whose start is refused drops its batch and leaves the service idle. The shut-down drain is
// bounded ("AnalyticsDrainMs", default 3000 ms in all) and logs what it leaves unsent.
//
// Settings ([ZYR]); none has a built-in value, so a game without them sends nothing (each batch is
// dropped with one log line a run) and no key or salt is ever part of the program:
//   "AnalyticsCollectUrl"   the collect service's root URL ("collect/api" follows); in a ".qcf" file
//                           quoted, since "//" starts a comment: AnalyticsCollectUrl = "http://host:port"
//   "AnalyticsCollectSalt"  the collect signature's salt
//   "AnalyticsCollectIdDev", "AnalyticsCollectIdStaging", "AnalyticsCollectIdLive"
//                           the collect service's id of each environment
//   "AnalyticsRestUrl"      the REST service's root URL (the version path "1" follows)
//   "AnalyticsGameKey"      the REST service's game key (part of its URLs)
//   "AnalyticsRestKey"      the REST signing key
//   "AnalyticsDrainMs"      the bound of the shut-down drain
// The log never shows a key, the salt or a signature: the "Sending" line shows the URL with the
// game key replaced by "...".
//
// Application thread only: completions of the engine's HTTP client arrive during the system
// layer's yield. Every log line goes to the analytics channel.
#pragma once
#include <cstddef>
#include <cstdint>

#include "frame/svc_online.h"

enum AnalyticsEnvironment : int32_t { ANALYTICS_DEV = 0, ANALYTICS_STAGING = 1, ANALYTICS_LIVE = 2 };
constexpr int ANALYTICS_ENVIRONMENTS = 3;

enum AnalyticsCategory : int32_t {
  ANALYTICS_DESIGN = 0,
  ANALYTICS_QUALITY = 1,
  ANALYTICS_BUSINESS = 2,
  ANALYTICS_USER = 3,
};
constexpr int ANALYTICS_CATEGORIES = 4;

constexpr int ANALYTICS_ID_TEXT_SIZE = 256;
constexpr int ANALYTICS_VERSION_TEXT_SIZE = 64;
constexpr int32_t ANALYTICS_DRAIN_DEFAULT_MS = 3000;
constexpr uint32_t ANALYTICS_WAIT_US = 5000;  // one wait of the shut-down drain
constexpr uint32_t ANALYTICS_RESPONSE_READ = 1024;

// A REST event: pairs of texts kept in ascending key order (byte by byte, a key before the longer
// keys it begins); setting a key that is present replaces its value.
class AnalyticsRestEvent;
AnalyticsRestEvent* CreateAnalyticsRestEvent();
// False, with nothing changed, when a text is null or no memory is left.
bool SetAnalyticsRestValue(AnalyticsRestEvent* event, const char* key, const char* value);

// id 0 means none; otherwise MakeAnalyticsIds(id). Creates the queues only the first time. The
// flag is unused.
void InitAnalytics(int64_t id, int32_t flag);
// User id "%lli" of id (device property 25 when id is 0), client version "v1", a new session id
// "SESS_<low 32 bits of UTC ms>_<property 25>"; hands the id to the session as the player id.
void MakeAnalyticsIds(int64_t id);
// "DEV", "STAGING" or "LIVE", letter case ignored; any other name changes nothing.
void SelectAnalyticsEnvironment(const char* name);
AnalyticsEnvironment GetAnalyticsEnvironment();
const char* GetAnalyticsUserId();
const char* GetAnalyticsSessionId();
const char* GetAnalyticsClientVersion();

// Appends an event (one JSON object text, length bytes) to the collect queue, which keeps a copy.
// Dropped with a log line before InitAnalytics or after ShutdownAnalytics.
void QueueCollectEvent(const char* text, size_t length);
// Appends the event to the category's queue, which then owns it (freed at once when it cannot
// be queued).
void QueueAnalyticsRestEvent(int32_t category, AnalyticsRestEvent* event);

// Once a frame: FlushAnalytics, then a collect batch when none is in flight and events wait.
void UpdateAnalytics();
// A REST batch of the lowest category that holds events, when no REST request is in flight.
void FlushAnalytics();
// Build, sign and start one request; the callers make sure the service is idle.
void SendCollectBatch();
void SendAnalyticsBatch(int32_t category);
// Sends what is queued, waits (bounded) for the requests, then releases the queues.
void ShutdownAnalytics();
// The progress-metric hook: it does nothing.
// TrackMetric: declared once, in frame/svc_online.h, for its callers below.

// What the module holds, for its callers' checks.
int32_t AnalyticsCollectQueueCount();
// The text of the queued collect event at that place and its length; null when there is none.
const char* AnalyticsCollectEventAt(int32_t index, size_t* length);
int32_t AnalyticsRestQueueCount(int32_t category);  // -1 without queues or for a bad category
bool AnalyticsCollectBusy();
bool AnalyticsRestBusy();
bool AnalyticsQueuesExist();
