// Memory routing: heap 7 for the runtime's own records, the start-up arena, failures that return
// null, the array router, the module's own allocation helpers and the containers' allocator.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

using harness::g_events;

// Each test starts with the fakes bound but the runtime not started, the state in which the arena
// still serves requests.
class Memory : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::resetModule();
    ASSERT_EQ(QxAppBindLoaderTable(harness::fakeTable().table()), nullptr);
  }
  void TearDown() override {
    // A failed ASSERT can leave a test's own record set, so it is taken off before the module is
    // reset.
    QxCrtSetThreadAllocator(nullptr);
    harness::resetModule();
  }
};

// ---- heap 7 ----------------------------------------------------------------------------------------

int32_t g_heap;
// The heap selected at the moment of each allocation or resize, refused ones included.
std::vector<int32_t> g_heapsUsed;
// The largest single request heap 7 grants; it is compared with each size and not counted down.
size_t g_heapSevenLeft;

int32_t memoryGetInt(int32_t property) { return property == 0 ? g_heap : -1; }
int32_t memorySetInt(int32_t property, int32_t value) {
  if (property == 0) g_heap = value;
  return 0;
}
void* heapMalloc(size_t size) {
  g_heapsUsed.push_back(g_heap);
  if (g_heap == 7 && size > g_heapSevenLeft) return nullptr;
  return std::malloc(size);
}
void* heapRealloc(void* pointer, size_t size) {
  g_heapsUsed.push_back(g_heap);
  if (g_heap == 7 && size > g_heapSevenLeft) return nullptr;
  return std::realloc(pointer, size);
}

TEST_F(Memory, HeapSevenIsSelectedForTheCallAndAFullOneReportsTheSizeAndRestoresTheHeap) {
  testsupport::TestTable table = harness::fakeTable();
  table.set("zyrMemoryGetInt", &memoryGetInt).set("zyrMemorySetInt", &memorySetInt)
      .set("zyrMallocBase", &heapMalloc).set("zyrReallocBase", &heapRealloc);
  // Binds a second time, over the table from SetUp, so that the heap-aware fakes take effect.
  QxAppBindLoaderTable(table.table());
  g_heap = 3;
  g_heapsUsed.clear();
  // 64 and 128 bytes fit within this, 51200 and 4096 do not.
  g_heapSevenLeft = 1000;

  void* block = QxCrtHeapAlloc(64);
  ASSERT_NE(block, nullptr);
  // Heap 3 was selected before the call, so finding it again shows that the switch to 7 was
  // undone.
  EXPECT_EQ(g_heap, 3);
  block = QxCrtHeapRealloc(block, 128);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(g_heap, 3);
  EXPECT_TRUE(g_events.empty());

  EXPECT_EQ(QxCrtHeapAlloc(51200), nullptr);
  EXPECT_EQ(g_heap, 3);
  EXPECT_EQ(QxCrtHeapRealloc(block, 4096), nullptr);
  EXPECT_EQ(g_heap, 3);
  EXPECT_EQ(g_events, (std::vector<std::string>{"ErrorShow CRT out of memory (51200)",
                                                "ErrorShow CRT out of memory (4096)"}));
  // Exactly four entries, all 7: the two refused requests were not tried again on another heap.
  EXPECT_EQ(g_heapsUsed, (std::vector<int32_t>{7, 7, 7, 7}));
  // The refused resize returned before it touched the block, so the block is still owned here. It
  // came from std::malloc through heapMalloc.
  std::free(block);
}

// ---- failures return null --------------------------------------------------------------------------

void* noMemory(size_t) { return nullptr; }
void* noMemoryAgain(void*, size_t) { return nullptr; }
void keepFree(void*) {}

int g_built;
// The constructor counts itself, which shows whether an object was built on a null pointer.
struct Built : QxCrtAllocated {
  Built() { ++g_built; }
  char payload[40];
};

