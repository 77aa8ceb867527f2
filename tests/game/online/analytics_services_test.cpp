// The analytics services against the loopback collector: batches and their signatures, one
// request per service, failures, the bounded shut-down drain, the environment and the identity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics_fixture.h"
#include "online/analytics.h"

namespace {

using analyticstest::AnalyticsTest;
using analyticstest::kCollectIds;

class AnalyticsServices : public AnalyticsTest {};

// Builds a REST event from key and value pairs in the given order, repeats included, so a test can
// show how the event sorts them and treats a key set twice.
AnalyticsRestEvent* restEvent(std::vector<std::pair<std::string, std::string>> pairs) {
  AnalyticsRestEvent* e = CreateAnalyticsRestEvent();
  for (const auto& [key, value] : pairs) EXPECT_TRUE(SetAnalyticsRestValue(e, key.c_str(), value.c_str()));
  return e;
}

// The expected bodies contain the queued texts byte for byte, joined by commas within one
// eventList. The signature is the MD5 of that body followed by the salt, so any change to the body
// would also change the path.
TEST_F(AnalyticsServices, CollectBatchesListTheQueuedEventsUnchangedAndAreSigned) {
  startCollector();
  InitAnalytics(0, 0);
  struct Case {
    std::vector<std::string> events;
    std::string body;
  };
  const std::vector<Case> cases = {
      {{R"({"a":1})"}, R"({"eventList":[{"a":1}]})"},
      {{R"({"a":1})", R"({"b":"x"})", R"({"c":{"d":[]}})"}, R"({"eventList":[{"a":1},{"b":"x"},{"c":{"d":[]}}]})"},
  };
  size_t requests = 0;
  for (const Case& c : cases) {
    for (const std::string& e : c.events) queue(e);
    // One update takes the whole queue, so the second case puts three events into a single
    // request.
    UpdateAnalytics();
    EXPECT_EQ(AnalyticsCollectQueueCount(), 0) << "events leave their queue when the batch is built";
    EXPECT_TRUE(AnalyticsCollectBusy());
    ++requests;
    // First waits until the collector has the request, then until the client has seen the answer;
    // only then is the success line in the log and the service ready for the next case.
    ASSERT_TRUE(pumpUntil([&] { return collector_.Requests().size() == requests; }));
    ASSERT_TRUE(pumpUntilIdle());
    const collector::Request r = collector_.Requests().back();
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.verdict, "ok") << "the collector checked the path, the id and the signature";
    // The first id is the development one, which is the environment in use when none has been
    // selected.
    EXPECT_EQ(r.path, "/collect/api/" + kCollectIds[0] + "/bulk/hash/" + collector::Md5Hex(c.body + analyticstest::kSalt));
    EXPECT_EQ(r.contentType, "application/json");
    EXPECT_EQ(r.authentication, "");
  }
  EXPECT_EQ(logCount("Analytics: GsASend - Success"), 2);
  expectNoSecretInLog();
}

TEST_F(AnalyticsServices, EventsQueuedDuringAFlightGoTogetherInTheNextBatch) {
  startCollector();
  // The first request gets no answer, so it stays in flight for as long as the test needs.
  collector_.Script({collector::Answer::Hang});
  InitAnalytics(0, 0);
  queue(R"({"n":1})");
  UpdateAnalytics();
  ASSERT_TRUE(pumpUntil([&] { return collector_.Requests().size() == 1; }));
  queue(R"({"n":2})");
  queue(R"({"n":3})");
  // Gives the service twenty chances to start a second request. The yield of 0 lets the sockets
  // work without moving the timer.
  for (int frame = 0; frame < 20; ++frame) {
    UpdateAnalytics();
    analyticstest::deviceYield(0);
  }
  EXPECT_EQ(AnalyticsCollectQueueCount(), 2) << "one request at a time: the hung one is still in flight";
  EXPECT_EQ(collector_.Requests().size(), 1u);

  // The hung request ends when the collector lets go of it; then one batch carries both.
  collector_.ReleaseHung();
  ASSERT_TRUE(pumpUntil([&] { return collector_.Requests().size() == 2 && !AnalyticsCollectBusy(); }));
  EXPECT_EQ(logCount("GsASend - Failed: error 1"), 1);
  // The event of the hung request is missing: it left the queue with its batch and is not sent
  // again.
  EXPECT_EQ(collector_.Events(), (std::vector<std::string>{R"({"n":2})", R"({"n":3})"}));
}

