// Extension binders: a missing extension is reported once and then fails quietly with its fixed
// value; a silent probe never reports; a table is fetched once; wrappers reach the right slots.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "qxcrt/extensions.h"

namespace {

using harness::g_events;

// Extensions offered by the test's registry, by folded name hash; the slots each fills.
std::map<uint32_t, std::vector<zyrFn>> g_offered;
// Counts each request by name hash, refused ones included, so a test can tell a remembered failure
// from a second look-up. Reading a hash nobody asked for gives 0.
std::map<uint32_t, int> g_fetches;
// The byte size of each request in call order, whether or not it was granted.
std::vector<uint32_t> g_sizes;
std::vector<std::string> g_calls;

// The extension error slot as the loader keeps it: a name it holds nothing for leaves "not found"
// (4); an extension whose own start refused leaves what its start said (here: nothing). Reading it
// clears it.
std::map<uint32_t, bool> g_refusing;
uint32_t g_extError;
constexpr uint32_t kNotFound = 4;

uint32_t extGetError() {
  const uint32_t error = g_extError;
  g_extError = 0;
  return error;
}

// The count and the size are recorded before either refusal, so failed fetches show up in the
// tests too. A refusing extension is checked first and leaves the error slot as it was, so an
// older "not found" survives it; the last test depends on that.
int32_t extGetHash(uint32_t hash, void* target, uint32_t size) {
  ++g_fetches[hash];
  g_sizes.push_back(size);
  if (g_refusing[hash]) return 1;
  auto it = g_offered.find(hash);
  if (it == g_offered.end()) {
    g_extError = kNotFound;
    return 1;
  }
  zyrFn* slots = static_cast<zyrFn*>(target);
  // The request size sets how many slots are written: 2 * sizeof(zyrFn) writes two. Slots beyond
  // the offered list become null, and offered entries beyond the request are dropped.
  for (size_t i = 0; i < size / sizeof(zyrFn); ++i) slots[i] = i < it->second.size() ? it->second[i] : nullptr;
  return 0;
}

// The value is read as an int, so the caller must pass at least sizeof(int) bytes whatever length
// it states.
int32_t socketOptSet(zyrSocket socket, int32_t option, const void* value, int32_t length) {
  g_calls.push_back("SocketOptSet " + std::to_string(socket) + " " + std::to_string(option) + " " +
                    std::to_string(*static_cast<const int*>(value)) + " " + std::to_string(length));
  return 0;
}
// Notes only whether a buffer came along, then writes 3 through the count, which must not be null.
// A count of 3 in the caller therefore shows that this function was reached.
int32_t getDisplayModes(zyrWindowDisplayMode* modes, int32_t* count) {
  g_calls.push_back(std::string("GetDisplayModes ") + (modes ? "buffer" : "null"));
  *count = 3;
  return 0;
}
// A null mode is recorded as width -1, which keeps it apart from a real one.
int32_t setFullscreen(const zyrWindowDisplayMode* mode) {
  g_calls.push_back("SetFullscreen " + std::to_string(mode ? mode->width : -1));
  return 0;
}
int32_t setSize(int32_t width, int32_t height) {
  g_calls.push_back("SetSize " + std::to_string(width) + "x" + std::to_string(height));
  return 0;
}
int32_t setTitle(const char* text) {
  g_calls.push_back(std::string("SetTitle ") + text);
  return 0;
}
int32_t osExecute(const char* command, int32_t exitAfterwards) {
  g_calls.push_back(std::string("Execute ") + command + " " + std::to_string(exitAfterwards));
  return 0;
}
bool metricsOn() { return true; }
int32_t lockCreate() { return 5123; }

// Builds a table that is null except at the listed slots. Each slot number must be below the
// count, as the index is not checked: slots(19, {{9, f}}) is fine, slots(9, {{9, f}}) would write
// past the end.
std::vector<zyrFn> slots(size_t count, std::initializer_list<std::pair<size_t, zyrFn>> filled) {
  std::vector<zyrFn> table(count, nullptr);
  for (const auto& [slot, fn] : filled) table[slot] = fn;
  return table;
}

// Gives differently typed functions one pointer type for the tables. Whoever calls a slot must
// cast it back to the exact signature, since calling through another function type is undefined.
template <typename Fn>
zyrFn fn(Fn* f) {
  return reinterpret_cast<zyrFn>(f);
}

// The registry is keyed by the folded hash, so tests must name an extension through this to hit
// the key the binder asks for.
uint32_t id(const char* name) { return zyrHashNameFolded(name); }

class Binders : public ::testing::Test {
 protected:
  // Module and records are both cleared before the table is bound, so each test starts with
  // nothing offered and no failure remembered from the test before. A null result from the bind
  // call means success.
  void SetUp() override {
    harness::resetModule();
    g_offered.clear();
    g_fetches.clear();
    g_sizes.clear();
    g_calls.clear();
    g_refusing.clear();
    g_extError = 0;
    testsupport::TestTable table = harness::fakeTable();
    table.set("zyrExtGetHash", &extGetHash).set("zyrExtGetError", &extGetError);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
  }
  void TearDown() override { harness::resetModule(); }

