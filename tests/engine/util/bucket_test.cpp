// Memory buckets and the utility module's start over the loader-side fakes: routing of the
// thread's malloc family, ownership across bucket switches, a buffer bucket running out, and
// bucket numbers checked against the number of records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "qxcrt/qxcrt.h"
#include "util/bucket.h"
#include "util/factory.h"
#include "util/util.h"

namespace {

// Settings served by configGetInt, keyed "group/key". SetUp refills them for each test.
std::map<std::string, int32_t> g_ints;
// Each key asked for, in order and with repeats, so a test can count how often a setting was read.
std::vector<std::string> g_intReads;

// Stands in for the loader's config call: 0 means found, 1 means missing with the value left
// untouched. The read is logged before the lookup, so misses count too.
int32_t configGetInt(const char* group, const char* key, int32_t* value) {
  const std::string name = std::string(group) + "/" + key;
  g_intReads.push_back(name);
  auto it = g_ints.find(name);
  if (it == g_ints.end()) return 1;
  *value = it->second;
  return 0;
}

// True if some logged event starts with "ErrorShow " and the prefix; the rest of the message may
// vary.
bool reported(const std::string& prefix) {
  for (const auto& event : harness::g_events)
    if (event.rfind("ErrorShow " + prefix, 0) == 0) return true;
  return false;
}

class Buckets : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::resetModule();
    g_ints = {{"Util/NumMemBuckets", 4}, {"Util/NumClassFactories", 16}};
    g_intReads.clear();
    testsupport::TestTable table = harness::fakeTable();
    table.set("zyrConfigGetInt", &configGetInt);
    // The table must be bound before the starts below, since UtilInit reads its settings through
    // the configGetInt placed in it.
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    QxCrtStart();
    // This is the first outstanding start, so tests that call QxUtilInit again count from 1.
    QxUtilInit();
    ASSERT_NE(QxMemGetSelector(), nullptr);
  }
  // Stops are counted, so the loop undoes however many starts the test left. Utilities go before
  // the runtime, the reverse of SetUp.
  void TearDown() override {
    while (QxUtilStartCount() > 0) QxUtilStop();
    QxCrtStop();
    harness::resetModule();
  }
  static QxMemorySelector* selector() { return static_cast<QxMemorySelector*>(QxMemGetSelector()); }
  // Backing store for the buffer buckets. Those are locals of the test bodies, so they are
  // destroyed before TearDown runs and before this memory goes.
  alignas(8) unsigned char buffer_[64 * 1024];
};

TEST_F(Buckets, UtilInitReadsItsSettingsOnceHoweverOftenCalled) {
  QxUtilInit();
  QxUtilInit();
  // One start from SetUp and two from here. The settings were still read once, by the first of
  // them.
  EXPECT_EQ(QxUtilStartCount(), 3);
  EXPECT_EQ(std::count(g_intReads.begin(), g_intReads.end(), "Util/NumMemBuckets"), 1);
  EXPECT_EQ(std::count(g_intReads.begin(), g_intReads.end(), "Util/NumClassFactories"), 1);
  EXPECT_EQ(selector()->RecordCount(), 4);
  EXPECT_GE(QxFactoryCapacity(), 16);
  QxUtilStop();
  QxUtilStop();
  EXPECT_NE(QxMemGetSelector(), nullptr);  // still one start outstanding
  QxUtilStop();
  EXPECT_EQ(QxMemGetSelector(), nullptr);
  QxUtilStop();  // one stop too many changes nothing
  EXPECT_EQ(QxUtilStartCount(), 0);
}

TEST_F(Buckets, SelectorStartsWithSystemInRecordZeroOnly) {
  EXPECT_EQ(QxMemBucketGetID(), 0);
  EXPECT_STREQ(selector()->RecordAt(0)->name, "System");
  EXPECT_EQ(selector()->RecordAt(0)->bucket, QxMemSystemBucket());
  for (int i = 1; i < 4; ++i) EXPECT_EQ(selector()->RecordAt(i)->bucket, nullptr);
  // Four records mean indices 0 to 3; asking for one past the end gives null.
  EXPECT_EQ(selector()->RecordAt(4), nullptr);
}