TEST_F(AnalyticsServices, RestQueuesFlushTheLowerCategoryFirstAndTheOtherAfterItCompletes) {
  startCollector();
  InitAnalytics(0, 0);
  // The user event is queued first on purpose: the order of sending must follow the category and
  // not the time of queueing.
  QueueAnalyticsRestEvent(ANALYTICS_USER, restEvent({{"session_num", "1"}, {"category", "user"}}));
  QueueAnalyticsRestEvent(ANALYTICS_QUALITY, restEvent({{"severity", "info"}, {"message", "a \"quoted\" text"}}));
  // Set in the order b, ab, a, b, and sent as a, ab, b with the second value, 3. The expected body
  // below shows both the sorting and the replacement.
  QueueAnalyticsRestEvent(ANALYTICS_QUALITY, restEvent({{"b", "2"}, {"ab", "1"}, {"a", "0"}, {"b", "3"}}));

  UpdateAnalytics();
  EXPECT_EQ(AnalyticsRestQueueCount(ANALYTICS_QUALITY), 0);
  EXPECT_EQ(AnalyticsRestQueueCount(ANALYTICS_USER), 1) << "the other waits for the first request";
  // A further update while the first request is in flight must not start the second.
  UpdateAnalytics();
  EXPECT_EQ(AnalyticsRestQueueCount(ANALYTICS_USER), 1);
  ASSERT_TRUE(pumpUntil([&] { return collector_.Requests().size() == 2 && !AnalyticsRestBusy(); }));
  const std::vector<collector::Request> requests = collector_.Requests();
  EXPECT_EQ(requests[0].category, "quality");
  EXPECT_EQ(requests[1].category, "user");
  for (const collector::Request& r : requests) EXPECT_EQ(r.verdict, "ok") << r.category;
  // Pairs in ascending key order, a key before the longer keys it begins; a key set twice keeps
  // its last value.
  EXPECT_EQ(requests[0].body,
            R"([{"message":"a \"quoted\" text","severity":"info"},{"a":"0","ab":"1","b":"3"}])");
  EXPECT_EQ(requests[0].path, "/1/" + analyticstest::kGameKey + "/quality");
  EXPECT_EQ(logCount("GASend - Success"), 2);
  // The line gives the size of the body in bytes, worked out here from what the collector
  // received.
  EXPECT_EQ(logCount("Analytics: Analytics length " + std::to_string(requests[0].body.size())), 1);
  EXPECT_NE(logText().find("Sending:\n" + requests[0].body + "\nTo:\nhttp://127.0.0.1:" +
                           std::to_string(collector_.Port()) + "/1/.../quality"),
            std::string::npos)
      << "the URL is shown without the game key";
  expectNoSecretInLog();
}

