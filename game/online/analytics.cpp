/*
 * Collects analytics events in memory and posts them in batches to two HTTP services. Collect
 * events arrive as finished JSON texts in one queue; REST events arrive as key and value pairs in
 * one queue per category. UpdateAnalytics drives the sending, with at most one running request per
 * service, and a batch leaves its queue before its request starts, so a failed batch is not sent
 * again. Everything hangs off g_analytics, including one JSON writer that both services share. The
 * queues exist from InitAnalytics to ShutdownAnalytics, which drains them within a time bound.
 */
#include "online/analytics.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "http/http.h"
#include "multiplayer/session.h"
#include "online/analytics_writer.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "save/md5.h"

// Both texts are qxcrt copies owned by the event that holds the pair. The struct itself frees
// nothing, so the vector may move pairs about freely.
struct AnalyticsRestPair {
  char* key;
  char* value;
};

class AnalyticsRestEvent : public QxCrtAllocated {
 public:
  ~AnalyticsRestEvent() {
    for (AnalyticsRestPair& p : pairs) {
      qxcrt::free(p.key);
      qxcrt::free(p.value);
    }
  }
  // Sorted by key with no key twice, as long as entries go in through SetAnalyticsRestValue; the
  // JSON members come out in this order.
  std::vector<AnalyticsRestPair, qxcrt::Allocator<AnalyticsRestPair>> pairs;
};