TEST_F(Buckets, FreeOfNullDoesNothingAndReallocOfNullUsesTheCurrentBucket) {
  CQxMemBucketDLBuffer shadow(buffer_, sizeof buffer_, "ContextShadow");
  ASSERT_TRUE(QxMemBucketRegister(2, &shadow));
  const int frees = harness::g_frees;
  qxcrt::free(nullptr);
  QxMemFree(nullptr);
  EXPECT_EQ(harness::g_frees, frees);

  void* system = qxcrt::realloc(nullptr, 40);
  ASSERT_NE(system, nullptr);
  EXPECT_FALSE(shadow.OwnsBlock(system));
  ASSERT_TRUE(QxMemBucketSet(2));
  // With null there is no owning bucket to follow, so the current one serves the request, unlike a
  // resize of an existing block.
  void* inShadow = qxcrt::realloc(nullptr, 40);
  ASSERT_NE(inShadow, nullptr);
  EXPECT_TRUE(shadow.OwnsBlock(inShadow));
  EXPECT_GT(shadow.GetUsedBytes(), 0);
  qxcrt::free(inShadow);
  EXPECT_EQ(shadow.GetUsedBytes(), 0);

  // A block from "System" goes back to "System" although another bucket is current.
  qxcrt::free(system);
  // Exactly one more than at the start: the block from the buffer bucket never reached the system
  // heap.
  EXPECT_EQ(harness::g_frees, frees + 1);
  QxMemBucketSet(0);
}

TEST_F(Buckets, BlocksStayInTheirBucketWhenResizedAfterASwitch) {
  CQxMemBucketDLBuffer shadow(buffer_, sizeof buffer_, "ContextShadow");
  ASSERT_TRUE(QxMemBucketRegister(3, &shadow));
  ASSERT_TRUE(QxMemBucketSet(3));
  char* block = static_cast<char*>(qxcrt::malloc(16));
  std::memcpy(block, "fifteen letters", 16);
  QxMemBucketSet(0);
  // Bucket 0 is current here, yet the block must grow inside bucket 3, its owner. The 16 bytes
  // copied above are 15 letters and the terminator.
  block = static_cast<char*>(qxcrt::realloc(block, 3000));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(shadow.OwnsBlock(block));
  EXPECT_STREQ(block, "fifteen letters");
  qxcrt::free(block);
  EXPECT_EQ(shadow.GetUsedBytes(), 0);
}

TEST_F(Buckets, FreshBufferBucketReportsNothingUsed) {
  // A start at offset 1 is rounded up to offset 4, which leaves 65536 - 4 = 65532 bytes. Hence
  // offset 0 is not owned, offset 4 is, and the end address is already outside.
  CQxMemBucketDLBuffer shadow(buffer_ + 1, sizeof buffer_ - 1, "Fresh");
  EXPECT_EQ(shadow.GetUsedBytes(), 0);
  EXPECT_EQ(shadow.GetTotalBytes(), static_cast<int32_t>(sizeof buffer_) - 4);
  EXPECT_GT(shadow.GetFreeBytes(), 65000);
  // One single free chunk, so the largest block equals all free bytes.
  EXPECT_EQ(shadow.GetLargestFreeBlock(), shadow.GetFreeBytes());
  EXPECT_FALSE(shadow.OwnsBlock(buffer_));
  EXPECT_TRUE(shadow.OwnsBlock(buffer_ + 4));
  EXPECT_FALSE(shadow.OwnsBlock(buffer_ + sizeof buffer_));
}

TEST_F(Buckets, BufferBucketFillsThenReportsOutOfMemoryAndRecoversWhenEmptied) {
  CQxMemBucketDLBuffer shadow(buffer_, sizeof buffer_, "ContextShadow");
  ASSERT_TRUE(QxMemBucketRegister(2, &shadow));
  ASSERT_TRUE(QxMemBucketSet(2));
  std::vector<void*> blocks;
  for (int i = 0; i < 200; ++i) {
    void* block = qxcrt::malloc(1000);
    if (!block) break;
    EXPECT_TRUE(shadow.OwnsBlock(block));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    // Each block gets its own byte value, as i stays below 256. Overlapping blocks would spoil the
    // last byte checked further down.
    std::memset(block, i, 1000);
    blocks.push_back(block);
  }
  EXPECT_GT(blocks.size(), 60u);
  // 65536 / 1000 allows 65 blocks at the very most; bookkeeping and 16-byte alignment may cost a
  // few.
  EXPECT_LT(blocks.size(), 66u);
  EXPECT_TRUE(reported("Bucket 'ContextShadow' out of memory. Allocating 1000 bytes but only "));
  for (size_t i = 0; i < blocks.size(); ++i)
    EXPECT_EQ(static_cast<unsigned char*>(blocks[i])[999], static_cast<unsigned char>(i));
  // Freeing every second block first leaves holes between used blocks. The second pass then has to
  // merge each block with free neighbours on both sides.
  for (size_t i = 0; i < blocks.size(); i += 2) qxcrt::free(blocks[i]);
  for (size_t i = 1; i < blocks.size(); i += 2) qxcrt::free(blocks[i]);
  EXPECT_EQ(shadow.GetUsedBytes(), 0);
  // Freed neighbours merged back into one free chunk.
  void* whole = qxcrt::malloc(60000);
  EXPECT_NE(whole, nullptr);
  qxcrt::free(whole);
  qxcrt::free(whole);  // a second free of the same block is ignored
  EXPECT_EQ(shadow.GetUsedBytes(), 0);
  EXPECT_NE(qxcrt::malloc(60000), nullptr);
  QxMemBucketSet(0);
}