TEST_F(AnalyticsServices, AFailedRequestIsLoggedItsEventsAreGoneAndTheNextBatchStillGoes) {
  startCollector();
  InitAnalytics(0, 0);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* collectLine;
    const char* restLine;
  };
  const std::vector<Case> cases = {
      {"server error", [&] { collector_.Script({collector::Answer::ServerError, collector::Answer::ServerError}); },
       "Analytics: GsASend - Failed: error 500", "Analytics: GASend - Failed: error 500"},
      {"refused", [&] { ASSERT_TRUE(collector_.Refuse(true)); }, "Analytics: GsASend - Failed: error 1",
       "Analytics: GASend - Failed: error 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    queue(R"({"lost":true})");
    QueueAnalyticsRestEvent(ANALYTICS_DESIGN, restEvent({{"event_id", "lost"}}));
    UpdateAnalytics();
    ASSERT_TRUE(pumpUntilIdle());
    // The log is never cleared between rounds. A count of 1 still holds for both, because the
    // first round logs error 500 and the second error 1.
    EXPECT_EQ(logCount(c.collectLine), 1);
    EXPECT_EQ(logCount(c.restLine), 1);
    EXPECT_EQ(AnalyticsCollectQueueCount(), 0) << "nothing is put back";
    EXPECT_EQ(AnalyticsRestQueueCount(ANALYTICS_DESIGN), 0);
    // Lets connections through again; without it the last part of the test could not reach the
    // collector.
    ASSERT_TRUE(collector_.Refuse(false));
  }
  // Neither round delivered anything, so the single event found at the end must be the later one.
  EXPECT_TRUE(collector_.Events().empty());
  queue(R"({"later":true})");
  UpdateAnalytics();
  ASSERT_TRUE(pumpUntil([&] { return !collector_.Events().empty() && !AnalyticsCollectBusy(); }));
  EXPECT_EQ(collector_.Events(), (std::vector<std::string>{R"({"later":true})"}));
}

TEST_F(AnalyticsServices, ARefusedStartDropsTheBatchAndLeavesTheServiceIdle) {
  // The engine's client starts only plain http requests.
  configure("https://127.0.0.1:1", "ftp://127.0.0.1:1");
  InitAnalytics(0, 0);
  queue(R"({"a":1})");
  QueueAnalyticsRestEvent(ANALYTICS_BUSINESS, restEvent({{"amount", "1"}}));
  // No waiting is needed: the start is refused within this update, so the batch is gone and both
  // services are idle when it returns.
  UpdateAnalytics();
  EXPECT_FALSE(AnalyticsCollectBusy());
  EXPECT_FALSE(AnalyticsRestBusy());
  EXPECT_EQ(AnalyticsCollectQueueCount(), 0);
  EXPECT_EQ(AnalyticsRestQueueCount(ANALYTICS_BUSINESS), 0);
  EXPECT_EQ(logCount("GsASend - Failed: the request did not start"), 1);
  EXPECT_EQ(logCount("GASend - Failed: the request did not start"), 1);
  queue(R"({"b":2})");
  UpdateAnalytics();
  // A second line proves that the service tried again instead of staying blocked by the first
  // refusal.
  EXPECT_EQ(logCount("GsASend - Failed: the request did not start"), 2) << "the service took the next batch";
}

TEST_F(AnalyticsServices, WithoutServiceSettingsBatchesAreDroppedWithOneLineARun) {
  InitAnalytics(0, 0);
  // Three rounds, but one log line for each service: the line comes with the first dropped batch,
  // hence "1 now", and later batches are dropped silently.
  for (int i = 0; i < 3; ++i) {
    queue(R"({"a":1})");
    QueueAnalyticsRestEvent(ANALYTICS_USER, restEvent({{"k", "v"}}));
    UpdateAnalytics();
    UpdateAnalytics();
    EXPECT_FALSE(AnalyticsCollectBusy());
    EXPECT_FALSE(AnalyticsRestBusy());
  }
  EXPECT_EQ(AnalyticsCollectQueueCount(), 0);
  EXPECT_EQ(logCount("No collect service is configured; events are dropped (1 now)."), 1);
  EXPECT_EQ(logCount("No REST service is configured; events are dropped (1 now)."), 1);
}