namespace {

constexpr int kSettingSize = 256;
constexpr int kUrlSize = 1024;
// Large enough for the longest root: 255 characters, a separator and "collect/api" make 267.
constexpr int kBaseSize = 512;
constexpr int kSaltSize = 64;
constexpr int kWriterCapacity = 256;
constexpr int kPropertyPlayerId = 25;  // the device's user number, -1 where it has none

// The index is the AnalyticsEnvironment value, and kCollectIdSettings is indexed the same way, so
// the two tables must keep the same order.
const char* const kEnvironmentNames[ANALYTICS_ENVIRONMENTS] = {"DEV", "STAGING", "LIVE"};
// Indexed by the category number and used as the last part of the REST URL. The order is also the
// sending order, since FlushAnalytics takes the lowest category that has events.
const char* const kCategoryNames[ANALYTICS_CATEGORIES] = {"design", "quality", "business", "user"};
const char* const kCollectIdSettings[ANALYTICS_ENVIRONMENTS] = {"AnalyticsCollectIdDev", "AnalyticsCollectIdStaging",
                                                                 "AnalyticsCollectIdLive"};

// Owns its text, which is freed when the batch is built or the queue is dropped. The length does
// not count the closing zero.
struct QueuedText {
  char* text;
  uint32_t length;
};
using CollectQueue = std::vector<QueuedText, qxcrt::Allocator<QueuedText>>;
using RestQueue = std::vector<AnalyticsRestEvent*, qxcrt::Allocator<AnalyticsRestEvent*>>;

// A service's request: the client while it runs, its body until its completion, and a client whose
// completion has run. That one is deleted on the next step outside the client's callbacks: the
// client still touches itself after its completion returns.
struct ServiceRequest {
  // Non-null means the service is busy; no further batch starts until it is null again.
  CQxHTTP* client;
  char* body;
  CQxHTTP* finished;
  bool offReported;  // "not configured" is logged once a run
};

struct ServiceSettings {
  char collectRoot[kSettingSize];
  char collectSalt[kSaltSize];
  char collectIds[ANALYTICS_ENVIRONMENTS][kSettingSize];
  char restRoot[kSettingSize];
  char gameKey[kSettingSize];
  char restKey[kSettingSize];
  int32_t drainMs;
};

struct AnalyticsState {
  AnalyticsEnvironment environment;
  char userId[ANALYTICS_ID_TEXT_SIZE];
  char sessionId[ANALYTICS_ID_TEXT_SIZE];
  char clientVersion[ANALYTICS_VERSION_TEXT_SIZE];
  CollectQueue* collect;  // null before InitAnalytics and after ShutdownAnalytics
  RestQueue* rest[ANALYTICS_CATEGORIES];
  ServiceRequest collectRequest;
  ServiceRequest restRequest;
  QxJsonAllocator* jsonAllocator;
  AnalyticsJsonBuffer* jsonBuffer;
  AnalyticsJsonWriter* jsonWriter;
  ServiceSettings settings;
  // Keeps a later InitAnalytics from building the queues again; resetAnalytics clears it with the
  // rest of the state.
  bool shutDown;
};

AnalyticsState g_analytics{};

// Ends a request in any state, running or finished. The clients go before the body, so no client
// is left holding a freed text.
void endRequest(ServiceRequest& r) {
  delete r.client;
  delete r.finished;
  qxcrt::free(r.body);
  r.client = nullptr;
  r.finished = nullptr;
  r.body = nullptr;
}

// Must not be reached from inside a client's completion, because it deletes the client that
// finishRequest parked here.
void reapFinished(ServiceRequest& r) {
  delete r.finished;
  r.finished = nullptr;
}

void freeCollectQueue() {
  if (!g_analytics.collect) return;
  for (QueuedText& t : *g_analytics.collect) qxcrt::free(t.text);
  QxCrtDelete(g_analytics.collect);
  g_analytics.collect = nullptr;
}

void freeRestQueues() {
  for (RestQueue*& queue : g_analytics.rest) {
    if (!queue) continue;
    for (AnalyticsRestEvent* e : *queue) delete e;
    QxCrtDelete(queue);
    queue = nullptr;
  }
}

void freeWriter() {
  QxCrtDelete(g_analytics.jsonWriter);
  QxCrtDelete(g_analytics.jsonBuffer);
  QxCrtDelete(g_analytics.jsonAllocator);
  g_analytics.jsonWriter = nullptr;
  g_analytics.jsonBuffer = nullptr;
  g_analytics.jsonAllocator = nullptr;
}

// Everything owned is released first, since the assignment at the end only overwrites the
// pointers. Nothing is sent and no completion is awaited here.
void resetAnalytics() {
  endRequest(g_analytics.collectRequest);
  endRequest(g_analytics.restRequest);
  freeCollectQueue();
  freeRestQueues();
  freeWriter();
  g_analytics = AnalyticsState{};
}
GAME_RESET_HOOK(Analytics, resetAnalytics);

// A setting of [ZYR] that fits the buffer; empty when absent. A value too long for its buffer is
// not used (a cut key or URL would only fail later, further from its cause).
void readSetting(const char* key, char* out, size_t size) {
  char text[kSettingSize] = {};
  // Cleared before anything can fail, so an absent or overlong setting reads the same as an empty
  // one.
  out[0] = '\0';
  if (zyrConfigGetString("ZYR", key, text) != 0) return;
  text[sizeof text - 1] = '\0';
  // The closing zero needs a place too: the 64-byte salt buffer takes at most 63 characters.
  if (std::strlen(text) >= size) {
    LogPrint(LOG_ANALYTICS, "The setting %s is too long and is not used.", key);
    return;
  }
  std::strcpy(out, text);
}

void readSettings() {
  ServiceSettings& s = g_analytics.settings;
  readSetting("AnalyticsCollectUrl", s.collectRoot, sizeof s.collectRoot);
  readSetting("AnalyticsCollectSalt", s.collectSalt, sizeof s.collectSalt);
  for (int i = 0; i < ANALYTICS_ENVIRONMENTS; ++i)
    readSetting(kCollectIdSettings[i], s.collectIds[i], sizeof s.collectIds[i]);
  readSetting("AnalyticsRestUrl", s.restRoot, sizeof s.restRoot);
  readSetting("AnalyticsGameKey", s.gameKey, sizeof s.gameKey);
  readSetting("AnalyticsRestKey", s.restKey, sizeof s.restKey);
  char drain[kSettingSize];
  readSetting("AnalyticsDrainMs", drain, sizeof drain);
  // Set first, so an absent or refused text leaves the default in place.
  s.drainMs = ANALYTICS_DRAIN_DEFAULT_MS;
  if (drain[0] != '\0') {
    char* end = nullptr;
    const long ms = std::strtol(drain, &end, 10);
    // The whole text must be a number from 0 to 600000 (ten minutes): "2000" is taken, while
    // "2000ms" stops at the "m" and is ignored.
    if (*end == '\0' && ms >= 0 && ms <= 600000) s.drainMs = static_cast<int32_t>(ms);
    else LogPrint(LOG_ANALYTICS, "Ignoring the drain bound \"%s\".", drain);
  }
}

// root + "/" + path, without a doubled separator.
void joinUrl(char* out, size_t size, const char* root, const char* path) {
  // The path must come without a leading slash: "root" and "root/" both give "root/1" for the path
  // "1".
  const size_t length = std::strlen(root);
  const bool slash = length > 0 && root[length - 1] == '/';
  std::snprintf(out, size, "%s%s%s", root, slash ? "" : "/", path);
}

// MD5 over the body followed directly by the secret, as hex text. The caller's buffer must hold
// all of md5.hex, hence the MD5_DIGEST_BYTES * 2 + 1 at both callers.
void signature(const char* body, size_t length, const char* secret, char* hex) {
  Md5Context md5;
  Md5Start(&md5);
  md5.Update(body, length);
  md5.Update(secret, std::strlen(secret));
  md5.Final();
  std::memcpy(hex, md5.hex, sizeof md5.hex);
}

// Takes the writer's text as the service's pending body.
char* copyText(const char* text, size_t length) {
  // The extra byte is for the closing zero, which the log needs when it prints a body with %s.
  auto* copy = static_cast<char*>(qxcrt::malloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Starts the service's request; on a refused start the batch is dropped and the service is idle.
void startRequest(ServiceRequest& r, const char* url, const char* header, const char* value, size_t length,
                  QxHttpHeaderCallback completion, const char* name) {
  auto* client = new CQxHTTP();
  if (!client) {
    LogPrint(LOG_ANALYTICS, "%s - Failed: no memory for the request; %u bytes dropped.", name,
             static_cast<unsigned>(length));
    qxcrt::free(r.body);
    r.body = nullptr;
    return;
  }
  client->SetRequestHeader(header, value);
  // Stored before Post, because the completion may run inside that call and finishRequest ignores
  // a client that is not the service's current one.
  r.client = client;
  const int32_t started = client->Post(url, r.body, static_cast<uint32_t>(length), completion, nullptr);
  // A start that failed on the way may already have run the completion, which ended the request.
  if (started == 0 || r.client != client) return;
  LogPrint(LOG_ANALYTICS, "%s - Failed: the request did not start (%i); %u bytes dropped.", name, started,
           static_cast<unsigned>(length));
  // Reached only when the completion has not run, so the client and the body are still this
  // function's to release.
  r.client = nullptr;
  delete client;
  qxcrt::free(r.body);
  r.body = nullptr;
}

// The completion of a service's request: the client's error, or a status other than 2xx, is a
// failure; either way the request ends and its events are gone.
void finishRequest(ServiceRequest& r, CQxHTTP* client, const char* name) {
  // A completion from a client the service no longer holds must not end the request that runs now.
  if (!client || client != r.client) return;
  // Clearing the client makes the service idle at once, while the object itself stays alive in
  // finished until the next reapFinished.
  r.client = nullptr;
  r.finished = client;
  const int32_t error = client->Error();
  const int32_t status = client->StatusCode();
  if (error != 0) {
    LogPrint(LOG_ANALYTICS, "%s - Failed: error %i", name, error);
  } else if (status < 200 || status > 299) {
    LogPrint(LOG_ANALYTICS, "%s - Failed: error %i", name, status);
  } else {
    LogPrint(LOG_ANALYTICS, "%s - Success", name);
    char response[ANALYTICS_RESPONSE_READ];
    // The text read is not used; the status alone has already decided the outcome.
    client->ReadContent(response, sizeof response);
  }
  qxcrt::free(r.body);
  r.body = nullptr;
}

void GsASend(CQxHTTP* client, void*) { finishRequest(g_analytics.collectRequest, client, "GsASend"); }
void GASend(CQxHTTP* client, void*) { finishRequest(g_analytics.restRequest, client, "GASend"); }

// Folds only the ASCII letters. "live" equals "LIVE"; "live" and "lives" differ at the fifth
// character, where zero meets "S".
bool textsEqualIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = (*a >= 'a' && *a <= 'z') ? *a - 32 : *a;
    const int cb = (*b >= 'a' && *b <= 'z') ? *b - 32 : *b;
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

int32_t restQueued() {
  int32_t n = 0;
  for (RestQueue* q : g_analytics.rest)
    if (q) n += static_cast<int32_t>(q->size());
  return n;
}

// The drain's clock: the system layer's timer. A short yield may return at once, so the waits are
// not time; they are counted only as a net for a timer that does not move.
constexpr int64_t kDrainWaitsPerMs = 100;
// Shared by all the waits of one shutdown, so the bound covers them together and not each queue. A
// bound of 0 has expired at the first check, since 0 >= 0, and nothing more is sent.
struct DrainClock {
  int64_t startMs;
  int64_t waits;
  int32_t boundMs;
  bool expired() const {
    // The second test ends the drain even if the timer stands still: a bound of 2000 ms allows
    // 200000 waits.
    return static_cast<int64_t>(zyrTimerGetMs()) - startMs >= boundMs || waits >= boundMs * kDrainWaitsPerMs;
  }
  void wait() {
    qxcrt::usleep(ANALYTICS_WAIT_US);
    ++waits;
    // UpdateAnalytics does not run during the drain, so finished clients are deleted here, outside
    // their callbacks.
    reapFinished(g_analytics.collectRequest);
    reapFinished(g_analytics.restRequest);
  }
};

}  // namespace

// ---- the writer ----------------------------------------------------------------------------------

AnalyticsJsonWriter* BeginAnalyticsJson() {
  // Null while the queues are not set up; callers must check. Clearing the shared buffer ends the
  // life of the text last returned by AnalyticsJsonText, so a text that is still needed has to be
  // copied before the next call.
  if (!g_analytics.jsonWriter) return nullptr;
  g_analytics.jsonBuffer->Clear();
  g_analytics.jsonWriter->Reset(*g_analytics.jsonBuffer);
  return g_analytics.jsonWriter;
}

const char* AnalyticsJsonText(size_t* length) {
  if (!g_analytics.jsonBuffer) {
    *length = 0;
    return "";
  }
  *length = g_analytics.jsonBuffer->GetSize();
  return g_analytics.jsonBuffer->GetString();
}

// ---- REST events ---------------------------------------------------------------------------------

AnalyticsRestEvent* CreateAnalyticsRestEvent() { return new AnalyticsRestEvent(); }

bool SetAnalyticsRestValue(AnalyticsRestEvent* event, const char* key, const char* value) {
  if (!event || !key || !value) return false;
  // The copy is made before the event is touched, so running out of memory leaves the old value
  // standing.
  char* copy = qxcrt::strdup(value);
  if (!copy) return false;
  auto& pairs = event->pairs;
  // Finds the first key not less than the new one, which is both the place of an equal key and the
  // insertion point. With "a" and "c" present, "b" stops at 1 and goes between them.
  size_t at = 0;
  while (at < pairs.size() && std::strcmp(pairs[at].key, key) < 0) ++at;
  if (at < pairs.size() && std::strcmp(pairs[at].key, key) == 0) {
    qxcrt::free(pairs[at].value);
    pairs[at].value = copy;
    return true;
  }
  char* keyCopy = qxcrt::strdup(key);
  if (!keyCopy) {
    qxcrt::free(copy);
    return false;
  }
  // The event takes over both copies here.
  pairs.insert(pairs.begin() + static_cast<long>(at), AnalyticsRestPair{keyCopy, copy});
  return true;
}

// ---- set-up and identity -------------------------------------------------------------------------

void InitAnalytics(int64_t id, int32_t) {
  // Runs before the early return below, so a repeated call with a non-zero id still renews the ids
  // although the queues are built only once.
  if (id != 0) MakeAnalyticsIds(id);
  if (g_analytics.collect || g_analytics.shutDown) return;
  readSettings();
  for (RestQueue*& queue : g_analytics.rest) queue = QxCrtNew<RestQueue>();
  g_analytics.collect = QxCrtNew<CollectQueue>();
  g_analytics.jsonAllocator = QxCrtNew<QxJsonAllocator>();
  // Each part is built on the one before it, so a failure leaves the later ones null, and checking
  // the writer alone covers all three.
  if (g_analytics.jsonAllocator)
    g_analytics.jsonBuffer = QxCrtNew<AnalyticsJsonBuffer>(g_analytics.jsonAllocator, kWriterCapacity);
  if (g_analytics.jsonBuffer)
    g_analytics.jsonWriter = QxCrtNew<AnalyticsJsonWriter>(*g_analytics.jsonBuffer, g_analytics.jsonAllocator);
  bool made = g_analytics.collect && g_analytics.jsonWriter;
  for (RestQueue* queue : g_analytics.rest) made = made && queue;
  if (!made) {
    LogPrint(LOG_ANALYTICS, "No memory for the analytics queues; no event will be sent.");
    // All or nothing: the rest of the code takes a non-null collect queue as the sign that
    // everything exists. As collect is null again, a later InitAnalytics may retry.
    freeCollectQueue();
    freeRestQueues();
    freeWriter();
  }
}

void MakeAnalyticsIds(int64_t id) {
  // The device number stands in for a missing id; where the device has none, the user id becomes
  // "-1".
  if (id == 0) id = zyrDeviceGetInt(kPropertyPlayerId);
  std::snprintf(g_analytics.clientVersion, sizeof g_analytics.clientVersion, "v1");
  std::snprintf(g_analytics.userId, sizeof g_analytics.userId, "%lli", static_cast<long long>(id));
  SetPlayerId64(static_cast<uint64_t>(id));
  // Only the low 32 bits of the time are kept, read as signed: 3000000000 prints as -1294967296. A
  // time of 1000 on device number 7 gives "SESS_1000_7".
  const auto utcLow = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(zyrTimerGetUTC())));
  std::snprintf(g_analytics.sessionId, sizeof g_analytics.sessionId, "SESS_%i_%i", utcLow,
                zyrDeviceGetInt(kPropertyPlayerId));
}

