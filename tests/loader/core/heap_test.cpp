// The Memory device: heap configuration, the allocator inside a heap, the stack allocator, the base
// functions and their reports, the user memory manager, heap create and destroy, the loader heap,
// OS and guarded allocations.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "entries.h"
#include "errors.h"
#include "heap.h"
#include "loader.h"
#include "report.h"
#include "subsystems.h"

// Failed allocations are part of what is tested: the sanitizer's allocator must answer null too.
extern "C" __attribute__((weak, visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

// Global because the report hook is a plain function without a context argument. SetUp empties it,
// so each test counts only its own reports.
std::vector<std::string> g_reports;
void captureReport(const char* text) { g_reports.emplace_back(text); }

std::string formatPointer(const void* p) {
  char text[64];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// The application's view: a thread record with recording on, reports captured, settings given per
// test, and the Memory subsystem started from them.
class Memory : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reports.clear();
    loaderSetReportHook(captureReport);
    configStart();
    record_ = threadRecordAttach();
    // The thread's record is kept and put back in TearDown, since it belongs to the thread and
    // outlives the test.
    saved_ = *record_;
    *record_ = {};
    record_->errorDepth = 1;
    // Error texts name the function found here, which is why tests that call the allocator
    // directly expect "in zyrMallocBase".
    record_->currentFunction = reinterpret_cast<const void*>(&zyrMallocBase);
    g_outOfMemory = false;
  }
  void TearDown() override {
    // The heaps are stopped while the settings and the report hook are still in place; those are
    // taken away afterwards.
    subsystemsStop(SUBSYS_MEMORY);
    configStop();
    *record_ = saved_;
    loaderSetReportHook(nullptr);
    g_outOfMemory = false;
  }

  // Has to come before start(), because the Memory subsystem takes its heap sizes and flags from
  // the settings when it starts.
  void set(const char* key, const char* value, const char* section = "ZYR") {
    ASSERT_EQ(configSet(section, key, value, true), 0);
  }
  void start() { ASSERT_EQ(subsystemsStart(SUBSYS_MEMORY), 0); }
  HeapStatus status(int id) {
    HeapStatus s{};
    EXPECT_EQ(heapStatus(id, &s), 0);
    return s;
  }
  uint32_t priority() const { return record_->slots[ZYR_DEV_MEMORY].priority; }
  std::string errorText() const { return record_->slots[ZYR_DEV_MEMORY].text; }
  // Allows 8192 bytes beyond the configured size, so it tells heap memory from other memory but
  // does not prove the exact end of the heap. A heap without a region contains nothing.
  static bool inRegion(const HeapStatus& s, const void* p) {
    const char* c = static_cast<const char*>(p);
    const char* r = static_cast<const char*>(s.region);
    return r && c >= r && c < r + s.size + 8192;
  }

  zyrThreadRecord* record_ = nullptr;
  zyrThreadRecord saved_{};
};

// ---- configuration -----------------------------------------------------------------------------

struct ConfigCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> settings;  // "SECTION/key" or "key"
  int heap;
  int32_t size;
  uint32_t flags;  // the flags the heap must have (others may be set)
  bool created;
  // Compared as a whole, so an unexpected extra report fails the case just as a missing one does.
  std::vector<std::string> reports;
};

class HeapConfiguration : public Memory, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(HeapConfiguration, SizesFlagsAndCreation) {
  const ConfigCase& c = GetParam();
  // A key with a slash names its section: "CORE/MemSize3" sets MemSize3 in CORE. A key without one
  // goes to the ZYR section.
  for (const auto& [key, value] : c.settings) {
    const size_t slash = key.find('/');
    if (slash == std::string::npos) set(key.c_str(), value.c_str());
    else set(key.substr(slash + 1).c_str(), value.c_str(), key.substr(0, slash).c_str());
  }
  start();
  const HeapStatus s = status(c.heap);
  EXPECT_EQ(s.size, c.size);
  // Only the flags the case names are checked. A case with 0 therefore accepts whatever flags the
  // heap has.
  EXPECT_EQ(s.flags & c.flags, c.flags) << "flags " << s.flags;
  EXPECT_EQ(s.region != nullptr, c.created);
  EXPECT_EQ(g_reports, c.reports);
}