TEST_F(AnalyticsServices, EventsOutsideTheQueuesLifeAreDroppedWithALogLine) {
  queue(R"({"early":1})");
  EXPECT_FALSE(AnalyticsQueuesExist());
  QueueAnalyticsRestEvent(ANALYTICS_USER, restEvent({{"k", "v"}}));
  // Category 7 has no queue of its own. The REST calls do not add to the count of the collect
  // message checked next, which stays at 1.
  QueueAnalyticsRestEvent(7, restEvent({{"k", "v"}}));
  EXPECT_EQ(logCount("An event came while the analytics queues do not exist; it is dropped."), 1);
  EXPECT_EQ(logCount("A REST event of category 7 cannot be queued; it is dropped."), 1);
  InitAnalytics(0, 0);
  // A category out of range gives -1, which sets it apart from an empty queue with 0.
  EXPECT_EQ(AnalyticsRestQueueCount(-1), -1);
  ShutdownAnalytics();
  queue(R"({"late":1})");
  // The shut-down is final for the run: another InitAnalytics does not bring the queues back, so
  // the late event is the second one dropped.
  InitAnalytics(0, 0);
  EXPECT_FALSE(AnalyticsQueuesExist()) << "nothing may be queued after the shut-down";
  EXPECT_EQ(logCount("An event came while the analytics queues do not exist; it is dropped."), 2);
}

TEST_F(AnalyticsServices, ShutdownWithEmptyQueuesLogsTheCountsAndReturnsWithoutWaiting) {
  startCollector();
  InitAnalytics(0, 0);
  ShutdownAnalytics();
  // The timer moves only on a yield that waits, so a value still at 0 proves that the drain did
  // not wait at all.
  EXPECT_EQ(analyticstest::g_timerMs, 0) << "no yield";
  // The line break in the searched text matters: without it the gsA line would match too and make
  // 5. The four lines are for the REST categories, the fifth is for the collect queue.
  EXPECT_EQ(logCount("Analytics: Have 0 events to send\n"), 4);
  EXPECT_EQ(logCount("Analytics: Have 0 events to send gsA\n"), 1);
  EXPECT_EQ(logCount("Have "), 5);
  EXPECT_FALSE(AnalyticsQueuesExist());
}

TEST_F(AnalyticsServices, ShutdownSendsWhatIsQueued) {
  startCollector();
  InitAnalytics(0, 0);
  queue(R"({"bye":1})");
  QueueAnalyticsRestEvent(ANALYTICS_DESIGN, restEvent({{"k", "1"}}));
  QueueAnalyticsRestEvent(ANALYTICS_USER, restEvent({{"k", "2"}}));
  // No update has run before this, so the shut-down itself must start the requests and wait for
  // their answers, including two REST categories that cannot be in flight together.
  ShutdownAnalytics();
  EXPECT_EQ(collector_.Events(), (std::vector<std::string>{R"({"bye":1})"}));
  EXPECT_EQ(collector_.RestEvents("design"), (std::vector<std::string>{R"({"k":"1"})"}));
  EXPECT_EQ(collector_.RestEvents("user"), (std::vector<std::string>{R"({"k":"2"})"}));
  EXPECT_EQ(logCount("Analytics: Have 1 events to send\n"), 2) << "design and user";
  EXPECT_EQ(logCount("Analytics: Have 1 events to send gsA"), 1);
  EXPECT_EQ(logCount("left unsent"), 0);
}

TEST_F(AnalyticsServices, ShutdownAgainstAHungCollectorReturnsWithinItsBound) {
  startCollector();
  // One hanging answer for each service, so that neither can finish the drain.
  collector_.Script({collector::Answer::Hang, collector::Answer::Hang});
  // A short limit in milliseconds on the game's own timer, where each waiting yield counts as one,
  // so about 400 waits end the drain.
  harness::g_settings["ZYR/AnalyticsDrainMs"] = "400";
  InitAnalytics(0, 0);
  queue(R"({"stuck":1})");
  QueueAnalyticsRestEvent(ANALYTICS_QUALITY, restEvent({{"k", "1"}}));
  const auto start = std::chrono::steady_clock::now();
  ShutdownAnalytics();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(20)) << "a loose bound: the drain follows the system layer's timer";
  // One more than the limit, since the drain may take a last wait before it notices that the time
  // is up.
  EXPECT_LE(analyticstest::g_timerMs, 401) << "the timer (a millisecond a wait here) ends the drain";
  EXPECT_EQ(logCount("Stopped waiting after 400 ms: 1 events and 1 requests are left unsent."), 1);
  EXPECT_FALSE(AnalyticsQueuesExist());
  EXPECT_FALSE(AnalyticsRestBusy());
  EXPECT_FALSE(AnalyticsCollectBusy());
}