TEST_F(Memory, AFailedRequestReturnsNullWritesNothingAndBuildsNoObject) {
  const QxCrtAllocatorRecord empty = {noMemory, noMemoryAgain, keepFree};
  QxCrtSetThreadAllocator(&empty);
  g_built = 0;
  EXPECT_EQ(qxcrt::calloc(4, 4), nullptr);
  EXPECT_EQ(qxcrt::malloc(16), nullptr);
  EXPECT_EQ(qxcrt::strdup("text"), nullptr);
  // A null pointer makes this a first allocation, which has to fail in the same way.
  EXPECT_EQ(qxcrt::realloc(nullptr, 16), nullptr);
  EXPECT_EQ(QxCrtNew<Built>(), nullptr);
  // A new expression skips the constructor on null only when the class's operator new is declared
  // not to throw; otherwise the constructor would run on a null object.
  EXPECT_EQ(new Built, nullptr);
  EXPECT_EQ(g_built, 0);
  EXPECT_EQ(QxCrtRouterRealloc(nullptr, 16, 4), nullptr);
  QxCrtSetThreadAllocator(nullptr);

  Built* built = new Built;
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(g_built, 1);
  delete built;
  Built* made = QxCrtNew<Built>();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(g_built, 2);
  QxCrtDelete(made);
  // Deleting null has to be harmless.
  QxCrtDelete<Built>(nullptr);
}

// ---- the start-up arena ----------------------------------------------------------------------------

TEST_F(Memory, BeforeTheAttachNine520ByteBlocksComeFromTheArenaAndOnlyTheLastGoesBack) {
  ASSERT_FALSE(QxCrtIsAttached());
  // Counts calls of the fake zyrMallocBase, so an unchanged number means that the arena served the
  // blocks.
  const int before = harness::g_allocations;
  std::vector<char*> blocks;
  for (int i = 0; i < 9; ++i) blocks.push_back(static_cast<char*>(qxcrt::malloc(520)));
  EXPECT_EQ(harness::g_allocations, before);
  for (int i = 0; i < 9; ++i) {
    ASSERT_NE(blocks[i], nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % 16, 0u);
    uint32_t size;
    // The 16 bytes before a block are its header, which begins with the requested size, not the
    // rounded one.
    std::memcpy(&size, blocks[i] - 16, sizeof size);
    EXPECT_EQ(size, 520u);
    if (i > 0) {
      // 520 bytes and the 16 of the header make 536, rounded up to the next multiple of 16: 544.
      EXPECT_EQ(blocks[i] - blocks[i - 1], 544);
    }
    // Each block is filled with its own index, so that an overlap would show in a neighbour's
    // bytes.
    std::memset(blocks[i], i, 520);
  }
  qxcrt::free(blocks[8]);
  EXPECT_EQ(qxcrt::malloc(520), blocks[8]);
  // Block 8 lies behind this one, so its space does not come back and the next request finds the
  // arena full.
  qxcrt::free(blocks[7]);
  EXPECT_EQ(blocks[0][519], 0);  // the blocks do not overlap
  EXPECT_EQ(blocks[6][0], 6);

  // The tenth comes from the thread's record, and the arena serves nothing more.
  void* tenth = qxcrt::malloc(520);
  EXPECT_EQ(harness::g_allocations, before + 1);
  // Block 8 is the arena's last, and before the overflow freeing it made room. Now the arena stays
  // closed, so the eleventh request goes to the thread's record too.
  qxcrt::free(blocks[8]);
  void* eleventh = qxcrt::malloc(520);
  EXPECT_NE(eleventh, blocks[8]);
  EXPECT_EQ(harness::g_allocations, before + 2);
  qxcrt::free(tenth);
  qxcrt::free(eleventh);
}

TEST_F(Memory, AnArenaBlockMovesToTheThreadsRecordWhenResized) {
  char* block = static_cast<char*>(qxcrt::malloc(520));
  std::memset(block, 'q', 520);
  const int before = harness::g_allocations;
  char* moved = static_cast<char*>(qxcrt::realloc(block, 1000));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, block);
  // The fake zyrReallocBase does not count, so one more allocation means a fresh block was
  // requested and the contents copied, rather than the arena's pointer being handed to realloc.
  EXPECT_EQ(harness::g_allocations, before + 1);
  EXPECT_EQ(std::string(moved, 520), std::string(520, 'q'));
  // The block was the arena's last, so it is free again.
  EXPECT_EQ(qxcrt::malloc(520), block);
  qxcrt::free(moved);
}

