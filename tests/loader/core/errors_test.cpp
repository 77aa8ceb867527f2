// Error slots, texts and code names, the recording depth, the internal call bracket and the
// early error handed over from a thread without a record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "entries.h"
#include "errors.h"

namespace {

// The calling thread as the application sees it: a record, recording on, inside zyrFileOpen.
class ErrorSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be read before the attach below, after which a record exists in either case. TearDown
    // uses the answer to choose between restoring the record and detaching it.
    hadRecord_ = threadRecordCurrent() != nullptr;
    record_ = threadRecordAttach();
    // The copy lets the test start from a zeroed record without losing the state of a thread that
    // already had one.
    saved_ = *record_;
    *record_ = {};
    // A zeroed record has depth 0, at which errors are not recorded; 1 switches recording on.
    record_->errorDepth = 1;
    // The address is looked up to give the function name in the error texts, hence "in
    // zyrFileOpen" throughout these tests.
    record_->currentFunction = reinterpret_cast<const void*>(&zyrFileOpen);
    errorEarlyClear();
  }
  void TearDown() override {
    // The lookup is process-wide, so one left installed would still answer in later tests.
    errorSetExtensionSlotLookup(nullptr);
    errorEarlyClear();
    if (hadRecord_) *record_ = saved_;
    else threadRecordDetach();
  }

  zyrThreadRecord* record_ = nullptr;
  zyrThreadRecord saved_{};
  bool hadRecord_ = false;
};

TEST_F(ErrorSlots, FailureTextNamesCodeFunctionAndDetailAndGetErrorClearsOnlyTheCode) {
  // The detail comes first because errorSet builds the slot's text from whatever detail is set at
  // that moment.
  errorSetDetail("could not open %s", "data/x.bin");
  errorSet(ZYR_DEV_FILE, ZYR_ERR_NOT_FOUND, ZYR_PRI_FAILURE);
  const std::string text = "ZYR_FILE_ERR_NOT_FOUND in zyrFileOpen - could not open data/x.bin";
  EXPECT_EQ(zyrFileGetErrorString(), text);
  // Reading returns the code and sets it to zero, while the text and the priority stay in the
  // slot.
  EXPECT_EQ(zyrFileGetError(), 4u);
  EXPECT_EQ(zyrFileGetError(), 0u) << "the code is read once";
  EXPECT_EQ(zyrFileGetErrorString(), text) << "the text stays";
  EXPECT_EQ(record_->slots[ZYR_DEV_FILE].priority, ZYR_PRI_FAILURE);
}

TEST_F(ErrorSlots, LongDetailIsCutAt127Characters) {
  const std::string detail(300, 'd');
  errorSetDetail("%s", detail.c_str());
  errorSet(ZYR_DEV_FILE, ZYR_ERR_NOT_FOUND, ZYR_PRI_FAILURE);
  const std::string text = zyrFileGetErrorString();
  // The limit applies to the finished text, not to the detail: the code name, " in zyrFileOpen"
  // and " - " take 40 characters, which leaves 87 of the 300 letters.
  ASSERT_EQ(text.size(), 127u);
  EXPECT_EQ(text.rfind("ZYR_FILE_ERR_NOT_FOUND in zyrFileOpen - ddd", 0), 0u);
}

TEST_F(ErrorSlots, LastErrorWinsWhateverItsPriority) {
  errorSetDetail("misuse");
  errorSet(ZYR_DEV_SOCKET, ZYR_ERR_PARAM, ZYR_PRI_MISUSE);
  // A null format empties the detail, so the next text ends after the function name with no " - "
  // part.
  errorSetDetail(nullptr);
  errorSet(ZYR_DEV_SOCKET, 1004, ZYR_PRI_EXPECTED);
  EXPECT_EQ(std::string(zyrSocketGetErrorString()), "ZYR_SOCKET_ERR_MSGSIZE in zyrFileOpen");
  EXPECT_EQ(record_->slots[ZYR_DEV_SOCKET].priority, ZYR_PRI_EXPECTED);
  EXPECT_EQ(zyrSocketGetError(), 1004u);
}

