// The thin parts of the runtime: number parsing, time over the system layer's timers, the
// environment, float maths, the generator, bounded string copies and the list links.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "qxcrt/qxcrt.h"

namespace {

// The values the fake timers hand out. The fixture does not reset them, so each test sets the ones
// it reads.
int64_t g_utc;
int64_t g_ust;
int64_t g_offset;
int64_t g_offsetAskedFor;
std::vector<int32_t> g_yields;

int64_t timerGetUTC() { return g_utc; }
int64_t timerGetUST() { return g_ust; }
int64_t timerGetLocaltimeOffset(const int64_t* utcMs) {
  // Keeps the moment asked about, so a test can check that the offset is requested for the
  // converted time and in milliseconds.
  g_offsetAskedFor = *utcMs;
  return g_offset;
}
int64_t deviceYield(int32_t ms) {
  g_yields.push_back(ms);
  return 0;
}

class Runtime : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::resetModule();
    g_yields.clear();
    table_ = harness::fakeTable();
    // The timer and yield entries are replaced before the table is bound, so the runtime under
    // test reaches these fakes.
    table_.set("zyrTimerGetUTC", &timerGetUTC)
        .set("zyrTimerGetUST", &timerGetUST)
        .set("zyrTimerGetLocaltimeOffset", &timerGetLocaltimeOffset)
        .set("zyrDeviceYield", &deviceYield);
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
  }
  void TearDown() override { harness::resetModule(); }
  testsupport::TestTable table_;
};

struct StrtoullCase {
  const char* text;
  int base;
  unsigned long long value;
  size_t used;  // characters before the end pointer
  // The errno expected afterwards; 0 means the call left it alone.
  int error;
};

TEST_F(Runtime, StrtoullTakesPrefixesSignsAndReportsOverflow) {
  // With base 0 the prefix decides: "  017" is octal, 1 * 8 + 7 = 15, and the two blanks count
  // among the five characters used. Twenty nines exceed 64 bits, so the value saturates with
  // ERANGE, yet the end pointer still passes the digits. "-1" wraps to the largest value without
  // an error, and "zz" has no digit, so the end pointer stays at the start.
  const StrtoullCase cases[] = {
      {"0x1F", 0, 31, 4, 0},
      {"  017", 0, 15, 5, 0},
      {"0x", 0, 0, 1, 0},  // the '0' alone is the number
      {"ff", 16, 255, 2, 0},
      {"0XfFg", 16, 255, 4, 0},
      {"99999999999999999999", 10, ~0ULL, 20, ERANGE},
      {"18446744073709551615", 10, ~0ULL, 20, 0},
      {"-1", 10, ~0ULL, 2, 0},
      {"+12", 10, 12, 3, 0},
      {"zz", 10, 0, 0, 0},
      {"z", 36, 35, 1, 0},
  };
  for (const StrtoullCase& c : cases) {
    // Cleared for each case, as an ERANGE from an earlier one would otherwise still be there.
    QxCrtErrno() = 0;
    char* end = nullptr;
    EXPECT_EQ(qxcrt::strtoull(c.text, &end, c.base), c.value) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
    EXPECT_EQ(QxCrtErrno(), c.error) << c.text;
  }
  EXPECT_EQ(qxcrt::strtoull("123", nullptr, 10), 123u);
}

TEST_F(Runtime, StrtofNarrowsTheDoubleConversion) {
  char* end = nullptr;
  const char* text = "0.1x";
  EXPECT_EQ(qxcrt::strtof(text, &end), 0.1f);
  EXPECT_EQ(end, text + 3);
}