  // Keeps only events that start with "AssertShow"; searching backwards from position 0 can match
  // only at the very start. Other recorded events then cannot upset the comparisons.
  static std::vector<std::string> reports() {
    std::vector<std::string> out;
    for (const std::string& e : g_events)
      if (e.rfind("AssertShow", 0) == 0) out.push_back(e);
    return out;
  }
};

// The first call fetches and reports. The later wrappers and QxCrtLoadWindowExt share that
// remembered failure, so the fetch count, the reports and the output lines all stay at one.
TEST_F(Binders, AMissingWindowIsReportedOnceThenEveryWrapperFailsQuietly) {
  EXPECT_EQ(qxcrt::zyrWindowSetSize(640, 480), 1);
  EXPECT_EQ(reports(), std::vector<std::string>{"AssertShow error loading extension: zyrWindow"});
  EXPECT_EQ(harness::g_output, std::vector<std::string>{"error loading extension: zyrWindow"});
  EXPECT_EQ(qxcrt::zyrWindowSetSize(640, 480), 1);
  int32_t count = 0;
  EXPECT_EQ(qxcrt::zyrWindowGetDisplayModes(nullptr, &count), 1);
  EXPECT_EQ(qxcrt::zyrWindowSetFullscreen(nullptr), 1);
  EXPECT_EQ(qxcrt::zyrWindowSetTitle("Varnok"), 1);
  EXPECT_FALSE(QxCrtLoadWindowExt());
  EXPECT_EQ(reports().size(), 1u);
  EXPECT_EQ(harness::g_output.size(), 1u);
  EXPECT_EQ(g_fetches[id("zyrWindow")], 1);
  // The fake would have written 3, so the untouched 0 shows that a failing wrapper leaves its
  // output argument alone.
  EXPECT_EQ(count, 0);
}

struct MissingCase {
  const char* name;
  // Wraps a call with its arguments bound, so the loop can make the same call twice and check that
  // the second is silent.
  std::function<int32_t()> call;
};

TEST_F(Binders, EachReportingExtensionNamesItselfAndAnswersOne) {
  const int one = 1;
  const MissingCase cases[] = {
      {"zyrSocketOpt", [&] { return qxcrt::zyrSocketOptSet(3000, 2, &one, sizeof one); }},
      {"zyrOSExec", [] { return qxcrt::zyrOSExecExecute("https://example.invalid", 0); }},
  };
  for (const MissingCase& c : cases) {
    // Each case must see only its own report, so the events of the case before are dropped first.
    g_events.clear();
    EXPECT_EQ(c.call(), 1) << c.name;
    EXPECT_EQ(c.call(), 1) << c.name;
    EXPECT_EQ(reports(), std::vector<std::string>{std::string("AssertShow error loading extension: ") + c.name});
  }
}

TEST_F(Binders, PresentExtensionsTakeTheirArgumentsUnchangedAtTheirSlots) {
  // Only the expected slots are filled. A wrapper that went to a wrong slot would meet an empty
  // one and fail, or leave another function's line in g_calls.
  g_offered[id("zyrSocketOpt")] = slots(2, {{0, fn(&socketOptSet)}});
  g_offered[id("zyrWindow")] = slots(14, {{6, fn(&getDisplayModes)}, {8, fn(&setFullscreen)},
                                          {9, fn(&setSize)}, {12, fn(&setTitle)}});
  g_offered[id("zyrOSExec")] = slots(1, {{0, fn(&osExecute)}});
  const int keepAlive = 1;
  EXPECT_EQ(qxcrt::zyrSocketOptSet(3001, 2, &keepAlive, 4), 0);
  int32_t count = 0;
  EXPECT_EQ(qxcrt::zyrWindowGetDisplayModes(nullptr, &count), 0);
  EXPECT_EQ(count, 3);
  const zyrWindowDisplayMode mode{1280, 720, 32, 60, 0};
  EXPECT_EQ(qxcrt::zyrWindowSetFullscreen(&mode), 0);
  EXPECT_EQ(qxcrt::zyrWindowSetSize(800, 600), 0);
  EXPECT_EQ(qxcrt::zyrWindowSetTitle("Varnok"), 0);
  EXPECT_EQ(qxcrt::zyrOSExecExecute("https://example.invalid", 1), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"SocketOptSet 3001 2 1 4", "GetDisplayModes null", "SetFullscreen 1280",
                                               "SetSize 800x600", "SetTitle Varnok",
                                               "Execute https://example.invalid 1"}));
  // The tables are asked for with their full size, once each.
  EXPECT_EQ(g_sizes, (std::vector<uint32_t>{2 * sizeof(zyrFn), 14 * sizeof(zyrFn), 1 * sizeof(zyrFn)}));
  EXPECT_TRUE(reports().empty());
}