TEST_F(ErrorSlots, FailureInsideTheInternalCallBracketLeavesTheSlotUntouched) {
  errorSetDetail("first");
  errorSet(ZYR_DEV_FILE, ZYR_ERR_NOT_FOUND, ZYR_PRI_FAILURE);
  // Opens the bracket that marks calls made by the loader itself. Errors raised until
  // loaderCallReturn are dropped, not kept for later, and the depth must come back to 0 for
  // recording to resume.
  loaderCallLeave();
  EXPECT_EQ(record_->internalDepth, 1);
  errorSetDetail("inside");
  errorSet(ZYR_DEV_FILE, ZYR_ERR_MEM, ZYR_PRI_FAILURE);
  loaderCallReturn();
  EXPECT_EQ(record_->internalDepth, 0);
  // Peeking leaves the code in place, and null is accepted when the text isn't wanted.
  EXPECT_EQ(errorPeek(ZYR_DEV_FILE, nullptr), 4u);
  EXPECT_EQ(std::string(zyrFileGetErrorString()), "ZYR_FILE_ERR_NOT_FOUND in zyrFileOpen - first");
}

TEST_F(ErrorSlots, NothingIsRecordedWhileRecordingIsOff) {
  // The fixture set the depth to 1, so one pop reaches 0, and the push below restores it.
  errorRecordingPop();  // the loader's own start-up: depth 0
  errorSet(ZYR_DEV_TIMER, ZYR_ERR_PARAM, ZYR_PRI_FAILURE);
  errorRecordingPush();
  EXPECT_EQ(zyrTimerGetError(), 0u);
  EXPECT_STREQ(zyrTimerGetErrorString(), "");
}

TEST_F(ErrorSlots, UnknownCodeOfANamedDeviceSaysSo) {
  errorSetDetail(nullptr);
  // The surface device has a name but no entry for code 5, so the fallback phrase takes the place
  // of the code name and the function is still appended.
  errorSet(ZYR_DEV_SURFACE, 5, ZYR_PRI_FAILURE);
  EXPECT_EQ(std::string(zyrSurfaceGetErrorString()), "unknown error on deviceSURFACE in zyrFileOpen");
}

TEST_F(ErrorSlots, FunctionOutsideTheTableIsShownAsItsWholeAddress) {
  // The value needs more than 32 bits, so an address cut to its low half would show in the text;
  // the expected form is padded to 16 digits.
  record_->currentFunction = reinterpret_cast<const void*>(uintptr_t{0x7f0012345678});
  errorSetDetail(nullptr);
  errorSet(ZYR_DEV_CONFIG, ZYR_ERR_PARAM, ZYR_PRI_MISUSE);
  EXPECT_EQ(std::string(zyrConfigGetErrorString()), "ZYR_CONFIG_ERR_PARAM in 0x00007f0012345678");
}

TEST_F(ErrorSlots, PeekKeepsTheCode) {
  errorSetDetail(nullptr);
  errorSet(ZYR_DEV_COMPRESSION, 1000, ZYR_PRI_FAILURE);
  const char* text = nullptr;
  EXPECT_EQ(errorPeek(ZYR_DEV_COMPRESSION, &text), 1000u);
  EXPECT_STREQ(text, "ZYR_COMPRESSION_ERR_BAD_DATA in zyrFileOpen");
  EXPECT_EQ(zyrCompressionGetError(), 1000u);
}

