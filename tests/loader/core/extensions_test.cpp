// The extension registry: registration, look-up with first-use start, wrapping, the size rules,
// the built-in extensions, the Ext stop and the loading of extension modules from a folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "config.h"
#include "device.h"
#include "entries.h"
#include "errors.h"
#include "extensions.h"
#include "heap.h"
#include "loader.h"
#include "paths.h"
#include "report.h"
#include "sound/sound_slots.h"
#include "subsystems.h"
#include "support/temp_folder.h"
#include "table.h"
#include "thread_core.h"

namespace {

// Texts given to the report hook, in the order they came. It is shared by all tests here, so
// whoever installs the hook clears it first; otherwise the count and index checks would see an
// earlier test's reports.
std::vector<std::string> g_reports;
void captureReport(const char* text) { g_reports.emplace_back(text); }

// Takes the bare name: "test_ext" becomes the compiled-in folder plus "/test_ext.so".
std::string testExtension(const char* name) {
  return std::string(VARNOK_TEST_EXTENSION_DIR) + "/" + name + ".so";
}

// Upper and lower case give the same hash, and the tests lean on it: a record registered as
// "Copied" is found with hashOf("copied").
uint32_t hashOf(const char* name) { return zyrHashNameFolded(name); }

// The Ext subsystem started on a loader main thread as the application sees it: thread core
// running, loader lock given back, errors recorded.
class ExtRegistry : public ::testing::Test {
 protected:
  // configure() runs after configStart and before extStart, so a derived fixture's settings are in
  // place when the built-ins are registered. A failed ASSERT here skips the test body, but
  // TearDown still runs.
  void SetUp() override {
    g_reports.clear();
    loaderSetReportHook(captureReport);
    configStart();
    configure();
    ASSERT_EQ(threadCoreStart(), 0);
    // The wrapping test expects the lock to be free after a wrapped call returns. A hold left over
    // from the start would make that check fail and would hide whether a wrapper takes the lock
    // itself.
    loaderLockReleaseAll();
    record_ = threadRecordCurrent();
    ASSERT_NE(record_, nullptr);
    record_->errorDepth = 1;
    ASSERT_EQ(extStart(), 0);
  }
  // g_appRunning is a global that several tests set; left true, it would make the next test's
  // first look-ups return wrapped tables. The rest stops in the reverse order of SetUp, with the
  // report hook removed last so that anything reported during the stop still lands in g_reports.
  void TearDown() override {
    g_appRunning = false;
    extStop();
    extSetModuleFolder(nullptr);
    threadCoreStop();
    configStop();
    loaderSetReportHook(nullptr);
  }
  // Called from SetUp rather than from a constructor, so an override in a derived fixture is
  // really reached.
  virtual void configure() {}

  // Returns a copy, so the text stays as it was read even when a later call records another error.
  std::string extText() { return errorGetString(ZYR_DEV_EXT); }
  uint32_t extCode() { return errorGet(ZYR_DEV_EXT); }

  // Borrowed from the thread core and set anew by each SetUp. Tests use it to look into an error
  // slot directly, without going through the error functions.
  zyrThreadRecord* record_ = nullptr;
};

// ---- functions of the extensions the tests register ----------------------------------------------

int g_initCalls;
// Counters outlive a test, so a test that reads one sets it to zero first. Tests that pass
// countingInit merely as a valid init leave them alone.
int g_terminateCalls;
int32_t countingInit() {
  ++g_initCalls;
  return 0;
}
// Returning 1 makes the start fail. The call is still counted, which is how a test can tell a
// remembered failure from an init that is tried again at each look-up.
int32_t failingInit() {
  ++g_initCalls;
  return 1;
}
void countingTerminate() { ++g_terminateCalls; }

// Each of the four returns its slot number plus one, so calling a looked-up slot tells which
// function sits there: table[2] must give 3.
int32_t one() { return 1; }
int32_t two() { return 2; }
int32_t three() { return 3; }
int32_t four() { return 4; }

int32_t lockHeld() { return loaderLockHeldByCurrentThread() ? 1 : 0; }
// Same body as lockHeld. The difference lies in the flag word at its place in kProbeFlags, so
// through the wrappers lockHeld returns 1 and this one returns 0.
int32_t lockFree() { return loaderLockHeldByCurrentThread() ? 1 : 0; }
// Called through a wrapper, it should return its own plain address from kProbes, not the
// wrapper's. Without a thread record it returns null.
const void* runningFunction() {
  const zyrThreadRecord* record = threadRecordCurrent();
  return record ? record->currentFunction : nullptr;
}
// Each position has its own weight, so words that arrive swapped change the sum: 1 and -2 in the
// first two places add -3, the other way round they add 0. Twelve words are more than the argument
// registers hold (six on x86-64, eight on 64-bit ARM), so words passed on the stack are covered
// too.
int64_t sum12(int64_t a0, int64_t a1, int64_t a2, int64_t a3, int64_t a4, int64_t a5, int64_t a6, int64_t a7,
              int64_t a8, int64_t a9, int64_t a10, int64_t a11) {
  return a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 +
         12 * a11;
}
// Needs more than 32 bits: a wrapper that kept only the low half of the result would return
// 0x89abcdef.
int64_t wide() { return 0x123456789abcdefLL; }

// Table entries share one generic pointer type. Whoever calls an entry must cast it back to the
// function's real signature first, as the tests do.
#define FN(f) reinterpret_cast<zyrFn>(f)
const zyrFn kFour[] = {FN(one), FN(two), FN(three), FN(four)};
const zyrFn kProbes[] = {FN(lockHeld), FN(lockFree), FN(runningFunction), FN(sum12), FN(wide)};
// Runs parallel to kProbes: word i belongs to function i, so only lockFree in slot 1 is exempt
// from the loader lock. An entry added to one array needs its partner in the other.
const uint32_t kProbeFlags[] = {0, ZYR_FLAG_NOLOCK, 0, 0, 0};
#undef FN

int64_t callSum12(zyrFn f) {
  using Sum = int64_t (*)(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                          int64_t, int64_t, int64_t);
  // The arguments must stay the same as those used for kSum12. The last one, 1 << 40, does not fit
  // in 32 bits, so a narrowed argument word would show.
  return reinterpret_cast<Sum>(f)(1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11, 1LL << 40);
}
// Worked out by a direct call, without any wrapper. The first eleven terms are 1 - 4 + 9 - ... +
// 121 = 66 and the last adds 12 * 2^40; a result cut to 32 bits would be just 66.
const int64_t kSum12 = sum12(1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11, 1LL << 40);

// ---- look-up --------------------------------------------------------------------------------------

TEST_F(ExtRegistry, LookUpIgnoresTheCaseOfTheName) {
  zyrFn table[19] = {};
  ASSERT_EQ(zyrExtGet("ZYRTHREAD", table, sizeof table), 0) << extText();
  const zyrExtensionRecord* record = extFindByHash(hashOf("zyrthread"));
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->name, "zyrThread");
  EXPECT_EQ(record->size, 19 * sizeof(void*)) << "a table of n functions is n pointers";
  // The application is not marked as running, so the copy must match the record's table byte for
  // byte; wrapped entries would differ.
  EXPECT_EQ(std::memcmp(table, record->table, sizeof table), 0);
  EXPECT_EQ(zyrExtGetHash(hashOf("ZyrThread"), nullptr, 0), 0);
}