TEST_F(Memory, AfterTheAttachA520ByteRequestGoesToTheThreadsRecord) {
  // Static, so the lambda can use it without a capture.
  static std::vector<int> counts;
  counts.clear();
  harness::g_game = [](int, char**) {
    const int before = harness::g_allocations;
    void* block = qxcrt::malloc(520);
    counts.push_back(harness::g_allocations - before);
    qxcrt::free(block);
    return 0;
  };
  QxAppBindLoaderTable(harness::fakeTable().table());
  _QxAppEntry(nullptr);
  // A single entry of 1 shows both that the game's main function ran once and that its request
  // left the arena alone.
  EXPECT_EQ(counts, std::vector<int>{1});

  struct Sized : QxCrtAllocated {
    char bytes[520];
  };
  // The game has returned by now, and a request of the arena's block size still goes to the
  // thread's record.
  const int before = harness::g_allocations;
  Sized* object = new Sized;
  EXPECT_EQ(harness::g_allocations, before + 1);
  delete object;
}

// ---- the array router ------------------------------------------------------------------------------

int g_customAllocations, g_customFrees;
void* customAllocate(size_t size) {
  ++g_customAllocations;
  return std::malloc(size);
}
void* customReallocate(void* p, size_t size) {
  // Resizes count as allocations too, so one Allocate and one resize give the 2 expected of the
  // router.
  ++g_customAllocations;
  return std::realloc(p, size);
}
void customFree(void* p) {
  ++g_customFrees;
  std::free(p);
}

TEST_F(Memory, TheRouterIsOneObjectThatSendsEveryOperationToTheThreadsRecord) {
  // Fetched before the custom record is set, and deleted after it is taken off, so the router's
  // own memory stays out of the counts.
  CQxDefaultMallocRouter* router = QxCrtDefaultMalloc();
  ASSERT_NE(router, nullptr);
  EXPECT_EQ(QxCrtDefaultMalloc(), router);
  const QxCrtAllocatorRecord custom = {customAllocate, customReallocate, customFree};
  QxCrtSetThreadAllocator(&custom);
  g_customAllocations = g_customFrees = 0;
  void* block = router->Allocate(32, 4);
  block = QxCrtRouterRealloc(block, 64, 4);
  QxCrtRouterFree(block, 4);
  EXPECT_EQ(g_customAllocations, 2);
  EXPECT_EQ(g_customFrees, 1);
  QxCrtSetThreadAllocator(nullptr);
  delete router;
  // Asking again after the delete has to yield a usable router, not the deleted one's stale
  // pointer.
  CQxDefaultMallocRouter* again = QxCrtDefaultMalloc();
  ASSERT_NE(again, nullptr);
  delete again;
}

// ---- containers ------------------------------------------------------------------------------------

void outputToStderr(const char* text) { std::fprintf(stderr, "[%s]\n", text); }
// Returns to its caller instead of ending the process, so the runtime itself has to end it after
// the call.
void exitToStderr(int32_t code) { std::fprintf(stderr, "exit %d\n", code); }

TEST_F(Memory, ContainersAllocateThroughTheThreadsRecord) {
  const QxCrtAllocatorRecord custom = {customAllocate, customReallocate, customFree};
  QxCrtSetThreadAllocator(&custom);
  g_customAllocations = g_customFrees = 0;
  {
    std::vector<int, qxcrt::Allocator<int>> numbers;
    for (int i = 0; i < 100; ++i) numbers.push_back(i);
    // The inner scope destroys the vector before the counts are compared.
    EXPECT_EQ(numbers[99], 99);
  }
  // Without this, the equality below would also hold at 0 and 0, with the record never used.
  EXPECT_GT(g_customAllocations, 0);
  EXPECT_EQ(g_customAllocations, g_customFrees);
}

// Runs in the child process of the death test. The recording fakes would keep their lines in the
// child's memory, so output and exit code go to stderr, which the parent can match.
void pushWithoutMemory() {
  testsupport::TestTable table = harness::fakeTable();
  table.set("zyrDebugOutputString", &outputToStderr).set("zyrDeviceExit", &exitToStderr);
  QxAppBindLoaderTable(table.table());
  const QxCrtAllocatorRecord empty = {noMemory, noMemoryAgain, keepFree};
  QxCrtSetThreadAllocator(&empty);
  std::vector<int, qxcrt::Allocator<int>> numbers;
  numbers.push_back(1);
}

TEST_F(Memory, AContainerWithoutMemoryWritesOutOfMemoryAndLeavesWithCodeOne) {
  // This style starts the test program afresh for the child instead of continuing from a bare
  // fork, which matters once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty brackets are a second, empty output string that follows the message. The exit call
  // must come after both, and the child must end with a nonzero status.
  EXPECT_DEATH(pushWithoutMemory(), "\\[out of memory\\]\n\\[\\]\nexit 1");
}

}  // namespace