TEST_F(Runtime, TimeAndGettimeofdayComeFromTheUtcTimer) {
  // 1700000000123 ms splits into 1700000000 whole seconds and 123 ms, which gettimeofday reports
  // as 123000 microseconds.
  g_utc = 1700000000123LL;
  int32_t stored = 0;
  EXPECT_EQ(qxcrt::time(&stored), 1700000000);
  EXPECT_EQ(stored, 1700000000);
  EXPECT_EQ(qxcrt::time(nullptr), 1700000000);
  qxcrt::timeval value{};
  // Filled with nonzero values so that the zeros below prove the call wrote both fields.
  qxcrt::timezone zone{5, 6};
  EXPECT_EQ(qxcrt::gettimeofday(&value, &zone), 0);
  EXPECT_EQ(value.tv_sec, 1700000000);
  EXPECT_EQ(value.tv_usec, 123000);
  EXPECT_EQ(zone.tz_minuteswest, 0);
  EXPECT_EQ(zone.tz_dsttime, 0);
  g_ust = 4242;
  EXPECT_EQ(QxCrtClockMs(), 4242);
}

TEST_F(Runtime, LocaltimeAppliesTheSystemLayersOffset) {
  g_offset = 2 * 3600 * 1000;  // two hours ahead
  // 82800 seconds is 23:00; two hours more cross midnight, which gives 01:00 on the 2nd. The
  // offset is asked for with 82800000, the same moment in milliseconds.
  const int32_t seconds = 86400 - 3600;  // 1970-01-01 23:00 UTC
  std::tm* t = qxcrt::localtime(&seconds);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(g_offsetAskedFor, int64_t{seconds} * 1000);
  EXPECT_EQ(t->tm_year, 70);
  EXPECT_EQ(t->tm_mday, 2);
  EXPECT_EQ(t->tm_hour, 1);
  EXPECT_EQ(t->tm_isdst, -1);
}

TEST_F(Runtime, UsleepYieldsWholeMillisecondsAndNotAtAllForZero) {
  EXPECT_EQ(qxcrt::usleep(999), 0);
  EXPECT_EQ(qxcrt::usleep(0), 0);
  EXPECT_EQ(qxcrt::usleep(25000), 0);
  // 999 microseconds round down to 0 ms but still yield, 0 makes no call at all, and 25000 gives
  // 25, so three sleeps leave two entries.
  EXPECT_EQ(g_yields, (std::vector<int32_t>{0, 25}));
}

TEST_F(Runtime, GetenvAnswersOnlyHome) {
  ASSERT_NE(qxcrt::getenv("HOME"), nullptr);
  EXPECT_STREQ(qxcrt::getenv("HOME"), "/");
  // One letter fewer and one letter more: the whole name has to match, not a prefix in either
  // direction.
  EXPECT_EQ(qxcrt::getenv("HOM"), nullptr);
  EXPECT_EQ(qxcrt::getenv("HOMEX"), nullptr);
  EXPECT_EQ(qxcrt::getenv("PATH"), nullptr);
  QxCrtErrno() = 0;
  EXPECT_EQ(qxcrt::getenv(nullptr), nullptr);
  EXPECT_EQ(QxCrtErrno(), EINVAL);
}

TEST_F(Runtime, FloatMathsNarrowsTheDoubleFunctionsAndRoundsHalvesUp) {
  // Halves go towards positive infinity, so -2.5 gives -2, where the C library's roundf would give
  // -3.
  EXPECT_EQ(qxcrt::roundf(-2.5f), -2.0f);
  EXPECT_EQ(qxcrt::roundf(2.5f), 3.0f);
  EXPECT_EQ(qxcrt::roundf(-2.6f), -3.0f);
  EXPECT_FLOAT_EQ(qxcrt::sinf(1.0f), 0.84147098f);
  EXPECT_FLOAT_EQ(qxcrt::atan2f(1.0f, 1.0f), 0.78539816f);
  EXPECT_EQ(qxcrt::ceilf(1.2f), 2.0f);
  EXPECT_EQ(qxcrt::fmodf(7.0f, 3.0f), 1.0f);
  EXPECT_EQ(qxcrt::powf(2.0f, 10.0f), 1024.0f);
  EXPECT_EQ(qxcrt::log10f(1000.0f), 3.0f);
}