TEST_F(ErrorSlots, ExtensionErrorsGoToTheRegistrySlotAndUnknownExtensionsRecordNothing) {
  // Static storage lets the lambda below use the slot without a capture, which it needs to convert
  // to a plain function pointer. The reset on the next line matters when the test is repeated in
  // one process.
  static zyrErrorSlot slot;
  slot = {};
  errorSetExtensionSlotLookup([](uint32_t id) { return id == 0xC0FFEE00u ? &slot : nullptr; });
  // This looks like a code name but is only the detail. Extension codes have no names, so the
  // slot's text starts directly with " in ".
  zyrEdkErrorSetString("ZYR_THREAD_ERR_TIMEOUT");
  EXPECT_EQ(zyrEdkErrorSet(0xC0FFEE00u, 1000, ZYR_PRI_EXPECTED), 0);
  EXPECT_STREQ(slot.text, " in zyrFileOpen - ZYR_THREAD_ERR_TIMEOUT");
  EXPECT_EQ(zyrEdkErrorGet(0xC0FFEE00u), 1000u);
  EXPECT_EQ(zyrEdkErrorGet(0xC0FFEE00u), 0u);
  EXPECT_STREQ(zyrEdkErrorGetString(0xC0FFEE00u), slot.text);

  // The lookup returns null for this id, so there is no slot to write, and the readers give 0 and
  // an empty text.
  zyrEdkErrorSet(0xBADu << 8, 1, ZYR_PRI_FAILURE);
  EXPECT_EQ(zyrEdkErrorGet(0xBADu << 8), 0u);
  EXPECT_STREQ(zyrEdkErrorGetString(0xBADu << 8), "");
}

TEST_F(ErrorSlots, KitDetailIsABoundedPrintOf126Characters) {
  const std::string long_(200, 'k');
  zyrEdkErrorSetString("%s", long_.c_str());
  // One character less than the 127 allowed for a whole error text.
  EXPECT_EQ(std::strlen(record_->detail), 126u);
  zyrEdkErrorSetString(nullptr);
  EXPECT_STREQ(record_->detail, "");
}

TEST_F(ErrorSlots, ErrorRaisedWithoutARecordIsHandedToTheRequestingThread) {
  // A thread without a record (the UI thread serving this one) raises two errors; the last waits.
  std::thread([] {
    // A new thread starts without a record, so its errors go to the early store, which holds a
    // single error: the second one replaces the first.
    EXPECT_EQ(threadRecordCurrent(), nullptr);
    errorSetDetail("ignored without a record");
    errorSet(ZYR_DEV_GL, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE);
    errorSet(ZYR_DEV_DEVICE, ZYR_ERR_GENERIC, ZYR_PRI_FAILURE);
    EXPECT_STREQ(errorGetString(ZYR_DEV_DEVICE), "") << "no slot on that thread";
  }).join();
  // The start values differ from the expected results, so device 0 counts only if the peek really
  // wrote it.
  uint32_t device = 99, code = 0, priority = 9;
  ASSERT_TRUE(errorEarlyPeek(&device, &code, &priority));
  EXPECT_EQ(device, ZYR_DEV_DEVICE);
  // Empties this thread's own detail, which the hand-over would otherwise put in the text.
  errorSetDetail(nullptr);
  // Files the waiting error in this thread's slot, and so under this thread's current function.
  errorEarlyHandOver();
  EXPECT_EQ(zyrDeviceGetError(), ZYR_ERR_GENERIC) << "device 0 is handed over like any other";
  EXPECT_EQ(std::string(zyrDeviceGetErrorString()), "ZYR_DEVICE_ERR_GENERIC in zyrFileOpen");
  EXPECT_FALSE(errorEarlyPeek(nullptr, nullptr, nullptr)) << "the store is emptied";
  // With the store empty this must change nothing; the code was already read above and stays 0.
  errorEarlyHandOver();
  EXPECT_EQ(zyrDeviceGetError(), 0u);
}

struct CodeNameCase {
  uint32_t device, code;
  const char* name;
};

class ErrorCodeNames : public ::testing::TestWithParam<CodeNameCase> {};

TEST_P(ErrorCodeNames, FollowTheDeviceRows) {
  // Working space for names that have to be put together; the test reads the result through the
  // returned pointer.
  char buffer[64];
  EXPECT_STREQ(errorCodeName(GetParam().device, GetParam().code, buffer, sizeof buffer), GetParam().name);
}