// The defaults are 3 MB for heap 0 (3145728) and 50 KB for heap 7 (51200); the other heaps exist
// only when set. Sizes are rounded up to a multiple of four, so 1001 becomes 1004. A heap that
// goes directly to the OS is active yet has no region, hence "created" is false there.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeapConfiguration,
    ::testing::Values(
        ConfigCase{"Heap0Default", {}, 0, 3145728, 0, true, {}},
        ConfigCase{"Heap7Default", {}, 7, 51200, 0, true, {}},
        ConfigCase{"Heap1Absent", {}, 1, 0, HEAP_INACTIVE, false, {}},
        ConfigCase{"Heap6Absent", {}, 6, 0, HEAP_INACTIVE, false, {}},
        ConfigCase{"MemSizeSetsHeap0", {{"MemSize", "1000000"}}, 0, 1000000, 0, true, {}},
        ConfigCase{"MemSize0WinsOverMemSize", {{"MemSize", "1000000"}, {"MemSize0", "65536"}}, 0, 65536, 0, true, {}},
        ConfigCase{"RoundedUpToFour", {{"MemSize1", "1001"}}, 1, 1004, 0, true, {}},
        ConfigCase{"NotPositiveGivesTheDefault", {{"MemSize7", "-5"}}, 7, 51200, 0, true, {}},
        ConfigCase{"CoreSectionWhenZyrHasNone", {{"CORE/MemSize3", "4096"}}, 3, 4096, 0, true, {}},
        ConfigCase{"ZyrSectionWinsOverCore", {{"CORE/MemSize3", "4096"}, {"MemSize3", "8192"}}, 3, 8192, 0, true, {}},
        ConfigCase{"InactiveIsNotCreated", {{"MemSize2", "4096"}, {"MemFlags2", "INACTIVE"}}, 2, 4096, HEAP_INACTIVE, false, {}},
        ConfigCase{"OsDirectAndNoMsgJoinedByBar", {{"MemFlags2", "OS_DIRECT|NO_MSG_ON_FAIL"}}, 2, 0, HEAP_OS_DIRECT | HEAP_NO_MSG_ON_FAIL, false, {}},
        ConfigCase{"FlagsIgnoreCaseAndCommas", {{"MemSize4", "4096"}, {"MemFlags4", "use_stack_allocator, no_msg_on_fail"}}, 4, 4096, HEAP_USE_STACK_ALLOCATOR | HEAP_NO_MSG_ON_FAIL, true, {}},
        ConfigCase{"UnknownTokenIsReportedOthersApply", {{"MemFlags1", "OS_DIRECT,BOGUS|NO_MSG_ON_FAIL"}}, 1, 0, HEAP_OS_DIRECT | HEAP_NO_MSG_ON_FAIL, false, {"Invalid flag BOGUS in MemFlags1 setting"}},
        ConfigCase{"MemNoMsgOnFailReachesEveryHeap", {{"MemNoMsgOnFail", "1"}}, 5, 0, HEAP_NO_MSG_ON_FAIL, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A size past what a heap holds used to wrap to another size (99999999999 gave 1,132 MB): it is
// refused naming the setting, and the Memory device does not start, so no application runs.
TEST_F(Memory, SizesPastWhatAHeapHoldsAreRefusedNamingTheSetting) {
  // The limit 2147483644 is the largest multiple of four that a signed 32-bit size can hold; one
  // byte more would round up to 2147483648. The hexadecimal case is exactly that value, and the
  // last one does not even fit 64 bits.
  const struct {
    const char* key;
    const char* value;
  } cases[] = {{"MemSize", "99999999999"}, {"MemSize3", "0x80000000"}, {"MemSize0", "99999999999999999999999"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Starting the configuration afresh drops the previous case's setting. Otherwise the earlier
    // bad value would be refused again and reported in place of this one.
    configStop();
    configStart();
    g_reports.clear();
    set(c.key, c.value);
    EXPECT_NE(subsystemsStart(SUBSYS_MEMORY), 0);
    EXPECT_FALSE(subsystemIsStarted(SUBSYS_MEMORY));
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], std::string("The setting [ZYR] ") + c.key + " = " + c.value +
                                " is refused: it must be a whole number of at most 2147483644.");
  }
  configStop();
  configStart();
  g_reports.clear();
  set("MemSize3", "2147483644");
  set("MemFlags3", "INACTIVE");  // the largest size is taken, not made
  start();
  EXPECT_EQ(status(3).size, 2147483644);
  EXPECT_TRUE(g_reports.empty());
}

// ---- the base functions --------------------------------------------------------------------------

TEST_F(Memory, BlocksAreSixteenByteAlignedAndInsideTheHeap) {
  start();
  const HeapStatus heap0 = status(0);
  // Size 0 is included: it must give a real block that can be freed. The other sizes lie on and
  // around multiples of 16 and reach well into large blocks.
  for (size_t size : {0, 1, 15, 16, 17, 64, 65, 100, 511, 512, 4096, 100000}) {
    void* p = zyrMallocBase(size);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
    EXPECT_TRUE(inRegion(heap0, p));
    std::memset(p, 0xAB, size);
    zyrFreeBase(p);
  }
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(Memory, LargestFreeBlockIsTheLargestRequestThatSucceeds) {
  set("MemSize0", "65536");
  start();
  // Property 4 is the largest free block as a size that can be asked for, with the allocator's own
  // overhead already taken off. One byte more must fail, and taking exactly that much leaves 0.
  const int32_t largest = zyrMemoryGetInt(4);
  ASSERT_GT(largest, 60000);
  EXPECT_EQ(zyrMallocBase(static_cast<size_t>(largest) + 1), nullptr);
  void* p = zyrMallocBase(static_cast<size_t>(largest));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(zyrMemoryGetInt(4), 0);
  zyrFreeBase(p);
  EXPECT_EQ(zyrMemoryGetInt(4), largest);
}

TEST_F(Memory, OverLargeAllocationGivesTheDetailAndTheReportNamingTheSetting) {
  start();
  // Both figures are read before the failing call, because the error text and the report quote the
  // heap as it was at that moment.
  const int32_t freeBytes = zyrMemoryGetInt(2);
  const int32_t largest = zyrMemoryGetInt(4);
  EXPECT_EQ(zyrMallocBase(4000000), nullptr);
  EXPECT_EQ(zyrMemoryGetError(), ZYR_MEMORY_ERR_NO_MEM);
  EXPECT_EQ(priority(), ZYR_PRI_MISUSE);
  const std::string detail = "heap 0 failed to allocate 4000000 bytes (" + std::to_string(freeBytes) +
                             " free, " + std::to_string(largest) + " LFB)";
  EXPECT_EQ(errorText(), "ZYR_MEMORY_ERR_NO_MEM in zyrMallocBase - " + detail);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "Heap 0 out of memory. Allocating 4000000 bytes but only " +
                              std::to_string(freeBytes) + " available (" + std::to_string(largest) +
                              " LFB). \nIncrease qcf setting [zyr] MemSize (current value is 3145728).\nNo MemSize "
                              "setting was given, so the heap has the loader's default size: app.qcf is likely "
                              "missing from the data folder or gives no setting.");
}

TEST_F(Memory, OverLargeAllocationOnAnotherHeapNamesItsOwnSetting) {
  set("MemSize3", "4096");
  start();
  // Property 0 is the current heap, from which the base functions allocate. Heap 3 holds 4096
  // bytes, so 5000 cannot fit, while heap 0 would have had room.
  ASSERT_EQ(zyrMemorySetInt(0, 3), 0);
  EXPECT_EQ(zyrMallocBase(5000), nullptr);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_NE(g_reports[0].find("Increase qcf setting [zyr] MemSize3 (current value is 4096)."),
            std::string::npos);
  EXPECT_EQ(g_reports[0].find("app.qcf"), std::string::npos) << "its size was set: the file gave settings";
}

TEST_F(Memory, RequestsOfTheSizeLimitFailWithoutHarm) {
  start();
  // Adding a header or rounding such sizes up can wrap round to a small number: in 32 bits,
  // 0xFFFFFFFF plus 15 is 14. A wrapped size would succeed with a tiny block, so each of these
  // must be refused.
  for (size_t size : {size_t{0xFFFFFFE0u}, size_t{0xFFFFFFFFu}, SIZE_MAX}) {
    EXPECT_EQ(zyrMallocBase(size), nullptr);
    EXPECT_EQ(zyrMemoryGetError(), ZYR_MEMORY_ERR_NO_MEM);
  }
  void* p = zyrMallocBase(100);
  EXPECT_NE(p, nullptr);
  // A realloc that fails gives null and leaves the old block alone, so p is still usable in the
  // next call.
  EXPECT_EQ(zyrReallocBase(p, SIZE_MAX), nullptr);
  EXPECT_NE(zyrReallocBase(p, 50), nullptr) << "the old block stays valid";
}

TEST_F(Memory, NoMsgOnFailKeepsTheErrorAndSuppressesTheReport) {
  set("MemFlags0", "NO_MSG_ON_FAIL");
  start();
  EXPECT_EQ(zyrMallocBase(4000000), nullptr);
  EXPECT_EQ(zyrMemoryGetError(), ZYR_MEMORY_ERR_NO_MEM);
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(Memory, OsDirectHeapAllocatesFromTheOsAndFreesThere) {
  set("MemFlags2", "OS_DIRECT|NO_MSG_ON_FAIL");
  start();
  ASSERT_EQ(zyrMemorySetInt(0, 2), 0);
  void* p = zyrMallocBase(1000);
  ASSERT_NE(p, nullptr);
  // Heap 2 has no region of its own, so what can be checked is that the block does not come from
  // heap 0.
  EXPECT_FALSE(inRegion(status(0), p));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  p = zyrReallocBase(p, 100000);
  ASSERT_NE(p, nullptr);
  zyrFreeBase(p);
  // Half the address range is more than the system can map, so this fails on any machine, however
  // much memory it has.
  EXPECT_EQ(zyrMallocBase(SIZE_MAX / 2), nullptr);
  EXPECT_TRUE(g_outOfMemory);
  EXPECT_TRUE(g_reports.empty()) << "NO_MSG_ON_FAIL suppresses the report";
}

TEST_F(Memory, ForeignPointerToFreeBaseIsReportedAndNotFreed) {
  start();
  char* foreign = static_cast<char*>(std::malloc(64));
  std::strcpy(foreign, "still mine");
  zyrFreeBase(foreign);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "Invalid pointer " + formatPointer(foreign) + " passed to zyrFreeBase");
  // Allocating with malloc gives memory that no heap of the loader knows. The text must survive
  // and std::free must still work, which shows that the refused free did not touch the block.
  EXPECT_STREQ(foreign, "still mine");
  std::free(foreign);
}

TEST_F(Memory, PointerIntoTheMiddleOfABlockIsReportedAndTheHeapStaysIntact) {
  start();
  char* block = static_cast<char*>(zyrMallocBase(256));
  std::memset(block, 7, 256);
  // The address lies 32 bytes in and is therefore aligned to 16 like a real block, so alignment
  // alone cannot give it away.
  zyrFreeBase(block + 32);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "Invalid pointer " + formatPointer(block + 32) + " passed to zyrFreeBase");
  void* other = zyrMallocBase(256);
  // Had the bad free released the block, the next request of the same size could have been given
  // the same address. The byte at the end shows that the contents were not touched either.
  EXPECT_NE(other, block);
  EXPECT_EQ(block[255], 7);
  zyrFreeBase(other);
  zyrFreeBase(block);
  EXPECT_EQ(g_reports.size(), 1u);
}