// Case does not matter. A null or unknown name leaves the environment as it was, which is DEV
// (index 0) until one has been chosen.
void SelectAnalyticsEnvironment(const char* name) {
  if (!name) return;
  for (int i = 0; i < ANALYTICS_ENVIRONMENTS; ++i) {
    if (textsEqualIgnoringCase(name, kEnvironmentNames[i])) {
      g_analytics.environment = static_cast<AnalyticsEnvironment>(i);
      return;
    }
  }
}

AnalyticsEnvironment GetAnalyticsEnvironment() { return g_analytics.environment; }
const char* GetAnalyticsUserId() { return g_analytics.userId; }
const char* GetAnalyticsSessionId() { return g_analytics.sessionId; }
const char* GetAnalyticsClientVersion() { return g_analytics.clientVersion; }

// ---- queues --------------------------------------------------------------------------------------

void QueueCollectEvent(const char* text, size_t length) {
  // Events that come before InitAnalytics or after ShutdownAnalytics end here.
  if (!g_analytics.collect) {
    LogPrint(LOG_ANALYTICS, "An event came while the analytics queues do not exist; it is dropped.");
    return;
  }
  // The caller keeps its text. It must be one complete JSON value, because SendCollectBatch puts
  // it into the batch as it stands.
  char* copy = text ? copyText(text, length) : nullptr;
  if (!copy) return;
  g_analytics.collect->push_back({copy, static_cast<uint32_t>(length)});
}