TEST_F(ExtRegistry, SizeZeroWithoutTargetOnlyStartsTheExtension) {
  g_initCalls = 0;
  // Registering does not run the init. The last argument asks for 24 bytes of globals, which are
  // looked for before and after the start below.
  ASSERT_EQ(zyrEdkRegister("Starter", kFour, sizeof kFour, nullptr, countingInit, nullptr, 24), 0);
  EXPECT_EQ(zyrEdkIsInitialised(hashOf("Starter")), 0);
  EXPECT_EQ(zyrEdkGlobalsGet(hashOf("Starter")), nullptr) << "globals come with the start";
  EXPECT_EQ(zyrExtGet("starter", nullptr, 0), 0);
  EXPECT_EQ(g_initCalls, 1);
  EXPECT_EQ(zyrEdkIsInitialised(hashOf("Starter")), 1);
  const auto* globals = static_cast<const uint8_t*>(zyrEdkGlobalsGet(hashOf("Starter")));
  ASSERT_NE(globals, nullptr);
  // countingInit writes nothing to the block, so the zeros show that it is handed over cleared.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(globals[i], 0) << i;
  EXPECT_EQ(zyrExtGet("Starter", nullptr, 0), 0);
  EXPECT_EQ(g_initCalls, 1) << "the start runs once";
}

TEST_F(ExtRegistry, InitReturningOneFailsEveryLookUpAndRunsOnce) {
  g_initCalls = 0;
  ASSERT_EQ(zyrEdkRegister("Broken", kFour, sizeof kFour, nullptr, failingInit, nullptr, 16), 0);
  zyrFn table[4] = {};
  // The failure is remembered: the second look-up by name and the one by hash fail as well, yet
  // the init count stays at one.
  EXPECT_EQ(zyrExtGet("Broken", table, sizeof table), 1);
  EXPECT_EQ(zyrExtGet("Broken", table, sizeof table), 1);
  EXPECT_EQ(zyrExtGetHash(hashOf("Broken"), nullptr, 0), 1);
  EXPECT_EQ(g_initCalls, 1);
  EXPECT_EQ(table[0], nullptr) << "nothing copied";
  EXPECT_EQ(zyrEdkIsInitialised(hashOf("Broken")), 0);
  EXPECT_EQ(zyrEdkGlobalsGet(hashOf("Broken")), nullptr) << "the globals block went with the failure";
}

TEST_F(ExtRegistry, TooLargeRequestFailsAndCopiesNothingWhileSmallerOnesCopyTheirSlots) {
  ASSERT_EQ(zyrEdkRegister("Four", kFour, sizeof kFour, nullptr, nullptr, nullptr, 0), 0);
  zyrFn target[6];
  // A marker that is neither null nor one of the table's functions, so an untouched slot can be
  // told from one that was cleared or filled. It is only compared, never called.
  std::fill(std::begin(target), std::end(target), reinterpret_cast<zyrFn>(0x5a5a));
  // Six pointers are 48 bytes against the 32 registered for four functions; these are the two
  // numbers expected in the message.
  EXPECT_EQ(zyrExtGet("Four", target, 6 * sizeof(zyrFn)), 1);
  EXPECT_EQ(extCode(), ZYR_ERR_PARAM);
  EXPECT_NE(extText().find("ZYR_EXT_ERR_PARAM"), std::string::npos) << extText();
  EXPECT_NE(extText().find(" - Requested extension size (48) for Four is too large, maximum is 32"),
            std::string::npos)
      << extText();
  // The first four slots are checked too: they would have fitted, but an oversized request must
  // not be filled in part.
  for (zyrFn f : target) EXPECT_EQ(f, reinterpret_cast<zyrFn>(0x5a5a));

  EXPECT_EQ(zyrExtGet("Four", target, 3 * sizeof(zyrFn)), 0);
  EXPECT_EQ(target[0], kFour[0]);
  EXPECT_EQ(target[2], kFour[2]);
  EXPECT_EQ(target[3], reinterpret_cast<zyrFn>(0x5a5a)) << "only the requested slots are copied";
  EXPECT_EQ(zyrExtGet("Four", target, sizeof kFour), 0) << "the whole table may be asked for";
  EXPECT_EQ(target[3], kFour[3]);
}