TEST_F(Memory, SecondFreeOfABlockIsReportedAndTheBlockIsHandedOutOnce) {
  start();
  for (size_t size : {24, 64, 200, 4000}) {
    SCOPED_TRACE(size);
    g_reports.clear();
    void* keep = zyrMallocBase(size);  // the block under test does not merge into the top
    void* block = zyrMallocBase(size);
    void* after = zyrMallocBase(size);
    zyrFreeBase(block);
    // If this second free were accepted, the block would be waiting for reuse twice, and the two
    // requests below could both receive it. The comparison of first and second catches that.
    zyrFreeBase(block);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "Invalid pointer " + formatPointer(block) + " passed to zyrFreeBase");
    void* first = zyrMallocBase(size);
    void* second = zyrMallocBase(size);
    EXPECT_NE(first, second);
    for (void* p : {keep, after, first, second}) zyrFreeBase(p);
    EXPECT_EQ(g_reports.size(), 1u);
  }
}

// Freed blocks of up to about 1 KB wait unmerged for reuse; a second free must still be caught
// when other blocks of the same size were freed in between (the block is then no list's head).
TEST_F(Memory, SecondFreeAfterOtherFreesOfTheSameSizeIsReportedAndTheBlockIsHandedOutOnce) {
  start();
  for (size_t size : {24, 64, 200, 1000, 4000}) {
    SCOPED_TRACE(size);
    g_reports.clear();
    void* keep = zyrMallocBase(size);
    void* block = zyrMallocBase(size);
    void* other = zyrMallocBase(size);
    void* after = zyrMallocBase(size);
    zyrFreeBase(block);
    zyrFreeBase(other);
    // The order matters: "other" was freed in between, so "block" is no longer the most recently
    // freed one, and a check of just that one would miss the repeat.
    zyrFreeBase(block);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "Invalid pointer " + formatPointer(block) + " passed to zyrFreeBase");
    void* first = zyrMallocBase(size);
    void* second = zyrMallocBase(size);
    void* third = zyrMallocBase(size);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_NE(first, third);
    for (void* p : {keep, after, first, second, third}) zyrFreeBase(p);
    EXPECT_EQ(g_reports.size(), 1u);
  }
}

