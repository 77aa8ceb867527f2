// The store extension module as the loader meets it: the binding of the loader's names, the
// registration with its table, and the built module loaded from an extensions folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "entries.h"
#include "errors.h"
#include "extensions.h"
#include "loader.h"
#include "store/store_slots.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "vantlet.h"

extern "C" {
// Drives the module's exported entry points directly, then loads the built module from a folder.
// In the direct tests a LoaderRecord supplies name hashes and function pointers; _QxMain binds
// from them, and RegisterExt then calls the bound zyrEdkRegister, which here is recordRegistration
// writing into g_registration. Binding has to come before registration. The loader tests start the
// configuration, thread core and extension services instead, and find the registered record by its
// hashed name.
const char* _QxMain(zyrFunctionTable* table);
const char* _QxAppEntry(zyrFunctionTable* table);
void RegisterExt();
}

namespace {

struct Registration {
  int calls = 0;
  std::string name;
  std::vector<zyrFn> table;
  uint32_t size = 0;
  std::vector<uint32_t> flags;
  zyrExtInitFn init = nullptr;
  zyrExtTerminateFn terminate = nullptr;
  uint32_t globals = 0;
};
Registration g_registration;

// Copies the table and flags during the call, so the tests can compare them after RegisterExt
// returns. The size is in bytes: with 8-byte pointers, 160 bytes give 160 / 8 = 20 slots, and
// flags must point at one uint32_t for each of them.
int32_t recordRegistration(const char* name, const void* table, uint32_t size, const uint32_t* flags,
                           zyrExtInitFn init, zyrExtTerminateFn terminate, uint32_t globals) {
  Registration& r = g_registration;
  ++r.calls;
  r.name = name;
  r.size = size;
  const auto* slots = static_cast<const zyrFn*>(table);
  r.table.assign(slots, slots + size / sizeof(zyrFn));
  r.flags.assign(flags, flags + size / sizeof(zyrFn));
  r.init = init;
  r.terminate = terminate;
  r.globals = globals;
  return 0;
}
// Gives the other names a non-null address to bind. It stands in for functions of many signatures,
// so nothing here may call through it.
void unused() {}

// A loader record holding every name but the ones left out, with zyrEdkRegister recording.
class LoaderRecord {
 public:
  // Both arrays grow together and a skipped name enters neither, so index i keeps meaning the same
  // name in hashes_ and unwrapped_.
  explicit LoaderRecord(std::vector<std::string> without = {}) {
    for (uint32_t i = 0; i < ZYR_TABLE_ENTRIES; ++i) {
      bool skip = false;
      for (const std::string& name : without) skip |= g_entryHashes[i] == zyrHashName(name.c_str());
      if (skip) continue;
      hashes_.push_back(g_entryHashes[i]);
      const bool isRegister = g_entryHashes[i] == zyrHashName("zyrEdkRegister");
      unwrapped_.push_back(isRegister ? reinterpret_cast<zyrFn>(recordRegistration) : unused);
    }
    // Taken only once the vectors are full, since a later push_back could move their storage. A
    // copy of this object would still point at the original's arrays.
    record_.count = static_cast<uint32_t>(hashes_.size());
    record_.hashes = hashes_.data();
    record_.unwrapped = unwrapped_.data();
    record_.functions = nullptr;  // wrapped entries: an extension must not bind these
  }
  zyrFunctionTable* get() { return &record_; }