// label becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. A null detail leaves the text unchecked and compares only the code.
struct LookUpErrorCase {
  const char* label;
  int (*call)();
  uint32_t code;
  const char* detail;
};

int32_t lookUpMissingByName() { return zyrExtGet("NoSuchExtension", nullptr, 0); }
// With no name to show, the message must give the hash itself in hex.
int32_t lookUpMissingByHash() { return zyrExtGetHash(0x1234abcd, nullptr, 0); }
int32_t lookUpNullName() { return zyrExtGet(nullptr, nullptr, 0); }
// Size zero means "start only" and goes with a null target. Here a real target comes with it,
// which must be refused rather than taken as an empty copy.
int32_t lookUpTargetWithoutSize() {
  zyrFn target[1];
  return zyrExtGet("zyrVFS", target, 0);
}

class ExtLookUpErrors : public ExtRegistry, public ::testing::WithParamInterface<LookUpErrorCase> {};

TEST_P(ExtLookUpErrors, FailWithTheirExtError) {
  const LookUpErrorCase& c = GetParam();
  EXPECT_EQ(c.call(), 1);
  const std::string text = extText();
  EXPECT_EQ(extCode(), c.code);
  if (c.detail) {
    // The detail follows " - " in the error text, so searching with that prefix makes sure it
    // stands at the start of the detail part.
    EXPECT_NE(text.find(std::string(" - ") + c.detail), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtLookUpErrors,
    ::testing::Values(
        LookUpErrorCase{"MissingByName", lookUpMissingByName, ZYR_ERR_NOT_FOUND,
                        "can't find extension: NoSuchExtension"},
        LookUpErrorCase{"MissingByHash", lookUpMissingByHash, ZYR_ERR_NOT_FOUND,
                        "can't find extension: 0x1234abcd"},
        LookUpErrorCase{"NullName", lookUpNullName, ZYR_ERR_PARAM, nullptr},
        LookUpErrorCase{"TargetWithoutSize", lookUpTargetWithoutSize, ZYR_ERR_PARAM,
                        "size is zero but target is non-null."}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ExtRegistry, AnEmptyRegistryIsFilledByTheLookUp) {
  // After this stop there is no extStart: the look-up itself has to register the built-ins before
  // it can find zyrVFS.
  extStop();
  ASSERT_EQ(extRegistryCount(), 0);
  EXPECT_EQ(zyrExtGet("zyrVFS", nullptr, 0), 0);
  EXPECT_GT(extRegistryCount(), 0);
}

// ---- registration ---------------------------------------------------------------------------------

TEST_F(ExtRegistry, The65thRegistrationIsDropped) {
  // Static, so that the names stay readable for as long as a record may point to them, which
  // includes the extStop in TearDown.
  static char names[EXT_MAX_RECORDS][24];
  int n = 0;
  // The built-ins already take 23 places, so with 64 records the loop adds Filler0 to Filler40. A
  // refused registration would leave the count unchanged; the ASSERT inside then ends the test
  // instead of letting the loop run on.
  while (extRegistryCount() < EXT_MAX_RECORDS) {
    std::snprintf(names[n], sizeof names[n], "Filler%d", n);
    ASSERT_EQ(zyrEdkRegister(names[n], kFour, sizeof kFour, nullptr, nullptr, nullptr, 0), 0);
    ++n;
  }
  EXPECT_NE(zyrEdkRegister("OneTooMany", kFour, sizeof kFour, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(extRegistryCount(), EXT_MAX_RECORDS);
  EXPECT_EQ(extFindByHash(hashOf("OneTooMany")), nullptr);
  EXPECT_EQ(zyrExtGet(names[n - 1], nullptr, 0), 0) << "the 64th still works";
}

TEST_F(ExtRegistry, RegistrationCopiesTableAndFlagWords) {
  zyrFn table[4] = {kFour[0], kFour[1], kFour[2], kFour[3]};
  // Slot 3 combines two flags, so the check further down also shows that the whole word is kept
  // and not just the lock bit.
  uint32_t flags[4] = {0, ZYR_FLAG_NOLOCK, 0, ZYR_FLAG_NOLOCK | ZYR_FLAG_MARKER};
  ASSERT_EQ(zyrEdkRegister("Copied", table, sizeof table, flags, nullptr, nullptr, 0), 0);
  // Both arrays are changed after the registration; a record that merely pointed at them would now
  // show null and 0xff.
  table[0] = nullptr;
  flags[0] = 0xff;
  const zyrExtensionRecord* record = extFindByHash(hashOf("copied"));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->table[0], kFour[0]) << "the registry keeps its own copy";
  ASSERT_NE(record->flags, nullptr);
  EXPECT_EQ(record->flags[0], 0u);
  EXPECT_EQ(record->flags[3], ZYR_FLAG_NOLOCK | ZYR_FLAG_MARKER);
  // The library handle is set only for records that come from an extension module; this one was
  // registered directly.
  EXPECT_EQ(record->library, nullptr);
}

TEST_F(ExtRegistry, BadRegistrationsAreRefusedAndRegisterNothing) {
  const int before = extRegistryCount();
  EXPECT_EQ(zyrEdkRegister(nullptr, kFour, sizeof kFour, nullptr, nullptr, nullptr, 0), 1);
  EXPECT_EQ(extCode(), ZYR_ERR_PARAM);
  EXPECT_EQ(zyrEdkRegister("NoTable", nullptr, 32, nullptr, nullptr, nullptr, 0), 1);
  EXPECT_EQ(extCode(), ZYR_ERR_PARAM);
  EXPECT_EQ(extRegistryCount(), before);
}

TEST_F(ExtRegistry, ErrorsOfAnExtensionLandInItsRecordsSlot) {
  ASSERT_EQ(zyrEdkRegister("Erring", kFour, sizeof kFour, nullptr, nullptr, nullptr, 0), 0);
  // The text goes first and names no extension. The zyrEdkErrorSet that follows ties it to
  // Erring's slot along with the code.
  zyrEdkErrorSetString("went wrong %d", 7);
  zyrEdkErrorSet(hashOf("Erring"), 1005, ZYR_PRI_FAILURE);
  const zyrExtensionRecord* record = extFindByHash(hashOf("Erring"));
  // Looks at the slot directly, so the code is still there for the calls below.
  EXPECT_EQ(record->errorSlot.code, 1005u);
  const std::string text = zyrEdkErrorGetString(hashOf("Erring"));
  EXPECT_EQ(text.rfind(" in ", 0), 0u) << "an extension's code has no name: " << text;
  EXPECT_NE(text.find(" - went wrong 7"), std::string::npos) << text;
  // Reading the text has left the code in place; it is this call that clears it, which is why the
  // next one gives 0.
  EXPECT_EQ(zyrEdkErrorGet(hashOf("Erring")), 1005u);
  EXPECT_EQ(zyrEdkErrorGet(hashOf("Erring")), 0u) << "reset on read";
}

// ---- wrapping -------------------------------------------------------------------------------------

TEST_F(ExtRegistry, TablesAreWrappedOnlyOnceTheApplicationRuns) {
  ASSERT_EQ(zyrEdkRegister("Probes", kProbes, sizeof kProbes, kProbeFlags, nullptr, nullptr, 0), 0);
  zyrFn table[5] = {};
  ASSERT_EQ(zyrExtGet("Probes", table, sizeof table), 0);
  EXPECT_EQ(table[0], kProbes[0]) << "a look-up before the application runs leaves the table as it is";

  // Whether to wrap is decided at each look-up, so the same record now gives different pointers,
  // while a table fetched earlier stays as it was.
  g_appRunning = true;
  ASSERT_EQ(zyrExtGet("Probes", table, sizeof table), 0);
  ASSERT_TRUE(thunksInUse());
  for (int i = 0; i < 5; ++i) EXPECT_NE(table[i], kProbes[i]) << i;
  EXPECT_EQ(reinterpret_cast<int32_t (*)()>(table[0])(), 1) << "the loader lock is taken";
  EXPECT_EQ(reinterpret_cast<int32_t (*)()>(table[1])(), 0) << "flag 0x40: no loader lock";
  EXPECT_FALSE(loaderLockHeldByCurrentThread()) << "and given back";
  EXPECT_EQ(reinterpret_cast<const void* (*)()>(table[2])(), reinterpret_cast<const void*>(kProbes[2]))
      << "the running function is recorded";
  EXPECT_EQ(callSum12(table[3]), kSum12) << "twelve argument words arrive in order";
  EXPECT_EQ(reinterpret_cast<int64_t (*)()>(table[4])(), 0x123456789abcdefLL);

  // The same table under a second name shares the wrappers.
  ASSERT_EQ(zyrEdkRegister("ProbesToo", kProbes, sizeof kProbes, kProbeFlags, nullptr, nullptr, 0), 0);
  zyrFn again[5] = {};
  ASSERT_EQ(zyrExtGet("ProbesToo", again, sizeof again), 0);
  EXPECT_EQ(std::memcmp(again, table, sizeof table), 0);
}

TEST_F(ExtRegistry, LookUpsInsideAnInternalCallLeaveTheTableUnwrapped) {
  ASSERT_EQ(zyrEdkRegister("Inside", kFour, sizeof kFour, nullptr, nullptr, nullptr, 0), 0);
  g_appRunning = true;
  zyrFn table[4] = {};
  // Must be paired with loaderCallReturn. Without the return, the look-up at the end would still
  // count as internal and get plain functions.
  loaderCallLeave();
  EXPECT_EQ(zyrExtGet("Inside", table, sizeof table), 0);
  loaderCallReturn();
  EXPECT_EQ(table[0], kFour[0]);
  EXPECT_EQ(zyrExtGet("Inside", table, sizeof table), 0);
  EXPECT_NE(table[0], kFour[0]);
  EXPECT_EQ(reinterpret_cast<int32_t (*)()>(table[3])(), 4);
}

// ---- registration under an id ---------------------------------------------------------------------------

constexpr uint32_t kSoundId = SOUND_EXTENSION_ID;

TEST_F(ExtRegistry, RegisterByHashIsFoundByItsIdAndNotByItsName) {
  // The id is given outright and need not be the hash of the name, unlike with zyrEdkRegister.
  ASSERT_EQ(zyrEdkRegisterHash(kSoundId, "QxWwise", kFour, sizeof kFour, nullptr, countingInit, nullptr, 0), 0);
  ASSERT_NE(kSoundId, hashOf("QxWwise")) << "the case the id form exists for";
  zyrFn table[4] = {};
  ASSERT_EQ(zyrExtGetHash(kSoundId, table, sizeof table), 0) << extText();
  EXPECT_EQ(reinterpret_cast<int32_t (*)()>(table[2])(), 3);
  EXPECT_EQ(extFindByHash(kSoundId)->name, std::string("QxWwise")) << "the name is kept for reports";

  // A look-up by name hashes the name and searches for that value, and this record is filed under
  // another one.
  EXPECT_EQ(zyrExtGet("QxWwise", table, sizeof table), 1) << "the name alone does not find it";
  EXPECT_NE(extText().find("can't find extension: QxWwise"), std::string::npos) << extText();
  EXPECT_EQ(zyrExtGetHash(0x12345678u, table, sizeof table), 1);
  EXPECT_NE(extText().find("can't find extension: 0x12345678"), std::string::npos) << extText();
}

TEST_F(ExtRegistry, ASecondRegistrationUnderAnIdIsRefusedAndTheFirstKept) {
  const int before = extRegistryCount();
  ASSERT_EQ(zyrEdkRegisterHash(kSoundId, "First", kFour, sizeof kFour, nullptr, nullptr, nullptr, 0), 0);
  // The same functions in reverse, so that slot 0 shows which registration won: 1 from the first,
  // 4 from the second.
  const zyrFn other[] = {kFour[3], kFour[2], kFour[1], kFour[0]};
  EXPECT_EQ(zyrEdkRegisterHash(kSoundId, "Second", other, sizeof other, nullptr, nullptr, nullptr, 0), 1);
  EXPECT_EQ(extCode(), ZYR_ERR_ALREADY_REG);
  // Uses an id not taken before, so the refusal can only come from the missing name and not from
  // the duplicate check.
  EXPECT_EQ(zyrEdkRegisterHash(0x1111u, nullptr, other, sizeof other, nullptr, nullptr, nullptr, 0), 1)
      << "a record needs a name for its reports";
  EXPECT_EQ(extRegistryCount(), before + 1);
  zyrFn table[4] = {};
  ASSERT_EQ(zyrExtGetHash(kSoundId, table, sizeof table), 0);
  EXPECT_EQ(reinterpret_cast<int32_t (*)()>(table[0])(), 1) << "the first table answers";
}

// What the sound slots receive through the registry's wrappers: float values as bit patterns in
// integer words arrive unchanged.
uint32_t g_parameterSeen[3];
// The value comes as an integer word because common 64-bit calling conventions pass a float
// argument in a different set of registers from integers.
int32_t recordParameter(uint32_t parameter, uint32_t bits, uint32_t object) {
  g_parameterSeen[0] = parameter;
  g_parameterSeen[1] = bits;
  g_parameterSeen[2] = object;
  return 0;
}
uint32_t g_listenerSeen[9];
// Nine words are again more than the argument registers hold, so the last ones come by way of the
// stack.
int32_t recordListener(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g,
                       uint32_t h, uint32_t i) {
  const uint32_t words[9] = {a, b, c, d, e, f, g, h, i};
  std::memcpy(g_listenerSeen, words, sizeof words);
  return 0;
}

TEST_F(ExtRegistry, FloatBitsCrossTheWrappersOfAnIdRegisteredTableExactly) {
  // The other slots stay null and go through registration and look-up with the rest; only the two
  // filled ones may be called.
  zyrFn slots[SOUND_SLOT_COUNT] = {};
  slots[SOUND_SLOT_SET_PARAMETER] = reinterpret_cast<zyrFn>(recordParameter);
  slots[SOUND_SLOT_SET_LISTENER] = reinterpret_cast<zyrFn>(recordListener);
  ASSERT_EQ(zyrEdkRegisterHash(kSoundId, "QxWwise", slots, sizeof slots, nullptr, nullptr, nullptr, 0), 0);
  g_appRunning = true;
  zyrFn table[SOUND_SLOT_COUNT] = {};
  ASSERT_EQ(zyrExtGetHash(kSoundId, table, sizeof table), 0);
  ASSERT_TRUE(thunksInUse());
  ASSERT_NE(table[SOUND_SLOT_SET_PARAMETER], slots[SOUND_SLOT_SET_PARAMETER]) << "called through a wrapper";

  auto setParameter = reinterpret_cast<QxWwiseSetParameterFn>(table[SOUND_SLOT_SET_PARAMETER]);
  EXPECT_EQ(setParameter(SOUND_PARAM_SFX_VOLUME, SoundFloatBits(0.5f), SOUND_GLOBAL_OBJECT), 0);
  EXPECT_EQ(g_parameterSeen[0], SOUND_PARAM_SFX_VOLUME);
  // An exact comparison is right here: the bits are only carried, never calculated with, so 0.5f
  // must come back as the same pattern.
  EXPECT_EQ(SoundBitsFloat(g_parameterSeen[1]), 0.5f);
  EXPECT_EQ(g_parameterSeen[2], SOUND_GLOBAL_OBJECT);

  const float listener[9] = {512.25f, 300.5f, 40.125f, -12.0f, 7.75f, -30.0f, 0.0f, -30.0f, -7.75f};
  uint32_t bits[9];
  for (int i = 0; i < 9; ++i) bits[i] = SoundFloatBits(listener[i]);
  auto setListener = reinterpret_cast<QxWwiseSetListenerFn>(table[SOUND_SLOT_SET_LISTENER]);
  EXPECT_EQ(setListener(bits[0], bits[1], bits[2], bits[3], bits[4], bits[5], bits[6], bits[7], bits[8]), 0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(SoundBitsFloat(g_listenerSeen[i]), listener[i]) << i;
}

// ---- built-ins and the stop ---------------------------------------------------------------------------

TEST_F(ExtRegistry, BuiltInsAreRegisteredInTheirOrderWithTheirSizes) {
  struct Expected {
    const char* name;
    uint32_t slots;
  };
  // Order matters, since entry i is compared with record i. Some tables appear under two names,
  // and "zyrExtLoadLibaray" is spelt the way it is registered, so correcting it here would break
  // the match.
  const Expected expected[] = {
      {"zyrLibrary", 8},      {"zyrExtLoadLibaray", 8}, {"zyrCamera", 9},
      {"zyrWindow", 14},      {"zyrVFS", 4},            {"zyrContacts", 15},
      {"zyrDebugHeap", 2},    {"zyrExtDebugHeap", 2},   {"zyrClipboard", 4},
      {"zyrOSExec", 1},       {"zyrExtOSExec", 1},      {"zyrHighResTimer", 1},
      {"zyrOSReadString", 4}, {"zyrCameraCapture", 6},  {"zyrThread", 19},
      {"zyrCompass", 4},      {"Compass", 4},           {"zyrImagePicker", 8},
      {"zyrLocation", 10},    {"Location", 10},         {"Win32Surface", 1},
      {"Win32UIProcessMessage", 1}, {"Win32DataDirChange", 1}};
  // An ASSERT and not an EXPECT: the loop below indexes the registry up to the length of this
  // list, so a shorter registry has to end the test first.
  ASSERT_EQ(extRegistryCount(), static_cast<int>(std::size(expected)));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const zyrExtensionRecord* record = extRecordAt(static_cast<int>(i));
    EXPECT_STREQ(record->name, expected[i].name);
    // The record's size is in bytes. With 8-byte pointers, zyrThread's 19 functions give 152.
    EXPECT_EQ(record->size, expected[i].slots * sizeof(void*)) << expected[i].name;
  }
  const zyrExtensionRecord* library = extFindByHash(hashOf("zyrLibrary"));
  const zyrExtensionRecord* misspelt = extFindByHash(hashOf("zyrExtLoadLibaray"));
  EXPECT_EQ(std::memcmp(library->table, misspelt->table, library->size), 0) << "one table, two names";
}

TEST_F(ExtRegistry, TheTestExtensionIsNotThereWithoutItsSetting) {
  EXPECT_EQ(zyrExtGet("zyrTest", nullptr, 0), 1);
  EXPECT_EQ(extCode(), ZYR_ERR_NOT_FOUND);
  // No module folder is set in this fixture, so this searches the default one beside the test
  // program and expects to load nothing.
  EXPECT_EQ(extLoadModules(), 0);
  EXPECT_EQ(extFindByHash(hashOf("zyrTest")), nullptr) << "the start-up's late check agrees";
}

class ExtWithTestExtension : public ExtRegistry {
  // The setting has to be there before extStart, which is why it is made in this hook and not in
  // the test body.
  void configure() override { configSet("ZYR", "SysEnableTestExtension", "1", true); }
};

TEST_F(ExtWithTestExtension, TheSettingRegistersTheTestExtension) {
  zyrFn table[32] = {};
  ASSERT_EQ(zyrExtGet("zyrTest", table, sizeof table), 0) << extText();
  EXPECT_EQ(reinterpret_cast<int32_t (*)()>(table[16])(), 0);
  EXPECT_EQ(reinterpret_cast<int32_t (*)()>(table[31])(), 1);
  using CallApp = int64_t (*)(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
  // Slot 13 refuses a null function with -2. The next call passes a real function but ends in 8
  // instead of 7, and gets -3.
  EXPECT_EQ(reinterpret_cast<CallApp>(table[13])(nullptr, 1, 2, 3, 4, 5, 6, 7), -2);
  EXPECT_EQ(reinterpret_cast<CallApp>(table[13])(reinterpret_cast<void*>(&one), 1, 2, 3, 4, 5, 6, 8), -3);
  const zyrExtensionRecord* record = extFindByHash(hashOf("zyrTest"));
  EXPECT_EQ(record->flags[18], ZYR_FLAG_NOLOCK);
  EXPECT_EQ(record->flags[25], ZYR_FLAG_NOLOCK);
  // A neighbour of slot 25 without the flag, showing that the words are set slot by slot and not
  // for the whole table.
  EXPECT_EQ(record->flags[24], 0u);
}

TEST_F(ExtRegistry, StopTerminatesStartedExtensionsAndEmptiesTheRegistry) {
  g_terminateCalls = 0;
  ASSERT_EQ(zyrEdkRegister("Started", kFour, sizeof kFour, nullptr, countingInit, countingTerminate, 8), 0);
  // Registered with the same init and terminate but never looked up, so it never starts. If the
  // stop terminated it too, the counter would read 2.
  ASSERT_EQ(zyrEdkRegister("NeverStarted", kFour, sizeof kFour, nullptr, countingInit, countingTerminate, 8), 0);
  ASSERT_EQ(zyrExtGet("Started", nullptr, 0), 0);
  extStop();
  EXPECT_EQ(g_terminateCalls, 1) << "only a started extension is terminated";
  EXPECT_EQ(extRegistryCount(), 0);
  EXPECT_EQ(extFindByHash(hashOf("Started")), nullptr);
  EXPECT_EQ(zyrEdkGlobalsGet(hashOf("Started")), nullptr);
  ASSERT_EQ(extStart(), 0);
  EXPECT_NE(extFindByHash(hashOf("zyrThread")), nullptr) << "the next start registers the built-ins again";
}

TEST_F(ExtRegistry, DebugHeapIsOneBlockOfItsSettingFreedAtTheStop) {
  // Set after extStart but before the first look-up, so the size must not be fixed any earlier
  // than that look-up for the value to count.
  configSet("ZYR", "MemSizeDebug", "65536", true);
  zyrFn table[2] = {};
  ASSERT_EQ(zyrExtGet("zyrExtDebugHeap", table, sizeof table), 0);
  auto get = reinterpret_cast<void* (*)()>(table[0]);
  void* heap = get();
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(get(), heap);
  EXPECT_EQ(reinterpret_cast<int32_t (*)()>(table[1])(), 65536);
  const GuardedRegion* region = guardedFind(heap);
  ASSERT_NE(region, nullptr);
  EXPECT_STREQ(region->label, "debugheap");
  // Writes every byte, so a block shorter than the size it reports would show up as a crash.
  std::memset(heap, 0xab, 65536);
  extStop();
  EXPECT_EQ(guardedFind(heap), nullptr);
}

TEST_F(ExtRegistry, LibraryExtensionOpensByPathOrByDrivePath) {
  zyrFn table[8] = {};
  ASSERT_EQ(zyrExtGet("zyrLibrary", table, sizeof table), 0);
  auto open = reinterpret_cast<void* (*)(const char*)>(table[0]);
  auto close = reinterpret_cast<int32_t (*)(void*)>(table[1]);
  auto lastError = reinterpret_cast<const char* (*)()>(table[2]);
  auto symbol = reinterpret_cast<void* (*)(void*, const char*)>(table[3]);

  void* library = open(testExtension("test_ext").c_str());
  ASSERT_NE(library, nullptr);
  EXPECT_NE(symbol(library, "_QxMain"), nullptr);
  EXPECT_EQ(symbol(library, "NotExported"), nullptr);
  EXPECT_EQ(close(library), 0);
  EXPECT_STREQ(lastError(), "");

  testsupport::TempFolder data;
  data.copyIn(testExtension("test_ext"), "plugin.so");
  // Copied into a string before the folder is changed, so the old value is kept whatever happens
  // to the loader's own buffer.
  const std::string previous = dataFolder();
  dataFolderSet(data.path().c_str());
  void* fromDrive = open("plugin.so");
  // Put back before the result is checked: a failed ASSERT leaves the test at once, and later
  // tests would otherwise run with this temporary data folder.
  dataFolderSet(previous.c_str());
  ASSERT_NE(fromDrive, nullptr) << "a name that is no library is taken as a drive path";
  EXPECT_EQ(close(fromDrive), 0);

  EXPECT_EQ(open("no-such-library.so"), nullptr);
  EXPECT_EQ(open(nullptr), nullptr);
  EXPECT_EQ(close(nullptr), 1);
}

// ---- extension modules ---------------------------------------------------------------------------------

class ExtModules : public ExtRegistry {
 protected:
  // The base fixture starts everything first; the folder is then made with mode 0755, since one
  // that any user can write to is refused. The base TearDown removes the folder setting again.
  void SetUp() override {
    ExtRegistry::SetUp();
    folder_ = root_.path() + "/extensions";
    ASSERT_EQ(::mkdir(folder_.c_str(), 0755), 0);
    extSetModuleFolder(folder_.c_str());
  }
  // The variant is given without ".so", while the target is a full file name, so a test can choose
  // the name the module is found under.
  void place(const char* variant, const char* as) const {
    std::filesystem::copy_file(testExtension(variant), folder_ + "/" + as);
  }
  testsupport::TempFolder root_;
  std::string folder_;
};

using Bound = const void* (*)(int32_t);
using Int = int32_t (*)();

TEST_F(ExtModules, ModuleBindsFromItsTableRegistersAndIsFoundByHash) {
  place("test_ext", "store.so");
  const int before = extRegistryCount();
  EXPECT_EQ(extLoadModules(), 1);
  // The index is only evaluated when the check fails, and then there is at least one report to
  // show.
  EXPECT_TRUE(g_reports.empty()) << g_reports[0];
  ASSERT_EQ(extRegistryCount(), before + 1);

  zyrFn table[7] = {};
  // The file is called store.so, but the record goes by the name the module registers, TestExt.
  ASSERT_EQ(zyrExtGetHash(hashOf("testext"), table, sizeof table), 0) << extText();
  const zyrExtensionRecord* record = extFindByHash(hashOf("TestExt"));
  EXPECT_NE(record->library, nullptr) << "the module's handle is kept with its record";
  EXPECT_EQ(reinterpret_cast<Int>(table[5])(), 1) << "its init ran once";
  EXPECT_NE(zyrEdkGlobalsGet(hashOf("TestExt")), nullptr);

  // What _QxMain saw: the whole table, bound by hash to the loader's own functions.
  EXPECT_EQ(reinterpret_cast<Int>(table[1])(), static_cast<int32_t>(ZYR_TABLE_ENTRIES));
  EXPECT_EQ(reinterpret_cast<Int>(table[2])(), thunksInUse() ? 1 : 0);
  // Slot 0 of the test module takes an index and returns the address it was bound to, so the
  // module's view can be compared with the loader's own functions.
  auto bound = reinterpret_cast<Bound>(table[0]);
  EXPECT_EQ(bound(0), reinterpret_cast<const void*>(&zyrEdkRegister));
  EXPECT_EQ(bound(1), reinterpret_cast<const void*>(&zyrEdkErrorSet));
  EXPECT_EQ(bound(2), reinterpret_cast<const void*>(&zyrEdkErrorSetStringV));
  EXPECT_EQ(bound(3), reinterpret_cast<const void*>(&zyrEdkGlobalsGet));
  EXPECT_EQ(bound(4), reinterpret_cast<const void*>(&zyrEdkIsInitialised));

  // Called through the registry once the application runs.
  g_appRunning = true;
  // The table is fetched again because the first copy was made before the application ran and
  // holds unwrapped functions.
  ASSERT_EQ(zyrExtGetHash(hashOf("TestExt"), table, sizeof table), 0);
  EXPECT_EQ(callSum12(table[3]), kSum12);
  // Slot 4 records its argument as the extension's error, with a text that contains the number;
  // both are read back from TestExt's own slot.
  EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t)>(table[4])(1234), 1);
  EXPECT_EQ(zyrEdkErrorGet(hashOf("TestExt")), 1234u);
  EXPECT_NE(std::string(zyrEdkErrorGetString(hashOf("TestExt"))).find(" - TestExt failure 1234"),
            std::string::npos);
}

TEST_F(ExtModules, StrayEntriesAreSkippedWithAReport) {
  place("test_ext", "store.so");
  root_.write("extensions/readme.txt", "not a library");
  // Contains ".so" but does not end in it, so a search for the letters anywhere in the name would
  // wrongly accept it.
  root_.write("extensions/fake.so.txt", "not a library either");
  // The reverse case: the name ends properly, but the entry is a folder and not a file.
  ASSERT_EQ(::mkdir((folder_ + "/folder.so").c_str(), 0755), 0);
  EXPECT_EQ(extLoadModules(), 1);
  // The reports come in the order of the names and not of creation: readme.txt was written first
  // but is reported last.
  ASSERT_EQ(g_reports.size(), 3u);
  EXPECT_EQ(g_reports[0], "fake.so.txt in the extensions folder is not a shared object (.so); it is not loaded.");
  EXPECT_EQ(g_reports[1], "folder.so in the extensions folder is not a shared object (.so); it is not loaded.");
  EXPECT_EQ(g_reports[2], "readme.txt in the extensions folder is not a shared object (.so); it is not loaded.");
  EXPECT_NE(extFindByHash(hashOf("TestExt")), nullptr);
}

TEST_F(ExtModules, ModuleWithoutRegisterExtLoadsAndRegistersNothing) {
  place("test_ext_noregister", "quiet.so");
  const int before = extRegistryCount();
  // The result counts modules whose _QxMain accepted, not registrations, so it is 1 although the
  // registry has not grown.
  EXPECT_EQ(extLoadModules(), 1) << "its _QxMain accepted the table";
  EXPECT_EQ(extRegistryCount(), before);
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(ExtModules, ModuleThatCannotBindIsReportedAndNotRegistered) {
  place("test_ext_unbound", "old.so");
  const int before = extRegistryCount();
  EXPECT_EQ(extLoadModules(), 0);
  EXPECT_EQ(extRegistryCount(), before);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "Warning: TestExt couldn't bind: zyrNoSuchLoaderCall");
}

TEST_F(ExtModules, BrokenLibraryIsSkippedQuietly) {
  // The literal is in two pieces because E is a hex digit: written as one, the escape would be
  // read as \x7fE. The name ends in ".so", so the entry passes the name check and fails only when
  // it is opened.
  root_.write("extensions/broken.so", "\x7f" "ELF but nothing more");
  EXPECT_EQ(extLoadModules(), 0);
  EXPECT_TRUE(g_reports.empty());
  // Read from the slot itself, so the check does not depend on what the error functions do when
  // they are called.
  EXPECT_EQ(record_->slots[ZYR_DEV_EXT].code, 0u) << "the loading leaves no error behind";
}

TEST_F(ExtModules, FolderWritableByOthersIsNotLoaded) {
  place("test_ext", "store.so");
  // Uses chmod because the mode given to mkdir is reduced by the umask, which usually takes away
  // the write right for others.
  ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
  const int before = extRegistryCount();
  EXPECT_EQ(extLoadModules(), 0);
  EXPECT_EQ(extRegistryCount(), before);
  // One report for the whole folder: the check comes before the entries, so store.so gets no line
  // of its own.
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "The extensions folder " + folder_ +
                              " can be written by any user; its modules are not loaded.");
}

TEST_F(ExtModules, StopFreesTheRecordsOfModules) {
  place("test_ext", "store.so");
  ASSERT_EQ(extLoadModules(), 1);
  ASSERT_EQ(zyrExtGet("TestExt", nullptr, 0), 0);
  extStop();
  EXPECT_EQ(extFindByHash(hashOf("TestExt")), nullptr);
  ASSERT_EQ(extStart(), 0);
  ASSERT_EQ(extLoadModules(), 1) << "the next start-up loads the module again";
  zyrFn table[7] = {};
  ASSERT_EQ(zyrExtGet("TestExt", table, sizeof table), 0);
  // Slot 5 tells how often the module's init has run. It was started once before the stop and once
  // after, so 1 instead of 2 shows that the first copy was really unloaded.
  EXPECT_EQ(reinterpret_cast<Int>(table[5])(), 1) << "a fresh load, started once";
}

// Does without the fixture because loaderMain goes through the start-up itself, so the report hook
// and the module folder are set and cleared by hand.
TEST(ExtStartUp, LoaderStartUpLoadsTheExtensionsFolder) {
  g_reports.clear();
  loaderSetReportHook(captureReport);
  appResults() = {};
  testsupport::TempFolder data;
  data.write("zyr.qcf", "[ZYR]\n");
  data.copyIn(std::string(VARNOK_FIXTURE_DIR) + "/app_exit7.z86", "game.z86");
  testsupport::TempFolder root;
  // A stray file serves as the witness: the one report it causes proves that the start-up read
  // this folder, without needing a module.
  root.write("extensions/notes.txt", "read me");
  extSetModuleFolder((root.path() + "/extensions").c_str());
  std::string folder = data.path();
  char program[] = "zyr_release";
  char* argv[] = {program, folder.data(), nullptr};
  // The fixture application ends with code 7, and loaderMain passes that on, so the run got past
  // the loading of the extensions and into the application.
  EXPECT_EQ(loaderMain(2, argv), 7);
  extSetModuleFolder(nullptr);
  loaderSetReportHook(nullptr);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "notes.txt in the extensions folder is not a shared object (.so); it is not loaded.");
}

TEST(ExtModuleFolder, DefaultsToTheFolderBesideTheProgram) {
  extSetModuleFolder(nullptr);
  // One byte more than the longest folder allowed, for the closing zero.
  char folder[EXT_FOLDER_MAX + 1];
  ASSERT_TRUE(extModuleFolder(folder, sizeof folder));
  char program[4096];
  // readlink does not end its result with a zero, so one byte is held back for the one written
  // below. The last path part is then cut off to leave the program's folder.
  const ssize_t n = ::readlink("/proc/self/exe", program, sizeof program - 1);
  ASSERT_GT(n, 0);
  program[n] = 0;
  *std::strrchr(program, '/') = 0;
  EXPECT_EQ(std::string(folder), std::string(program) + "/extensions");
  extSetModuleFolder(std::string(300, 'x').c_str());
  EXPECT_FALSE(extModuleFolder(folder, sizeof folder)) << "longer than the loader's limit";
  // The setting lasts beyond this test, so the overlong path must not stay in force for whichever
  // test runs next.
  extSetModuleFolder(nullptr);
}

}  // namespace