// Blocks waiting for reuse are merged back before a request is refused: a heap filled with small
// blocks and emptied again still serves its largest block at once, without a figure asked first.
TEST_F(Memory, BlocksWaitingForReuseGiveWayToARequestThatNeedsTheirRoom) {
  set("MemSize0", "65536");
  set("MemFlags0", "NO_MSG_ON_FAIL");
  start();
  const int32_t emptyLargest = zyrMemoryGetInt(4);
  for (size_t size : {40, 200, 1000}) {
    SCOPED_TRACE(size);
    std::vector<void*> blocks;
    while (void* p = zyrMallocBase(size)) blocks.push_back(p);
    ASSERT_GT(blocks.size(), 40u);
    // Every second block goes first, so each freed block lies between two that are in use. The
    // second pass then frees blocks whose neighbours are already free.
    for (size_t i = 0; i < blocks.size(); i += 2) zyrFreeBase(blocks[i]);  // none can merge yet
    for (size_t i = 1; i < blocks.size(); i += 2) zyrFreeBase(blocks[i]);
    // As large as the whole empty heap could give, so it succeeds only if every small block has
    // been merged back into one.
    void* whole = zyrMallocBase(static_cast<size_t>(emptyLargest));
    ASSERT_NE(whole, nullptr);
    zyrFreeBase(whole);
  }
  EXPECT_EQ(zyrMemoryGetInt(4), emptyLargest);
  // With 1 as the second argument the heap is destroyed only when it is empty, so success also
  // shows that no used bytes are left on its books.
  EXPECT_EQ(zyrMemoryHeapDestroy(0, 1), 0);
}

TEST_F(Memory, ForeignPointerToReallocBaseIsInvalidPtr) {
  start();
  int local = 0;
  EXPECT_EQ(zyrReallocBase(&local, 10), nullptr);
  EXPECT_EQ(zyrMemoryGetError(), ZYR_MEMORY_ERR_INVALID_PTR);
  EXPECT_EQ(priority(), ZYR_PRI_MISUSE);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "Invalid pointer " + formatPointer(&local) + " passed to zyrReallocBase");
}

TEST_F(Memory, ReallocKeepsContentsAndNullIsMalloc) {
  start();
  char* p = static_cast<char*>(zyrReallocBase(nullptr, 40));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 40; ++i) p[i] = static_cast<char>(i);
  char* blocker = static_cast<char*>(zyrMallocBase(40));  // forces the growth to move
  p = static_cast<char*>(zyrReallocBase(p, 5000));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(p[i], static_cast<char>(i));
  p = static_cast<char*>(zyrReallocBase(p, 10));
  // Shrinking keeps the front of the block, so the first ten of the original bytes must survive
  // both the move and the cut.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(p[i], static_cast<char>(i));
  zyrFreeBase(blocker);
  zyrFreeBase(p);
}

TEST_F(Memory, UnconfiguredHeapReportsThatItIsNotCreated) {
  start();
  // Heap 5 has no settings and was not created, yet it can be made current. The error appears at
  // the first allocation, as an invalid state and not as lack of memory.
  ASSERT_EQ(zyrMemorySetInt(0, 5), 0);
  EXPECT_EQ(zyrMallocBase(10), nullptr);
  EXPECT_EQ(zyrMemoryGetError(), ZYR_MEMORY_ERR_INVALID_STATE);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "zyrMallocBase [10 bytes] failed because heap 5 is not created");
}

// ---- the stack allocator ---------------------------------------------------------------------------

TEST_F(Memory, StackAllocatorPopsFreedBlocksFromTheTop) {
  set("MemSize3", "4096");
  set("MemFlags3", "USE_STACK_ALLOCATOR");
  start();
  ASSERT_EQ(zyrMemorySetInt(0, 3), 0);
  const int32_t empty = zyrMemoryGetInt(2);
  EXPECT_EQ(empty, 4096);
  // One block needs a 16-byte header, so the largest request is that much below the free bytes.
  EXPECT_EQ(zyrMemoryGetInt(4), 4096 - 16);
  char* a = static_cast<char*>(zyrMallocBase(10));
  char* b = static_cast<char*>(zyrMallocBase(100));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
  // Each block costs a 16-byte header plus its size rounded up to 16: 10 becomes 16 and 100
  // becomes 112, which makes 160 bytes in use.
  EXPECT_EQ(zyrMemoryGetInt(3), 16 + 16 + 16 + 112);
  zyrFreeBase(a);
  // Space is given back only from the top. Freeing a block under another one just marks it, and
  // the used bytes stay at 160.
  EXPECT_EQ(zyrMemoryGetInt(3), 16 + 16 + 16 + 112) << "a lies under b";
  std::memset(b, 1, 100);
  char* grown = static_cast<char*>(zyrReallocBase(b, 1000));
  EXPECT_EQ(grown, b) << "the last block grows in place";
  zyrFreeBase(grown);
  // Freeing the top block also gives back the one below it, which had been marked free earlier.
  // That brings the heap back to its full 4096 bytes.
  EXPECT_EQ(zyrMemoryGetInt(2), empty) << "both popped";
  EXPECT_EQ(zyrMallocBase(5000), nullptr);
  EXPECT_EQ(zyrMemoryGetError(), ZYR_MEMORY_ERR_NO_MEM);
}