// Takes the event over in every case: a refused one is deleted here, so the caller must not use or
// free it afterwards.
void QueueAnalyticsRestEvent(int32_t category, AnalyticsRestEvent* event) {
  if (!event) return;
  if (category < 0 || category >= ANALYTICS_CATEGORIES || !g_analytics.rest[category]) {
    LogPrint(LOG_ANALYTICS, "A REST event of category %i cannot be queued; it is dropped.", category);
    delete event;
    return;
  }
  g_analytics.rest[category]->push_back(event);
}

int32_t AnalyticsCollectQueueCount() {
  return g_analytics.collect ? static_cast<int32_t>(g_analytics.collect->size()) : 0;
}
// The text still belongs to the queue and is gone once the next collect batch is built.
const char* AnalyticsCollectEventAt(int32_t index, size_t* length) {
  if (!g_analytics.collect || index < 0 || index >= AnalyticsCollectQueueCount()) return nullptr;
  const QueuedText& t = (*g_analytics.collect)[static_cast<size_t>(index)];
  if (length) *length = t.length;
  return t.text;
}
int32_t AnalyticsRestQueueCount(int32_t category) {
  // -1 tells a bad category or a missing queue from an empty one, which gives 0; the senders
  // therefore test for more than 0.
  if (category < 0 || category >= ANALYTICS_CATEGORIES || !g_analytics.rest[category]) return -1;
  return static_cast<int32_t>(g_analytics.rest[category]->size());
}
bool AnalyticsCollectBusy() { return g_analytics.collectRequest.client != nullptr; }
bool AnalyticsRestBusy() { return g_analytics.restRequest.client != nullptr; }
bool AnalyticsQueuesExist() { return g_analytics.collect != nullptr; }