// The same number can be known for one device and unknown for another: 12 is DATA for files but
// unknown for DEVICE, and 1001 falls in a gap between two known compression codes. Ids without a
// device name give an empty string instead of the fallback phrase.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorCodeNames,
    ::testing::Values(CodeNameCase{ZYR_DEV_FILE, 1005, "ZYR_FILE_ERR_EOF"},
                      CodeNameCase{ZYR_DEV_FILE, 12, "ZYR_FILE_ERR_DATA"},
                      CodeNameCase{ZYR_DEV_DEVICE, 11, "ZYR_DEVICE_ERR_INVALID_PATH"},
                      CodeNameCase{ZYR_DEV_DEVICE, 12, "unknown error on deviceDEVICE"},
                      CodeNameCase{ZYR_DEV_SOCKET, 1013, "ZYR_SOCKET_ERR_UNKNOWN_HOST"},
                      CodeNameCase{ZYR_DEV_SOCKET, 6, "unknown error on deviceSOCKET"},
                      CodeNameCase{ZYR_DEV_MEMORY, 1001, "ZYR_MEMORY_ERR_NO_MEM"},
                      CodeNameCase{ZYR_DEV_MEMORY, 2, "unknown error on deviceMEMORY"},
                      CodeNameCase{ZYR_DEV_CONFIG, 6, "ZYR_CONFIG_ERR_PARSE"},
                      CodeNameCase{ZYR_DEV_COMPRESSION, 1002, "ZYR_COMPRESSION_ERR_INSUFF"},
                      CodeNameCase{ZYR_DEV_COMPRESSION, 1001, "unknown error on deviceCOMPRESSION"},
                      CodeNameCase{ZYR_DEV_AUDIO, 1001, "ZYR_AUDIO_ERR_WRONG_STATE"},
                      CodeNameCase{ZYR_DEV_AUDIO, 9, "unknown error on deviceAUDIO"},
                      CodeNameCase{ZYR_DEV_VIBRA, 1000, "ZYR_VIBRA_ERR_DISABLED"},
                      CodeNameCase{ZYR_DEV_SECURESTORAGE, 1001, "ZYR_SECURESTORAGE_ERR_CORRUPT"},
                      CodeNameCase{ZYR_DEV_CRYPTO, 1001, "ZYR_CRYPTO_ERR_SIG_CHECK"},
                      CodeNameCase{ZYR_DEV_ACCELEROMETER, 5, "ZYR_ACCELEROMETER_ERR_UNAVAIL"},
                      CodeNameCase{4, 1, ""}, CodeNameCase{23, 0, ""},
                      CodeNameCase{0x12345678, 1, ""}),
    [](const ::testing::TestParamInfo<CodeNameCase>& info) {
      // Test names must be unique and limited to letters, digits and underscores. A device without
      // a name falls back to its number, so id 4 with code 1 becomes "Id4_1".
      const char* device = errorDeviceName(info.param.device);
      return (*device ? std::string(device) : "Id" + std::to_string(info.param.device)) + "_" +
             std::to_string(info.param.code);
    });

TEST(ErrorsWithoutARecord, ReadersGiveNothing) {
  // Runs on a fresh thread because the test's own thread may already have a record.
  std::thread([] {
    EXPECT_EQ(errorGet(ZYR_DEV_FILE), 0u);
    EXPECT_STREQ(errorGetString(ZYR_DEV_FILE), "");
    // Starts as null to show that peek sets it to an empty string even when there is no record.
    const char* text = nullptr;
    EXPECT_EQ(errorPeek(ZYR_DEV_FILE, &text), 0u);
    EXPECT_STREQ(text, "");
    // These three have no result to check; the test requires only that they return without a
    // record to work on.
    errorSetDetail("nothing happens");
    errorRecordingPush();
    loaderCallLeave();
  }).join();
  // The early store belongs to the process rather than to a thread, so it is emptied for the tests
  // that follow.
  errorEarlyClear();
}

}  // namespace