TEST_F(Memory, StackAllocatorMovesAGrowingBlockThatIsNotLast) {
  set("MemSize3", "4096");
  set("MemFlags3", "USE_STACK_ALLOCATOR");
  start();
  ASSERT_EQ(zyrMemorySetInt(0, 3), 0);
  char* a = static_cast<char*>(zyrMallocBase(32));
  char* b = static_cast<char*>(zyrMallocBase(32));
  std::memcpy(a, "first block contents", 21);
  // Block b lies above a, so a cannot grow where it is. The contents are copied, all 21 bytes with
  // the terminator, to a new block on top.
  char* moved = static_cast<char*>(zyrReallocBase(a, 200));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, a);
  EXPECT_STREQ(moved, "first block contents");
  zyrFreeBase(b);
  zyrFreeBase(moved);
  // Zero is reached only if the realloc also freed a's old place. That place lies at the bottom,
  // under b and the moved block, so it is given back last.
  EXPECT_EQ(zyrMemoryGetInt(3), 0);
}

// ---- heap entries ----------------------------------------------------------------------------------

TEST_F(Memory, DestroyingANonEmptyHeapIsRefusedAndTheHeapStaysUsable) {
  start();
  void* p = zyrMallocBase(1000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(zyrMemoryHeapDestroy(0, 1), 1);
  EXPECT_EQ(zyrMemoryGetError(), ZYR_MEMORY_ERR_INVALID_STATE);
  EXPECT_EQ(priority(), ZYR_PRI_MISUSE);
  ASSERT_EQ(g_reports.size(), 1u);
  // The count covers the block rounded up to 16 bytes, 1000 to 1008, without any header.
  EXPECT_EQ(g_reports[0], "Attempt to destroy non-empty heap 0 (1008 bytes used)");
  void* q = zyrMallocBase(1000);
  EXPECT_NE(q, nullptr);
  zyrFreeBase(q);
  zyrFreeBase(p);
  EXPECT_EQ(zyrMemoryHeapDestroy(0, 1), 0) << "empty now";
  EXPECT_EQ(zyrMemoryHeapAddress(0), nullptr);
  EXPECT_EQ(errorText().find("heap 0 not initialised") != std::string::npos, true);
  // The call takes just the heap's number, so a destroyed heap can be made again from what is
  // known about it.
  EXPECT_EQ(zyrMemoryHeapCreate(0), 0);
  EXPECT_NE(zyrMemoryHeapAddress(0), nullptr);
}

TEST_F(Memory, DestroyWithoutRefusingFreesAFullHeap) {
  start();
  ASSERT_NE(zyrMallocBase(1000), nullptr);
  // With 0 as the second argument the heap goes although a block is still in use. That block is
  // gone with it and must not be freed afterwards.
  EXPECT_EQ(zyrMemoryHeapDestroy(0, 0), 0);
  EXPECT_TRUE(status(0).flags & HEAP_INACTIVE);
  // A heap that no longer exists cannot be destroyed again, and this is an invalid state, not a
  // bad number.
  EXPECT_EQ(zyrMemoryHeapDestroy(0, 0), 1);
  EXPECT_EQ(zyrMemoryGetError(), ZYR_MEMORY_ERR_INVALID_STATE);
}

TEST_F(Memory, CreatingAnExistingHeapFails) {
  start();
  EXPECT_EQ(zyrMemoryHeapCreate(0), 1);
  EXPECT_EQ(zyrMemoryGetError(), ZYR_MEMORY_ERR_INVALID_STATE);
  EXPECT_EQ(priority(), ZYR_PRI_FAILURE);
}

class InvalidHeapId : public Memory, public ::testing::WithParamInterface<int32_t> {};

TEST_P(InvalidHeapId, IsRefusedByEveryHeapEntry) {
  start();
  const int32_t id = GetParam();
  const std::string detail = "Invalid heapID " + std::to_string(id);
  // Runs right after each call, so the error it reads belongs to that call. The name passed in
  // tells which entry failed.
  auto check = [&](const char* what) {
    EXPECT_EQ(zyrMemoryGetError(), static_cast<uint32_t>(ZYR_ERR_PARAM)) << what;
    EXPECT_EQ(priority(), ZYR_PRI_MISUSE) << what;
    EXPECT_NE(errorText().find(detail), std::string::npos) << what << ": " << errorText();
  };
  EXPECT_EQ(zyrMemoryHeapCreate(id), 1);
  check("create");
  EXPECT_EQ(zyrMemoryHeapDestroy(id, 0), 1);
  check("destroy");
  EXPECT_EQ(zyrMemoryHeapAddress(id), nullptr);
  check("address");
  EXPECT_EQ(zyrMemorySetInt(0, id), 1);
  check("set current heap");
  EXPECT_EQ(zyrMemoryGetInt(0), 0) << "the current heap is unchanged";
}

// Heap numbers run from 0 to 7, so -1 and 8 lie just outside on either side. The extreme values
// would upset any arithmetic done on the number before it is checked.
INSTANTIATE_TEST_SUITE_P(Cases, InvalidHeapId, ::testing::Values(-1, 8, 100, INT_MIN, INT_MAX));

TEST_F(Memory, PropertiesOfTheCurrentHeap) {
  set("MemSize1", "8192");
  set("MemFlags1", "NO_MSG_ON_FAIL");
  start();
  ASSERT_EQ(zyrMemorySetInt(0, 1), 0);
  EXPECT_EQ(zyrMemoryGetInt(0), 1);
  EXPECT_EQ(zyrMemoryGetInt(1), 8192);
  // Free and used bytes (properties 2 and 3) add up to the size both before and after an
  // allocation, so overhead has to be counted on one side or the other.
  EXPECT_EQ(zyrMemoryGetInt(2) + zyrMemoryGetInt(3), 8192);
  EXPECT_EQ(zyrMemoryGetInt(5), static_cast<int32_t>(HEAP_NO_MSG_ON_FAIL));
  void* p = zyrMallocBase(1000);
  EXPECT_EQ(zyrMemoryGetInt(2) + zyrMemoryGetInt(3), 8192);
  EXPECT_LT(zyrMemoryGetInt(4), 8192 - 1000);
  zyrFreeBase(p);
  EXPECT_EQ(zyrMemoryGetInt(99), -1);
  EXPECT_EQ(zyrMemoryGetError(), static_cast<uint32_t>(ZYR_ERR_PARAM));
  EXPECT_EQ(priority(), ZYR_PRI_FAILURE);
  // Property 1, the size, can be read but not set.
  EXPECT_EQ(zyrMemorySetInt(1, 5), 1);
  EXPECT_EQ(zyrMemoryGetError(), static_cast<uint32_t>(ZYR_ERR_PARAM));
}

// ---- zyrMalloc and the user memory manager ---------------------------------------------------------

int g_userCalls;
// These wrappers count and pass on to the C library, so a test can tell whether a call reached the
// application's manager or the loader's own heap.
void* userMalloc(size_t size) {
  ++g_userCalls;
  return std::malloc(size);
}
void* userRealloc(void* p, size_t size) {
  ++g_userCalls;
  return std::realloc(p, size);
}
void userFree(void* p) {
  ++g_userCalls;
  std::free(p);
}

TEST_F(Memory, MallocWithoutTheMemorySubsystemIsUnavailable) {
  // start() is left out on purpose. All three entries must then record "unavailable", even a free
  // of null, which would otherwise have nothing to do.
  EXPECT_EQ(zyrMalloc(10), nullptr);
  EXPECT_EQ(zyrMemoryGetError(), static_cast<uint32_t>(ZYR_ERR_UNAVAIL));
  EXPECT_EQ(priority(), ZYR_PRI_FAILURE);
  EXPECT_EQ(zyrRealloc(nullptr, 10), nullptr);
  zyrFree(nullptr);
  EXPECT_EQ(zyrMemoryGetError(), static_cast<uint32_t>(ZYR_ERR_UNAVAIL));
}

TEST_F(Memory, UserMemoryManagerReceivesTheCallsUntilRestored) {
  start();
  zyrUserMemMgr manager = {userMalloc, userRealloc, userFree};
  ASSERT_EQ(zyrMemorySetUserMemMgr(&manager), 0);
  g_userCalls = 0;
  void* p = zyrMalloc(10);
  // The same variable is used for all three calls, so the count of 3 below means one call for each
  // function of the manager.
  p = zyrRealloc(p, 20);
  zyrFree(p);
  EXPECT_EQ(g_userCalls, 3);
  zyrUserMemMgr read = {};
  ASSERT_EQ(zyrMemoryGetUserMemMgr(&read), 0);
  EXPECT_EQ(read.mallocFn, userMalloc);

  // Null brings back the loader's own functions. The unchanged count at the end shows that none of
  // the later calls reached the application's manager.
  ASSERT_EQ(zyrMemorySetUserMemMgr(nullptr), 0);
  void* q = zyrMalloc(10);
  EXPECT_TRUE(inRegion(status(0), q));
  ASSERT_EQ(zyrMemoryGetUserMemMgr(&read), 0);
  void* r = read.mallocFn(16);
  EXPECT_TRUE(inRegion(status(0), r)) << "the defaults are the loader's own base functions";
  read.freeFn(r);
  zyrFree(q);
  EXPECT_EQ(g_userCalls, 3);
}

TEST_F(Memory, UserMemoryManagerWithANullFunctionIsRefused) {
  start();
  // One missing function refuses the whole table, so a manager is never half installed and the
  // allocation below still comes from heap 0.
  zyrUserMemMgr manager = {userMalloc, nullptr, userFree};
  EXPECT_EQ(zyrMemorySetUserMemMgr(&manager), 1);
  EXPECT_EQ(zyrMemoryGetError(), static_cast<uint32_t>(ZYR_ERR_PARAM));
  EXPECT_EQ(priority(), ZYR_PRI_MISUSE);
  EXPECT_NE(errorText().find("NULL ptr argument"), std::string::npos);
  EXPECT_EQ(zyrMemoryGetUserMemMgr(nullptr), 1);
  EXPECT_EQ(zyrMemoryGetError(), static_cast<uint32_t>(ZYR_ERR_PARAM));
  void* p = zyrMalloc(10);
  EXPECT_TRUE(inRegion(status(0), p)) << "the manager in place stays";
  zyrFree(p);
}

// ---- randomised run against a model -----------------------------------------------------------------

uint64_t seedFromEnvironment() {
  // Base 0 accepts decimal as well as 0x numbers, so the seed printed by a failing run can be
  // pasted back to repeat it.
  if (const char* text = std::getenv("VARNOK_HEAP_SEED")) return std::strtoull(text, nullptr, 0);
  return std::random_device{}();
}

TEST_F(Memory, RandomisedRunKeepsBlocksApartAlignedAndIntact) {
  set("MemSize0", "8388608");
  set("MemFlags0", "NO_MSG_ON_FAIL");
  start();
  const uint64_t seed = seedFromEnvironment();
  std::cout << "heap seed: " << seed << " (rerun with VARNOK_HEAP_SEED=" << seed << ")\n";
  RecordProperty("seed", std::to_string(seed));
  std::mt19937_64 random(seed);

  struct Block {
    size_t size;
    unsigned char fill;
  };
  // Blocks that are in use, ordered by address, so that the neighbours of a new block are found by
  // a search and not by a pass over everything.
  std::map<uintptr_t, Block> live;
  const int32_t emptyLargest = zyrMemoryGetInt(4);
  // Mostly small blocks: 60 in 100 have 0 to 96 bytes, 30 have 97 to 1096, 9 have 1100 to 17099
  // and 1 has 20000 to 219999. The rare large ones make the heap split and merge.
  auto pickSize = [&]() -> size_t {
    const unsigned kind = random() % 100;
    if (kind < 60) return random() % 97;
    if (kind < 90) return 97 + random() % 1000;
    if (kind < 99) return 1100 + random() % 16000;
    return 20000 + random() % 200000;
  };
  auto verify = [&](uintptr_t address, const Block& b) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(address);
    for (size_t i = 0; i < b.size; ++i)
      if (p[i] != b.fill) return false;
    return true;
  };
  auto insert = [&](void* ptr, size_t size) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(ptr);
    EXPECT_EQ(a % 16, 0u);
    // The first block at or after the new address is the upper neighbour, and the one before it
    // the lower. With 32 bytes in use at 0x1000, a new block at 0x1010 is caught because the lower
    // neighbour ends at 0x1020.
    auto next = live.lower_bound(a);
    if (next != live.end()) {
      EXPECT_LE(a + size, next->first) << "overlaps the next block";
    }
    if (next != live.begin()) {
      auto prev = std::prev(next);
      EXPECT_LE(prev->first + prev->second.size, a) << "overlaps the previous block";
    }
    const unsigned char fill = static_cast<unsigned char>(random());
    std::memset(ptr, fill, size);
    live[a] = {size, fill};
  };

  int failures = 0;
  // Stops at the first failure: once a block is damaged, later steps would add nothing but
  // follow-on errors.
  for (int step = 0; step < 100000 && !HasFailure(); ++step) {
    // Of ten values 0 to 3 allocate, 4 to 6 free and 7 to 9 resize. Allocating more often than
    // freeing lets the heap fill up, so refusals are tried as well.
    const unsigned op = random() % 10;
    if (live.empty() || op < 4) {
      const size_t size = pickSize();
      void* p = zyrMallocBase(size);
      if (!p) {
        ++failures;
        EXPECT_EQ(zyrMemoryGetError(), ZYR_MEMORY_ERR_NO_MEM);
        continue;
      }
      insert(p, size);
      continue;
    }
    auto it = live.begin();
    std::advance(it, static_cast<long>(random() % live.size()));
    // Address and block are copied because the map entry is erased below while both are still
    // needed.
    const uintptr_t address = it->first;
    const Block block = it->second;
    ASSERT_TRUE(verify(address, block)) << "block contents changed (step " << step << ")";
    if (op < 7) {
      zyrFreeBase(reinterpret_cast<void*>(address));
      live.erase(it);
    } else {
      const size_t size = pickSize();
      void* p = zyrReallocBase(reinterpret_cast<void*>(address), size);
      if (!p) {
        ++failures;
        continue;  // the old block stays valid
      }
      // The old entry has to go before insert runs. A block resized in place has the same address,
      // and would otherwise be compared with its own former extent.
      live.erase(it);
      const unsigned char* bytes = static_cast<const unsigned char*>(p);
      // Only the smaller of the two sizes is promised to survive. Bytes beyond it are new and may
      // hold anything until insert fills them.
      for (size_t i = 0; i < std::min(size, block.size); ++i) {
        ASSERT_EQ(bytes[i], block.fill) << "realloc lost contents (step " << step << ")";
      }
      insert(p, size);
    }
  }
  for (const auto& [address, block] : live) {
    ASSERT_TRUE(verify(address, block));
    zyrFreeBase(reinterpret_cast<void*>(address));
  }
  // Equal to the figure taken before the first step, so no fragment, header or lost block may be
  // left after 100000 steps.
  EXPECT_EQ(zyrMemoryGetInt(4), emptyLargest) << "everything merges back";
  EXPECT_EQ(zyrMemoryHeapDestroy(0, 1), 0) << "the heap counts as empty";
  EXPECT_TRUE(g_reports.empty());
  std::cout << "failed allocations (heap full): " << failures << "\n";
}