 private:
  std::vector<uint32_t> hashes_;
  std::vector<zyrFn> unwrapped_;
  zyrFunctionTable record_{};
};

class StoreBinding : public ::testing::Test {
 protected:
  // Clears the binding as well as the recording: a zyrEdkRegister left bound by an earlier test
  // would let RegisterExt register where a test expects no call.
  void SetUp() override {
    VantletReset();
    g_registration = {};
  }
  void TearDown() override { VantletReset(); }
};

TEST_F(StoreBinding, ACompleteRecordBindsAndVantletRegistersTwentyEntriesWithoutFlags) {
  LoaderRecord loader;
  EXPECT_EQ(_QxMain(loader.get()), nullptr);
  RegisterExt();
  ASSERT_EQ(g_registration.calls, 1);
  EXPECT_EQ(g_registration.name, "Vantlet");
  EXPECT_EQ(g_registration.size, STORE_TABLE_SIZE);
  EXPECT_EQ(g_registration.size, 20 * sizeof(void*));
  EXPECT_EQ(g_registration.flags, std::vector<uint32_t>(20, 0));
  EXPECT_EQ(g_registration.globals, 0u);
  EXPECT_EQ(g_registration.init, VantletInit);
  EXPECT_EQ(g_registration.terminate, VantletTerminate);
  // The expected slots come from the extension's own builder, so this checks that the whole table
  // is handed over in order, whatever the slots do.
  zyrFn expected[STORE_SLOT_COUNT];
  VantletBuildTable(expected);
  EXPECT_EQ(g_registration.table, std::vector<zyrFn>(expected, expected + STORE_SLOT_COUNT));
  for (zyrFn slot : g_registration.table) EXPECT_NE(slot, nullptr) << "reserved slots are filled too";
}

TEST_F(StoreBinding, NullRecordsBindNothingAndAnswerNull) {
  EXPECT_EQ(_QxMain(nullptr), nullptr);
  EXPECT_EQ(_QxAppEntry(nullptr), nullptr);
  RegisterExt();
  EXPECT_EQ(g_registration.calls, 0) << "nothing bound, nothing registered";
  LoaderRecord loader;
  EXPECT_EQ(_QxAppEntry(loader.get()), nullptr) << "with a record it binds as _QxMain does";
}

TEST_F(StoreBinding, MissingNamesAreListedInTableOrderAfterTheHeader) {
  // The names are left out in a different order than they are expected back, which shows that the
  // list follows the loader's table and not this argument.
  LoaderRecord loader({"zyrEdkRegister", "eglBindAPI", "zyrTimerGetUTC"});
  const char* warning = _QxMain(loader.get());
  ASSERT_NE(warning, nullptr);
  std::string expected = VANTLET_BIND_HEADER;
  expected += "eglBindAPI\nzyrTimerGetUTC\nzyrEdkRegister\n";
  EXPECT_EQ(std::string(warning), expected);
  // Pins the header length that the next test uses as its offset into the warning.
  EXPECT_EQ(std::strlen(VANTLET_BIND_HEADER), 95u);
  RegisterExt();
  EXPECT_EQ(g_registration.calls, 0) << "zyrEdkRegister was not bound";
}

TEST_F(StoreBinding, TheListOfMissingNamesIsCutAt511Characters) {
  zyrFunctionTable empty{};  // a record without hashes binds nothing
  const char* warning = _QxMain(&empty);
  ASSERT_NE(warning, nullptr);
  const std::string text = warning;
  // The limit covers the list alone: 95 header characters plus 511 make 606. It counts characters,
  // so the cut need not fall at the end of a name.
  ASSERT_EQ(text.size(), 95u + 511u);
  EXPECT_EQ(text.compare(0, 95, VANTLET_BIND_HEADER), 0);
  std::string full;
  for (uint32_t i = 0; i < ZYR_TABLE_ENTRIES; ++i) full += std::string(g_entryNames[i]) + "\n";
  EXPECT_EQ(text.substr(95), full.substr(0, 511));
  // A second binding with a full record starts afresh.
  LoaderRecord loader;
  EXPECT_EQ(_QxMain(loader.get()), nullptr);
}

// ---- the built module in the loader ---------------------------------------------------------------

class StoreModule : public ::testing::Test {
 protected:
  // The order matters: the thread core must be up before the current thread's record is used.
  // TearDown stops the services in reverse.
  void SetUp() override {
    ::unsetenv("VARNOK_STORE_SERVICE");
    configStart();
    ASSERT_EQ(threadCoreStart(), 0);
    loaderLockReleaseAll();
    threadRecordCurrent()->errorDepth = 1;
    ASSERT_EQ(extStart(), 0);
    extSetModuleFolder(VARNOK_STORE_EXTENSION_DIR);
  }
  void TearDown() override {
    g_appRunning = false;
    extStop();
    extSetModuleFolder(nullptr);
    threadCoreStop();
    configStop();
  }
};

TEST_F(StoreModule, LoadsRegistersAndFailsItsStartWithoutTheStoreService) {
  // A lower bound, so further modules in the same folder do not fail the test.
  ASSERT_GE(extLoadModules(), 1);
  zyrExtensionRecord* record = extFindByHash(zyrHashNameFolded("Vantlet"));
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->name, "Vantlet");
  EXPECT_EQ(record->size, STORE_TABLE_SIZE);
  ASSERT_NE(record->flags, nullptr);
  for (int i = 0; i < STORE_SLOT_COUNT; ++i) EXPECT_EQ(record->flags[i], 0u) << i;
  EXPECT_EQ(record->globalsSize, 0u);
  EXPECT_NE(record->library, nullptr);

  // Without a service the store client cannot start: the init fails once and for the run.
  zyrFn table[STORE_SLOT_COUNT] = {};
  // Asks in lower case for the extension registered as "Vantlet"; the folded hash makes both
  // spellings reach one record.
  EXPECT_EQ(zyrExtGetHash(zyrHashNameFolded("vantlet"), table, STORE_TABLE_SIZE), 1);
  EXPECT_TRUE(record->failed);
  EXPECT_EQ(table[0], nullptr) << "a failed start copies nothing";
  EXPECT_EQ(zyrExtGetHash(zyrHashNameFolded("vantlet"), table, STORE_TABLE_SIZE), 1);
}

}  // namespace