TEST_F(AnalyticsServices, TheEnvironmentFollowsItsNameInAnyCaseAndChoosesTheCollectId) {
  startCollector();
  InitAnalytics(0, 0);
  EXPECT_EQ(GetAnalyticsEnvironment(), ANALYTICS_DEV);
  // Upper and lower case make no difference, and names that are neither of the known ones still
  // choose an environment: "production" and the empty text give staging, "lives" gives live. The
  // last entry must leave live selected, because the request below expects that id.
  const std::vector<std::pair<const char*, AnalyticsEnvironment>> cases = {
      {"live", ANALYTICS_LIVE}, {"Staging", ANALYTICS_STAGING}, {"production", ANALYTICS_STAGING},
      {"", ANALYTICS_STAGING},  {"DEV", ANALYTICS_DEV},         {"LiVe", ANALYTICS_LIVE},
      {"lives", ANALYTICS_LIVE}, {nullptr, ANALYTICS_LIVE}};
  for (const auto& [name, expected] : cases) {
    SelectAnalyticsEnvironment(name);
    EXPECT_EQ(GetAnalyticsEnvironment(), expected) << (name ? name : "(null)");
  }
  queue(R"({"a":1})");
  UpdateAnalytics();
  ASSERT_TRUE(pumpUntilIdle());
  ASSERT_EQ(collector_.Requests().size(), 1u);
  // rfind with position 0 can match only at the start, so this checks the beginning of the path
  // and leaves out the signature.
  EXPECT_EQ(collector_.Requests()[0].path.rfind("/collect/api/" + kCollectIds[2] + "/bulk/hash/", 0), 0u);
}

TEST_F(AnalyticsServices, IdentityTextsComeFromTheIdOrTheDevicesUserNumber) {
  EXPECT_STREQ(GetAnalyticsUserId(), "");
  EXPECT_STREQ(GetAnalyticsSessionId(), "");
  EXPECT_STREQ(GetAnalyticsClientVersion(), "");
  // An id of 0 means that none is known, so the device's number is used; the fixture answers -1
  // for it.
  MakeAnalyticsIds(0);
  EXPECT_STREQ(GetAnalyticsUserId(), "-1");
  const std::string session = GetAnalyticsSessionId();
  // The session id holds the low 32 bits of the time as a signed number: 1796947323456 leaves
  // 1650993728, so the text is SESS_1650993728_-1.
  const int32_t utcLow = static_cast<int32_t>(static_cast<uint32_t>(analyticstest::kStartUtcMs));
  EXPECT_EQ(session, "SESS_" + std::to_string(utcLow) + "_-1");
  EXPECT_STREQ(GetAnalyticsClientVersion(), "v1");
  // The same -1 widened to 64 bits has all bits set.
  EXPECT_EQ(GetPlayerId64(), ~0ull);

  InitAnalytics(0, 0);
  queue(R"({"kept":1})");
  // One second later, so the next session id must differ from the first, by 1000 in its time part.
  analyticstest::g_utcMs += 1000;
  // A second call with a real id renews the identity but keeps the queues, so the event queued
  // above must survive it.
  InitAnalytics(76561197960287930LL, 0);
  EXPECT_EQ(AnalyticsCollectQueueCount(), 1) << "a second call makes no new queues";
  EXPECT_STREQ(GetAnalyticsUserId(), "76561197960287930");
  EXPECT_EQ(GetPlayerId64(), 76561197960287930ull);
  EXPECT_NE(GetAnalyticsSessionId(), session) << "a new session id";
  // Only the user id follows the new id; the last part of the session id is still the device's
  // number.
  EXPECT_EQ(std::string(GetAnalyticsSessionId()), "SESS_" + std::to_string(utcLow + 1000) + "_-1");
  TrackMetric("progress:sculpt:begun", 1.0f, 0);
  EXPECT_EQ(AnalyticsCollectQueueCount(), 1) << "metrics queue nothing";
}

}  // namespace