// ---- OS, guarded and loader-heap allocations ---------------------------------------------------------

TEST_F(Memory, FailedOsAllocationSetsTheFlagAndReportsWhenAsked) {
  EXPECT_EQ(zyrMallocOS(SIZE_MAX / 2, false), nullptr);
  EXPECT_TRUE(g_outOfMemory);
  EXPECT_TRUE(g_reports.empty());
  // Cleared by hand so that the next check shows the second call setting the flag again. The two
  // calls differ in their last argument, which asks for a report.
  g_outOfMemory = false;
  EXPECT_EQ(zyrEdkMallocOS(SIZE_MAX / 2, 1), nullptr);
  EXPECT_TRUE(g_outOfMemory);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "Out of memory in zyrMallocOS allocating " + std::to_string(SIZE_MAX / 2) + " bytes");
  void* p = zyrEdkMallocOS(100, 1);
  p = zyrEdkReallocOS(p, 200, 1);
  ASSERT_NE(p, nullptr);
  zyrEdkFreeOS(p);
}

// Whether any mapping that overlaps [a, a + n) is executable, from /proc/self/maps.
bool executable(const void* a, size_t n) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const uintptr_t lo = reinterpret_cast<uintptr_t>(a), hi = lo + n;
  while (std::getline(maps, line)) {
    uintptr_t start = 0, end = 0;
    char perms[5] = {};
    // A permission field such as "r-xp" has four characters, so the array has room for the
    // terminator and index 2 is the execute letter. Lines of another form are skipped.
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3) continue;
    if (start < hi && end > lo && perms[2] == 'x') return true;
  }
  return false;
}