// ---- sending -------------------------------------------------------------------------------------

void UpdateAnalytics() {
  // Reaping comes first, while no completion is on the stack, and frees the slot that the next
  // completion will need.
  reapFinished(g_analytics.collectRequest);
  reapFinished(g_analytics.restRequest);
  FlushAnalytics();
  if (!AnalyticsCollectBusy() && AnalyticsCollectQueueCount() > 0) SendCollectBatch();
}

// Sends one category, not all of them: the others wait until the running request has ended. With
// events in categories 1 and 3, this call takes 1 and a later one takes 3.
void FlushAnalytics() {
  if (AnalyticsRestBusy()) return;
  for (int c = 0; c < ANALYTICS_CATEGORIES; ++c) {
    if (AnalyticsRestQueueCount(c) > 0) {
      SendAnalyticsBatch(c);
      return;
    }
  }
}

void SendCollectBatch() {
  ServiceRequest& r = g_analytics.collectRequest;
  AnalyticsJsonWriter* w = BeginAnalyticsJson();
  if (!w || !g_analytics.collect || r.client) return;
  // The finished slot holds a single client. Were the old one still there when this request
  // completes, its pointer would be overwritten and the client lost.
  reapFinished(r);
  w->StartObject();
  WriteJsonKey(*w, "eventList");
  w->StartArray();
  // Splices the text in without parsing it. Two queued events a and b give {"eventList":[a,b]}.
  for (const QueuedText& t : *g_analytics.collect) w->RawValue(t.text, t.length, rapidjson::kObjectType);
  w->EndArray();
  w->EndObject();
  const int32_t events = static_cast<int32_t>(g_analytics.collect->size());
  for (QueuedText& t : *g_analytics.collect) qxcrt::free(t.text);
  // The queue is emptied before the settings are checked, so it does not grow while no service is
  // configured.
  g_analytics.collect->clear();

  const ServiceSettings& s = g_analytics.settings;
  const char* id = s.collectIds[g_analytics.environment];
  if (s.collectRoot[0] == '\0' || s.collectSalt[0] == '\0' || id[0] == '\0') {
    if (!r.offReported)
      LogPrint(LOG_ANALYTICS, "No collect service is configured; events are dropped (%i now).", events);
    r.offReported = true;
    return;
  }
  size_t length = 0;
  const char* body = AnalyticsJsonText(&length);
  // The request needs its own copy, because the other service's next batch clears the shared
  // buffer while this one may still be running.
  r.body = copyText(body, length);
  if (!r.body) return;
  char hex[MD5_DIGEST_BYTES * 2 + 1];
  signature(r.body, length, s.collectSalt, hex);
  char base[kBaseSize];
  joinUrl(base, sizeof base, s.collectRoot, "collect/api");
  // With every part at its longest this is 267 + 1 + 255 + 11 + 32 = 566 characters, the hex
  // digest being 32.
  char url[kUrlSize];
  std::snprintf(url, sizeof url, "%s/%s/%s/%s/%s", base, id, "bulk", "hash", hex);
  startRequest(r, url, "Content-Type", "application/json", length, &GsASend, "GsASend");
}