// The probe and the binder remember their failures separately. Three probes cost one fetch, the
// first load costs a second fetch and makes the report, and the second load costs nothing, which
// gives 2.
TEST_F(Binders, AMissingThreadExtensionIsNeverReportedByTheProbeButOnceByItsBinder) {
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(QxCrtThreadExtAvailable());
  EXPECT_EQ(g_fetches[id("zyrThread")], 1);
  EXPECT_TRUE(reports().empty());
  EXPECT_FALSE(QxCrtLoadThreadExt());
  EXPECT_FALSE(QxCrtLoadThreadExt());
  EXPECT_EQ(reports(), std::vector<std::string>{"AssertShow error loading extension: zyrThread"});
  EXPECT_EQ(g_fetches[id("zyrThread")], 2);
}

// Unlike a failure, a success is shared: the table the probe fetched serves the wrappers and the
// later load, so the count stays at 1.
TEST_F(Binders, ASuccessfulProbeFollowedByWrapperCallsFetchesTheTableOnce) {
  g_offered[id("zyrThread")] = slots(19, {{9, fn(&lockCreate)}});
  EXPECT_TRUE(QxCrtThreadExtAvailable());
  EXPECT_EQ(qxcrt::zyrThreadLockCreate(), 5123);
  EXPECT_EQ(qxcrt::zyrThreadLockCreate(), 5123);
  EXPECT_TRUE(QxCrtLoadThreadExt());
  EXPECT_EQ(g_fetches[id("zyrThread")], 1);
  // A slot the loader left empty answers the failure value instead of jumping nowhere.
  EXPECT_EQ(qxcrt::zyrThreadLockRelease(5123), 1);
  // The failure value depends on the wrapper: releasing a lock answers 1, while asking for the
  // current thread answers 0.
  EXPECT_EQ(qxcrt::zyrThreadGetCurrent(), 0);
}