TEST_F(Memory, GuardedBlockEndsAtAGuardPageAndIsNeverExecutable) {
  // Runs each death check in a freshly started process instead of a mere fork, which is the
  // reliable way once other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char* p = static_cast<char*>(zyrMallocOSGuarded(1000, "test region", true, 1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  std::memset(p, 1, 1000);
  const GuardedRegion* r = guardedFind(p);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->label, "test region");
  EXPECT_EQ(guardedFind(r->start - 100), r) << "found within a page before it";
  EXPECT_FALSE(executable(r->start, r->size));
  int old = 0;
  // The request succeeds but execute is dropped, so the block stays readable and writable. The old
  // protection comes back through the last argument, which may be null as further down.
  EXPECT_EQ(guardedProtect(p, 1000, GUARDED_READ_WRITE_EXECUTE, &old), 0);
  EXPECT_EQ(old, GUARDED_READ_WRITE);
  EXPECT_FALSE(executable(p, 1000)) << "execute is never granted";
  p[0] = 2;  // still writable
  EXPECT_EQ(guardedProtect(p, 1000, GUARDED_READ_EXECUTE, &old), 0);
  EXPECT_FALSE(executable(p, 1000));
  EXPECT_EQ(guardedProtect(p, 1000, GUARDED_READ_WRITE, nullptr), 0);
  // The block is placed at the end of its pages: 1000 bytes round up to 1008, so the first byte
  // after them starts a new page and an overrun of one byte stops the process at once.
  char* end = p + 1008;  // past the 16-byte rounded block: the guard page
  EXPECT_EQ(reinterpret_cast<uintptr_t>(end) % 4096, 0u);
  EXPECT_DEATH(*static_cast<volatile char*>(end) = 1, "");
  // The region begins with a page that cannot be written either, so running off the front is
  // caught too. The volatile access keeps the compiler from dropping the store.
  EXPECT_DEATH(*static_cast<volatile char*>(r->start) = 1, "");
  guardedFree(p);
  EXPECT_EQ(guardedFind(p), nullptr);
}