TEST_F(Runtime, TheGeneratorFollowsItsFixedSequence) {
  qxcrt::srand(1);
  EXPECT_EQ(qxcrt::rand(), 29087);
  // Seeding again with the same value has to restart the sequence, so the first draw repeats.
  qxcrt::srand(1);
  EXPECT_EQ(qxcrt::rand(), 29087);
  // Every value is bits 10 to 24 of the state; the low bits of such generators repeat quickly,
  // these do not: a thousand draws cover most of the range.
  int lowest = 32767, highest = 0;
  for (int i = 0; i < 1000; ++i) {
    const int r = qxcrt::rand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
    lowest = std::min(lowest, r);
    highest = std::max(highest, r);
  }
  EXPECT_LT(lowest, 1000);
  EXPECT_GT(highest, 31767);
}

TEST_F(Runtime, BoundedCopiesAlwaysTerminateAndReportTheFullLength) {
  char buffer[8];
  // Filled with a nonzero character so that a missing terminator would show in the comparison.
  std::memset(buffer, 'x', sizeof buffer);
  // The result is the length of the source, not of the copy: 10 against the 7 characters that fit.
  // A result of at least the buffer size tells the caller the text was cut.
  EXPECT_EQ(qxcrt::strlcpy(buffer, "abcdefghij", sizeof buffer), 10u);
  EXPECT_STREQ(buffer, "abcdefg");
  buffer[0] = '#';
  // With size 0 there is no room even for a terminator, so the marker in buffer[0] has to survive.
  EXPECT_EQ(qxcrt::strlcpy(buffer, "abc", 0), 3u);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(qxcrt::strlcpy(buffer, "ab", sizeof buffer), 2u);
  EXPECT_EQ(qxcrt::strlcat(buffer, "cdefgh", sizeof buffer), 8u);
  EXPECT_STREQ(buffer, "abcdefg");
  EXPECT_EQ(qxcrt::strlcat(buffer, "z", sizeof buffer), 8u);
  EXPECT_STREQ(buffer, "abcdefg");
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  // No terminator lies within the four bytes, so the full size counts as the old length: 4 + 2 =
  // 6.
  EXPECT_EQ(qxcrt::strlcat(unterminated, "xy", sizeof unterminated), 6u);
  EXPECT_EQ(std::memcmp(unterminated, "abcd", 4), 0);  // nothing written past its end
}

TEST_F(Runtime, ComparisonsIgnoreCaseAndTheCopyToleratesOverlap) {
  EXPECT_EQ(qxcrt::strcasecmp("Home", "hOME"), 0);
  EXPECT_LT(qxcrt::strcasecmp("abc", "ABD"), 0);
  EXPECT_EQ(qxcrt::strncasecmp("TextA", "textB", 4), 0);
  char overlap[] = "abcdef";
  // Source and target overlap by four bytes. A plain forward byte copy would spread the first
  // letter and give "aaaaaa".
  qxcrt::memcpy(overlap + 1, overlap, 5);
  EXPECT_STREQ(overlap, "aabcde");
}

TEST_F(Runtime, ListLinksInsertAndUnlinkWithinARing) {
  // An empty ring is a head whose links point to itself, so inserting and unlinking need no
  // special case at the ends.
  QxListNode head{nullptr, &head, &head};
  QxListNode a{}, b{};
  QxListNodeInsertAfter(&head, &a);
  QxListNodeInsertAfter(&a, &b);
  EXPECT_EQ(head.next, &a);
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(b.next, &head);
  EXPECT_EQ(head.previous, &b);
  QxListNodeUnlink(&head, &a);
  EXPECT_EQ(head.next, &b);
  EXPECT_EQ(b.previous, &head);
  EXPECT_EQ(a.previous, &head);  // the node keeps its own links
  EXPECT_EQ(a.next, &b);
}

}  // namespace
