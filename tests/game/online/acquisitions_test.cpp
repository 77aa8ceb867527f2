// Item counts and limits: set-up once, the two limits of acquiring, consuming only what is held,
// limits nobody set up, and the counts through their chunk, whole or damaged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "online/acquisitions.h"
#include "qxcrt/qxcrt.h"
#include "settlements/unlocks.h"
#include "support/test_world.h"

namespace {

constexpr uint32_t kItem = 0xC0FFEE01u;
constexpr uint32_t kOther = 0x00000A11u;

using Bytes = std::vector<uint8_t>;

Bytes saved() {
  int32_t length = -1;
  uint8_t* chunk = SaveAcquisitions(&length);
  Bytes out;
  if (chunk && length >= 0) out.assign(chunk, chunk + length);
  qxcrt::free(chunk);
  return out;
}

void putU32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A chunk with the given head and entries (acquired first, then consumed).
Bytes chunk(uint32_t na, uint32_t nc, const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
  Bytes out;
  putU32(out, na);
  putU32(out, nc);
  for (const auto& [item, count] : entries) {
    putU32(out, item);
    putU32(out, count);
  }
  return out;
}

void load(const Bytes& bytes) { LoadAcquisitions(static_cast<int32_t>(bytes.size()), bytes.data()); }

class Acquisitions : public testsupport::GameTest {
 protected:
  void SetUp() override { LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)); }
  void TearDown() override { LogClose(); }
  size_t timesLogged(const std::string& text) {
    const std::string log = world().logText();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

TEST_F(Acquisitions, TheFirstSetUpOfAnItemHoldsAndTheStockLimitIsTheSmallerOfTheTwo) {
  SetupItemLimits(kItem, 5, 3);
  SetupItemLimits(kItem, 10, 10);
  EXPECT_TRUE(AcquireItem(kItem, 3));
  EXPECT_FALSE(CanAcquireItem(kItem, 1)) << "the acquisition limit of 3 stands";
  ASSERT_TRUE(ConsumeItem(kItem, 3));
  EXPECT_FALSE(CanAcquireItem(kItem, 1));
  // A negative limit is the largest unsigned one; the stock then bounds what is held.
  SetupItemLimits(kOther, 2, -1);
  EXPECT_TRUE(AcquireItem(kOther, 2));
  EXPECT_FALSE(CanAcquireItem(kOther, 1));
  EXPECT_EQ(timesLogged("has not been set up"), 0u);
}

// Each row: stock, limit, acquired, consumed, n, whether n more may be acquired.
struct LimitCase {
  const char* title;
  int32_t stock, limit, acquired, consumed, n;
  bool allowed;
};

class AcquisitionLimits : public testsupport::GameTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(AcquisitionLimits, HeldAndAcquiredCountsBothStayWithinTheirLimits) {
  const LimitCase& c = GetParam();
  SetupItemLimits(kItem, c.stock, c.limit);
  ASSERT_TRUE(AcquireItem(kItem, c.acquired));
  ASSERT_TRUE(ConsumeItem(kItem, c.consumed));
  EXPECT_EQ(CanAcquireItem(kItem, c.n), c.allowed);
  // AcquireItem gives the same verdict and changes the count only when it allows.
  EXPECT_EQ(AcquireItem(kItem, c.n), c.allowed);
  EXPECT_EQ(GetItemAcquiredCount(kItem), c.acquired + (c.allowed ? c.n : 0));
  EXPECT_EQ(GetItemHeldCount(kItem), c.acquired - c.consumed + (c.allowed ? c.n : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcquisitionLimits,
    ::testing::Values(LimitCase{"OneMoreFitsTheStock", 2, 5, 2, 1, 1, true},
                      LimitCase{"TwoMoreOverfillTheStock", 2, 5, 2, 1, 2, false},
                      LimitCase{"AllUsedUpStillCountsAgainstTheTotal", 5, 5, 5, 5, 1, false},
                      LimitCase{"UpToBothLimitsExactly", 4, 6, 3, 1, 2, true},
                      // Sums that would wrap in 32 bits must not pass as small ones.
                      LimitCase{"AHugeCountIsRefused", -1, -1, 1, 0, -1, false},
                      LimitCase{"ANegativeCountIsRefused", 10, 10, 3, 0, -2, false}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(Acquisitions, ConsumingMoreThanIsHeldChangesNothing) {
  SetupItemLimits(kItem, 10, 10);
  ASSERT_TRUE(AcquireItem(kItem, 3));
  EXPECT_FALSE(ConsumeItem(kItem, 4));
  EXPECT_EQ(GetItemHeldCount(kItem), 3);
  EXPECT_FALSE(ConsumeItem(kItem, -1)) << "a negative count is a huge one";
  EXPECT_TRUE(ConsumeItem(kItem, 3));
  EXPECT_EQ(GetItemHeldCount(kItem), 0);
  EXPECT_EQ(GetItemAcquiredCount(kItem), 3);
  EXPECT_FALSE(ConsumeItem(kOther, 1)) << "nothing of an unknown item is held";
}

TEST_F(Acquisitions, AnItemNobodySetUpIsAllButUnlimitedAndLoggedOncePerLimit) {
  EXPECT_TRUE(CanAcquireItem(kItem, 0x0FFFFFFF));
  EXPECT_FALSE(CanAcquireItem(kItem, 0x10000000));
  EXPECT_TRUE(AcquireItem(kItem, 7));
  EXPECT_EQ(timesLogged("Checking stock limit when the item has not been set up: Hash: c0ffee01"), 1u);
  EXPECT_EQ(timesLogged("Checking acquisition limit when the item has not been set up: Hash: c0ffee01"), 1u);
  // A later set-up does not replace the limits the check stored: the item has a stock limit now.
  SetupItemLimits(kItem, 1, 1);
  EXPECT_TRUE(CanAcquireItem(kItem, 1));
}

TEST_F(Acquisitions, AResetForgetsCountsAndLimits) {
  SetupItemLimits(kItem, 1, 1);
  ASSERT_TRUE(AcquireItem(kItem, 1));
  ResetAcquisitions();
  EXPECT_EQ(GetItemAcquiredCount(kItem), 0);
  SetupItemLimits(kItem, 2, 2);
  EXPECT_TRUE(AcquireItem(kItem, 2));
  EXPECT_EQ(saved(), chunk(1, 1, {{kItem, 2}, {kItem, 0}}));
}

TEST_F(Acquisitions, TheChunkHoldsBothCountMapsInItemOrderAndLoadsBack) {
  EXPECT_EQ(saved(), chunk(0, 0, {})) << "an empty chunk is its 8-byte head";
  EXPECT_EQ(saved().size(), 8u);
  SetupItemLimits(kItem, 10, 10);
  SetupItemLimits(kOther, 10, 10);
  ASSERT_TRUE(AcquireItem(kItem, 4));
  ASSERT_TRUE(AcquireItem(kOther, 1));
  ASSERT_TRUE(ConsumeItem(kItem, 3));
  const Bytes bytes = saved();
  EXPECT_EQ(bytes, chunk(2, 2, {{kOther, 1}, {kItem, 4}, {kOther, 0}, {kItem, 3}}));

  ResetAcquisitions();
  load(bytes);
  EXPECT_EQ(GetItemAcquiredCount(kItem), 4);
  EXPECT_EQ(GetItemHeldCount(kItem), 1);
  EXPECT_EQ(GetItemHeldCount(kOther), 1);
  EXPECT_EQ(saved(), bytes);
  EXPECT_EQ(timesLogged("Acquisition:Load:Acquired c0ffee01:4"), 1u);
  EXPECT_EQ(timesLogged("Acquisition:Load:Consumed c0ffee01:3"), 1u);
}

TEST_F(Acquisitions, LoadingClaimsTheKeyOfEveryItemAcquiredAndKeepsEntriesTheChunkLacks) {
  SetupItemLimits(0x5u, 10, 10);
  ASSERT_TRUE(AcquireItem(0x5u, 2));
  load(chunk(2, 1, {{kItem, 3}, {kOther, 0}, {kOther, 0}}));
  EXPECT_NE(GetClaimTime(kItem), 0);
  EXPECT_EQ(GetClaimTime(kOther), 0) << "a count of 0 claims no key";
  EXPECT_EQ(GetClaimedKeyCount(), 1u);
  EXPECT_EQ(GetItemHeldCount(0x5u), 2) << "an entry the chunk does not hold stays";
  EXPECT_EQ(GetItemAcquiredCount(kItem), 3);
}

// A chunk whose counts do not describe its bytes is skipped whole: nothing read, nothing lost.
TEST_F(Acquisitions, ADamagedChunkIsSkippedWithALogLineAndTheCountsKept) {
  SetupItemLimits(kItem, 10, 10);
  ASSERT_TRUE(AcquireItem(kItem, 2));
  const Bytes before = saved();
  const Bytes whole = chunk(1, 1, {{kOther, 9}, {kOther, 1}});
  Bytes cut(whole.begin(), whole.end() - 1);
  Bytes longer = whole;
  longer.push_back(0);
  const std::vector<Bytes> damaged = {
      {},
      {1, 0, 0},
      cut,
      longer,
      chunk(0xFFFFFFFFu, 0, {{kOther, 9}}),          // a count that would read far past the chunk
      chunk(0x20000000u, 0x20000000u, {{kOther, 9}}),  // counts whose byte size wraps in 32 bits
      chunk(2, 0xFFFFFFFFu, {{kOther, 9}, {kItem, 5}}),
  };
  for (const Bytes& bytes : damaged) {
    load(bytes);
    EXPECT_EQ(saved(), before) << bytes.size() << " bytes";
  }
  LoadAcquisitions(8, nullptr);
  LoadAcquisitions(-8, whole.data());
  EXPECT_EQ(saved(), before);
  EXPECT_EQ(GetClaimedKeyCount(), 0u);
  EXPECT_EQ(timesLogged("AcquisitionsV1 chunk of"), damaged.size() + 2);
}

}  // namespace