TEST_F(Memory, LoaderHeapGrowsZeroFillsAndIgnoresForeignBlocks) {
  // The loader heap is separate from the numbered heaps, so the test starts and stops it itself
  // and leaves start() out.
  ASSERT_EQ(loaderHeapStart(), 0);
  std::vector<void*> blocks;
  for (int i = 0; i < 200; ++i) {
    auto* p = static_cast<unsigned char*>(loaderHeapAlloc(1000));
    ASSERT_NE(p, nullptr);
    for (int k = 0; k < 1000; ++k) {
      ASSERT_EQ(p[k], 0);
    }
    // Dirties the block after its zeros were checked. The resize below relies on this mark: byte
    // 999 is the last of the old contents and must have moved along.
    std::memset(p, 0xEE, 1000);
    blocks.push_back(p);
  }
  void* big = loaderHeapAlloc(100000);  // larger than a growth segment
  ASSERT_NE(big, nullptr);
  int local = 0;
  EXPECT_EQ(loaderHeapRealloc(&local, 10), nullptr);
  // Unlike zyrFreeBase, the loader heap passes over a pointer it does not own without a report, as
  // the empty list at the end shows.
  loaderHeapFree(&local);
  void* grown = loaderHeapRealloc(blocks[0], 5000);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(grown)[999], 0xEE);
  blocks[0] = grown;
  for (void* p : blocks) loaderHeapFree(p);
  loaderHeapFree(big);
  EXPECT_TRUE(g_reports.empty());
  loaderHeapStop();
}

TEST_F(Memory, LoaderHeapIgnoresASecondFree) {
  ASSERT_EQ(loaderHeapStart(), 0);
  for (size_t size : {24, 200, 3000}) {
    SCOPED_TRACE(size);
    void* keep = loaderHeapAlloc(size);
    void* block = loaderHeapAlloc(size);
    void* other = loaderHeapAlloc(size);
    loaderHeapFree(block);
    loaderHeapFree(other);
    // The repeat comes after another free of the same size, as in the tests of the numbered heaps.
    // Here it is simply ignored, and what is checked is that three requests still get three
    // blocks.
    loaderHeapFree(block);
    void* first = loaderHeapAlloc(size);
    void* second = loaderHeapAlloc(size);
    void* third = loaderHeapAlloc(size);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_NE(first, third);
    for (void* p : {keep, first, second, third}) loaderHeapFree(p);
  }
  loaderHeapStop();
}

// Blocks are cleared after the lock is let go, so four threads at once must still each get
// blocks of zeros that no other thread writes into: every block is checked clear, filled with its
// thread's mark whole and checked whole when it is freed.
TEST_F(Memory, LoaderHeapServesSeveralThreadsAtOnce) {
  ASSERT_EQ(loaderHeapStart(), 0);
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &bad] {
      // Marks run from 1 to 4 and never 0, so a thread's data can be mistaken neither for a
      // cleared block nor for another thread's.
      const auto mark = static_cast<unsigned char>(t + 1);
      std::vector<std::pair<unsigned char*, size_t>> mine;
      auto holdsMark = [mark](const std::pair<unsigned char*, size_t>& b) {
        for (size_t k = 0; k < b.second; ++k)
          if (b.first[k] != mark) return false;
        return true;
      };
      for (int i = 0; i < 2000; ++i) {
        // Sizes go from 16 to 315 in a scattered order, for example 66 when i is 50, so that the
        // threads mix block sizes.
        const size_t size = 16 + (i * 7) % 300;
        auto* p = static_cast<unsigned char*>(loaderHeapAlloc(size));
        if (!p) {
          ++bad;
          return;
        }
        for (size_t k = 0; k < size; ++k)
          if (p[k] != 0) {
            ++bad;
            break;
          }
        std::memset(p, mark, size);
        mine.emplace_back(p, size);
        // Every third round frees the oldest block, which is 667 of 2000. Memory is thus reused
        // while other threads allocate, and the remaining 1333 blocks are checked at the end.
        if (i % 3 == 0) {
          if (!holdsMark(mine.front())) ++bad;
          loaderHeapFree(mine.front().first);
          mine.erase(mine.begin());
        }
      }
      for (const auto& b : mine) {
        if (!holdsMark(b)) ++bad;
        loaderHeapFree(b.first);
      }
    });
  for (std::thread& t : threads) t.join();
  // Read after all threads have been joined, so the count is final. The threads count faults here
  // instead of asserting, and the test thread judges the sum.
  EXPECT_EQ(bad.load(), 0);
  loaderHeapStop();
}

}  // namespace