void SendAnalyticsBatch(int32_t category) {
  ServiceRequest& r = g_analytics.restRequest;
  // A running request leaves the queue untouched, and its events go with a later batch.
  if (category < 0 || category >= ANALYTICS_CATEGORIES || !g_analytics.rest[category] || r.client) return;
  AnalyticsJsonWriter* w = BeginAnalyticsJson();
  if (!w) return;
  reapFinished(r);
  RestQueue& queue = *g_analytics.rest[category];
  w->StartArray();
  for (AnalyticsRestEvent* e : queue) {
    w->StartObject();
    for (const AnalyticsRestPair& p : e->pairs) WriteJsonMember(*w, p.key, p.value);
    w->EndObject();
    // The writer has already put the pairs into its buffer, so the event can go; the queue holds
    // dangling pointers until the clear below.
    delete e;
  }
  w->EndArray();
  const int32_t events = static_cast<int32_t>(queue.size());
  queue.clear();

  size_t length = 0;
  const char* body = AnalyticsJsonText(&length);
  LogPrint(LOG_ANALYTICS, "Analytics length %i", static_cast<int32_t>(length));
  const ServiceSettings& s = g_analytics.settings;
  if (s.restRoot[0] == '\0' || s.gameKey[0] == '\0' || s.restKey[0] == '\0') {
    if (!r.offReported)
      LogPrint(LOG_ANALYTICS, "No REST service is configured; events are dropped (%i now).", events);
    r.offReported = true;
    return;
  }
  r.body = copyText(body, length);
  if (!r.body) return;
  char hex[MD5_DIGEST_BYTES * 2 + 1];
  // The digest covers exactly the bytes that are posted. Here it travels in the Authentication
  // header, whereas the collect service gets it in the URL.
  signature(r.body, length, s.restKey, hex);
  char base[kBaseSize];
  joinUrl(base, sizeof base, s.restRoot, "1");
  char url[kUrlSize];
  std::snprintf(url, sizeof url, "%s/%s/%s", base, s.gameKey, kCategoryNames[category]);
  // A second form of the URL for the log, with the game key replaced by "...".
  char shown[kUrlSize];
  std::snprintf(shown, sizeof shown, "%s/.../%s", base, kCategoryNames[category]);
  LogPrint(LOG_ANALYTICS, "Sending:\n%s\nTo:\n%s", r.body, shown);
  startRequest(r, url, "Authentication", hex, length, &GASend, "GASend");
}