TEST_F(Buckets, OutOfRangeBucketNumbersAreRefused) {
  CQxMemBucketDLBuffer shadow(buffer_, sizeof buffer_, "ContextShadow");
  // With four records, 4 is the first number past the end.
  for (int number : {-1, 4, 1000}) {
    SCOPED_TRACE(number);
    // Cleared on each round, so that a report must come from this number.
    harness::g_events.clear();
    EXPECT_FALSE(QxMemBucketSet(number));
    EXPECT_EQ(QxMemBucketGetID(), 0);
    EXPECT_TRUE(reported("Bucket number"));
    EXPECT_FALSE(QxMemBucketRegister(number, &shadow));
  }
  EXPECT_FALSE(QxMemBucketUnregister(0));  // "System" stays
  void* block = qxcrt::malloc(8);
  EXPECT_NE(block, nullptr);
  qxcrt::free(block);
}

TEST_F(Buckets, ADestroyedBucketLeavesTheRecordsAndAllocationsFallBackToSystem) {
  {
    CQxMemBucketDLBuffer shadow(buffer_, sizeof buffer_, "Gone");
    ASSERT_TRUE(QxMemBucketRegister(2, &shadow));
    ASSERT_TRUE(QxMemBucketSet(2));
    EXPECT_STREQ(selector()->RecordAt(2)->name, "Gone");
  }
  // The bucket's destructor emptied its record. Number 2 is still selected, but Current() is null,
  // which sends the next allocation to "System".
  EXPECT_EQ(selector()->RecordAt(2)->bucket, nullptr);
  EXPECT_EQ(selector()->Current(), nullptr);
  void* block = qxcrt::malloc(64);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(QxMemGetSelector()->FindOwner(block), QxMemSystemBucket());
  qxcrt::free(block);
  QxMemBucketSet(0);
}

TEST_F(Buckets, BucketOneIsReportedButSetAndAnEmptyRecordFallsBackToSystem) {
  harness::g_events.clear();
  // Reported, yet the call succeeds and the number changes. Record 1 is empty, so allocating and
  // freeing go through the system heap, as the free count shows.
  EXPECT_TRUE(QxMemBucketSet(1));
  EXPECT_TRUE(reported("Can never set bucket 1 in release builds - it represents the system debug heap"));
  EXPECT_EQ(QxMemBucketGetID(), 1);
  EXPECT_EQ(selector()->Current(), nullptr);
  const int frees = harness::g_frees;
  void* block = qxcrt::malloc(24);
  ASSERT_NE(block, nullptr);
  qxcrt::free(block);
  EXPECT_EQ(harness::g_frees, frees + 1);
  QxMemBucketSet(0);
}

}  // namespace

namespace {

using DebugMenu = Buckets;

// Up to 22 characters are shown whole. A text of 23 is cut to 20 plus "..", which makes 22 again.
// A null text leaves just the label.
TEST_F(DebugMenu, StringItemsCutLongTextsAndTheMenuOwnsItsItems) {
  const char* shortText = "twenty-two characters!";  // 22: shown whole
  const char* longText = "twenty-three characters";
  char line[80];
  // Items take the address of the string pointer, so the pointer behind it may itself be null.
  struct Case {
    const char* const* text;
    const char* expected;
  };
  const char* none = nullptr;
  for (const Case& c : {Case{&shortText, "Name twenty-two characters!"},
                        Case{&longText, "Name twenty-three charact.."}, Case{&none, "Name "}}) {
    CQxMenuItemString item("Name ", c.text, 0, 0xFFFFFFFF);
    item.Format(line, sizeof line);
    EXPECT_STREQ(line, c.expected);
  }
  CQxMenuItemString item("A label much longer than thirty-nine characters in all", &shortText, 0, 0);
  EXPECT_EQ(std::strlen(item.Label()), 39u);
  // A buffer of 8 holds 7 characters and the terminator; the result counts the characters only.
  EXPECT_EQ(item.Format(line, 8), 7);
  item.Highlight();
  EXPECT_EQ(item.Flags() & 1u, 1u);
  item.Unhighlight();
  EXPECT_EQ(item.Flags() & 1u, 0u);

  CQxDebugMenu* menu = QxCrtNew<CQxDebugMenu>();
  ASSERT_NE(menu, nullptr);
  // The menu takes over the item, so the test deletes only the menu, with the counterpart of
  // QxCrtNew.
  EXPECT_TRUE(menu->Append(new CQxMenuItemString("Name", &shortText, 0, 0)));
  EXPECT_FALSE(menu->Append(nullptr));
  EXPECT_EQ(menu->Count(), 1);
  EXPECT_STREQ(menu->At(0)->Label(), "Name");
  QxCrtDelete(menu);
}

}  // namespace