TEST_F(Binders, TheOSTextInputProbeOnlyAsksForPresence) {
  EXPECT_FALSE(QxCrtOSReadStringAvailable());
  EXPECT_FALSE(QxCrtOSReadStringAvailable());
  EXPECT_EQ(g_fetches[id("zyrOSReadString")], 1);
  EXPECT_EQ(g_sizes, std::vector<uint32_t>{4 * sizeof(zyrFn)});
  EXPECT_TRUE(reports().empty());

  // The failed probe is remembered, as the single fetch above shows, so without this reset the
  // newly offered extension would not be noticed.
  QxCrtExtensionsReset();
  // All four slots stay null on purpose: a granted fetch is enough for the probe to answer true.
  g_offered[id("zyrOSReadString")] = slots(4, {});
  EXPECT_TRUE(QxCrtOSReadStringAvailable());
}

TEST_F(Binders, TheSimulatorMetricsProbeIsFalseWithoutItsExtensionAndAsksSlot8WithIt) {
  EXPECT_FALSE(QxCrtNetworkSimulatorMetrics());
  EXPECT_FALSE(QxCrtNetworkSimulatorMetrics());
  EXPECT_EQ(g_fetches[0x2BC8E047u], 1);
  EXPECT_EQ(g_sizes, std::vector<uint32_t>{18 * sizeof(zyrFn)});
  EXPECT_TRUE(reports().empty());
  EXPECT_TRUE(harness::g_output.empty());

  // Drops the remembered miss so that the next probe fetches again and finds the extension offered
  // below.
  QxCrtExtensionsReset();
  g_offered[0x2BC8E047u] = slots(18, {{8, fn(&metricsOn)}});
  EXPECT_TRUE(QxCrtNetworkSimulatorMetrics());
}

TEST_F(Binders, ABinderOfTheGamesOwnFollowsTheSamePattern) {
  zyrFn table[3] = {};
  // The slot count must not exceed the length of the table, because a successful fetch fills that
  // many entries. What earlier look-ups found is kept per store, so the same store has to be
  // passed to each call.
  QxCrtExtBinder store{"Vantlet", id("Vantlet"), 3, table, false, false, false};
  EXPECT_FALSE(QxCrtExtProbe(&store));
  EXPECT_TRUE(reports().empty());
  EXPECT_FALSE(QxCrtExtLoad(&store));
  EXPECT_FALSE(QxCrtExtLoad(&store));
  EXPECT_FALSE(QxCrtExtProbe(&store));
  EXPECT_EQ(reports(), std::vector<std::string>{"AssertShow error loading extension: Vantlet"});
  // One fetch by the first probe and one by the first load; the repeated load and the probe after
  // it add none.
  EXPECT_EQ(g_fetches[id("Vantlet")], 2);
}

// Standard error gets its copy of the report only for an extension the loader has not got: one
// whose own start refused has said why, and an error left by an earlier look-up is not this one's.
TEST_F(Binders, OnlyAnExtensionTheLoaderHasNotGotIsCopiedToStandardErrorWhateverCameBefore) {
  zyrFn table[3] = {};
  const struct Case {
    const char* name;
    bool refusing;      // the loader has it, but its start refused
    bool staleMissing;  // an earlier look-up left "not found" in the slot
    bool copied;
  } cases[] = {{"missing", false, false, true},
               {"its start refused", true, false, false},
               {"its start refused after another's miss", true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_events.clear();
    harness::g_output.clear();
    // A new store for each case, as a reused one would remember the failure of the case before and
    // report nothing.
    QxCrtExtBinder store{"Vantlet", id("Vantlet"), 3, table, false, false, false};
    g_refusing[id("Vantlet")] = c.refusing;
    // In the third case the slot holds 4 before the look-up and the refusal does not overwrite it.
    // Nothing may be copied to standard error then, so the stale 4 must be cleared before the
    // look-up and not taken for its result.
    g_extError = c.staleMissing ? kNotFound : 0;
    EXPECT_FALSE(QxCrtExtLoad(&store));
    EXPECT_FALSE(QxCrtExtLoad(&store));
    EXPECT_EQ(reports(), std::vector<std::string>{"AssertShow error loading extension: Vantlet"});
    EXPECT_EQ(harness::g_output.size(), c.copied ? 1u : 0u);
    if (c.copied) { EXPECT_EQ(harness::g_output[0], "error loading extension: Vantlet"); }
  }
}

}  // namespace