// ---- shut-down -----------------------------------------------------------------------------------

void ShutdownAnalytics() {
  // Without queues there is nothing to drain, and shutDown stays as it is, so InitAnalytics can
  // still build them afterwards.
  if (!g_analytics.collect) return;
  DrainClock clock{static_cast<int64_t>(zyrTimerGetMs()), 0, g_analytics.settings.drainMs};
  for (int c = 0; c < ANALYTICS_CATEGORIES; ++c) {
    LogPrint(LOG_ANALYTICS, "Have %i events to send", AnalyticsRestQueueCount(c));
    // A batch that was dropped (no service, or a refused start) leaves nothing to wait for.
    while (AnalyticsRestQueueCount(c) > 0 && !clock.expired()) {
      // The flush may drop its batch and leave the service idle, so the busy state is asked again
      // before waiting.
      if (!AnalyticsRestBusy()) FlushAnalytics();
      if (AnalyticsRestBusy()) clock.wait();
    }
    while (AnalyticsRestBusy() && !clock.expired()) clock.wait();
  }
  LogPrint(LOG_ANALYTICS, "Have %i events to send gsA", AnalyticsCollectQueueCount());
  // Collect events come last and get only the time the REST queues have left over.
  while (AnalyticsCollectQueueCount() > 0 && !clock.expired()) {
    if (!AnalyticsCollectBusy()) SendCollectBatch();
    if (AnalyticsCollectBusy()) clock.wait();
  }
  while (AnalyticsCollectBusy() && !clock.expired()) clock.wait();

  // Counted before the releases below, which would bring both numbers to zero.
  const int32_t events = restQueued() + AnalyticsCollectQueueCount();
  const int32_t requests = (AnalyticsRestBusy() ? 1 : 0) + (AnalyticsCollectBusy() ? 1 : 0);
  if (events > 0 || requests > 0)
    LogPrint(LOG_ANALYTICS, "Stopped waiting after %i ms: %i events and %i requests are left unsent.",
             g_analytics.settings.drainMs, events, requests);
  // Requests still running at the bound are cut off here by deleting their clients.
  endRequest(g_analytics.collectRequest);
  endRequest(g_analytics.restRequest);
  freeRestQueues();
  freeCollectQueue();
  freeWriter();
  g_analytics.shutDown = true;
}

void TrackMetric(const char*, float, int32_t) {}
