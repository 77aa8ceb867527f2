// The scanner: directives, integer and floating fields, text sets, wide and allocating forms, the
// bounded number field and the 64-bit conversions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harness.h"
#include "qxcrt/qxcrt.h"

namespace {

class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::resetModule();
    // The reset in the line above comes first, and every test then binds a fresh table; the
    // allocating conversions need it for their memory.
    ASSERT_EQ(QxAppBindLoaderTable(harness::fakeTable().table()), nullptr);
  }
  void TearDown() override { harness::resetModule(); }
};

TEST_F(Scan, ReadsADottedAddressAndMatchesTheTrailingNewline) {
  // Starts at -1 so that the two zeros of the address must really have been stored.
  int a = -1, b = -1, c = -1, d = -1;
  EXPECT_EQ(qxcrt::sscanf("10.0.0.7\n", "%d.%d.%d.%d\n", &a, &b, &c, &d), 4);
  EXPECT_EQ(a, 10);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(d, 7);
}

TEST_F(Scan, SuppressedFieldsAreConsumedButNotCounted) {
  int value = 0;
  char word[8] = {};
  EXPECT_EQ(qxcrt::sscanf("12abc", "%d%s", &value, word), 2);
  EXPECT_EQ(value, 12);
  EXPECT_STREQ(word, "abc");
  // Wiped because the next scan expects the same "abc", which would otherwise still be there from
  // the first one.
  std::memset(word, 0, sizeof word);
  // The suppressed number takes no argument, so word is the first and only target.
  EXPECT_EQ(qxcrt::sscanf("12abc", "%*d%s", word), 1);
  EXPECT_STREQ(word, "abc");
}

TEST_F(Scan, AMismatchStopsTheScanWithTheAssignmentsMadeSoFar) {
  int a = 5, b = 5;
  EXPECT_EQ(qxcrt::sscanf("x", "%d", &a), 0);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(qxcrt::sscanf("-", "%d", &a), 0);  // only a sign
  EXPECT_EQ(qxcrt::sscanf("3,x", "%d,%d", &a, &b), 1);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(qxcrt::sscanf("4;5", "%d,%d", &a, &b), 1);
  // Text that ends before the first conversion gives -1, also when it holds nothing but blanks;
  // text that is there but does not match gives 0.
  EXPECT_EQ(qxcrt::sscanf("", "%d", &a), -1);
  EXPECT_EQ(qxcrt::sscanf("   ", "%d", &a), -1);
}

TEST_F(Scan, ANumberFieldIsCutAt255Characters) {
  std::string text(300, '1');
  char rest[64] = {};
  double value = 0;
  // The number takes 255 of the 300 digits and the scan goes on right behind them, so the
  // remaining 45 land in the text field.
  EXPECT_EQ(qxcrt::sscanf(text.c_str(), "%lf%s", &value, rest), 2);
  EXPECT_DOUBLE_EQ(value, std::stod(std::string(255, '1')));
  EXPECT_EQ(std::strlen(rest), 45u);
  int count = 0;
  std::string zeros(299, '0');
  zeros += '7';
  int n = 0;
  // The position from %n is stored but not counted, hence a result of 1 with two targets written.
  EXPECT_EQ(qxcrt::sscanf(zeros.c_str(), "%d%n", &count, &n), 1);
  EXPECT_EQ(count, 0);  // the 7 lies beyond the field
  EXPECT_EQ(n, 255);
}

TEST_F(Scan, SixtyFourBitConversionsDeliverTheirValues) {
  long long big = 0;
  unsigned long long ubig = 0;
  long long q = 0;
  EXPECT_EQ(qxcrt::sscanf("9000000000 18446744073709551615", "%lld %llu", &big, &ubig), 2);
  EXPECT_EQ(big, 9000000000LL);
  EXPECT_EQ(ubig, UINT64_MAX);
  // With an integer conversion, L means 64 bits just as ll does.
  EXPECT_EQ(qxcrt::sscanf("-9000000001", "%Ld", &q), 1);
  EXPECT_EQ(q, -9000000001LL);
  // The value is 2 to the power of 32, whose low 32 bits are all zero, so a store or conversion
  // cut to 32 bits would show up as 0.
  EXPECT_EQ(qxcrt::sscanf("0x100000000", "%lli", &q), 1);
  EXPECT_EQ(q, 0x100000000LL);
}

// Fields whose stores a narrower target would cut: a long double, a whole 64-bit pointer, and a
// %d beyond the 32-bit range, which saturates instead of wrapping to a value of the wrong sign.
TEST_F(Scan, WideTargetsGetTheirWholeValueAndSignedOverflowSaturates) {
  long double ld = 0;
  EXPECT_EQ(qxcrt::sscanf("-2.5e3", "%Lf", &ld), 1);
  EXPECT_EQ(ld, -2500.0L);
  EXPECT_EQ(qxcrt::sscanf("0.1", "%Lf", &ld), 1);
  EXPECT_EQ(ld, 0.1L);  // converted at long-double precision, not through a double

  void* p = nullptr;
  EXPECT_EQ(qxcrt::sscanf("0x123456789abc", "%p", &p), 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p), uintptr_t{0x123456789abc});

  struct {
    const char* text;
    int32_t expected;
  } const saturating[] = {
      {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}, {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN}, {"99999999999999999999999", INT32_MAX},
  };
  for (const auto& c : saturating) {
    // The second element sits directly behind the target, so a 64-bit store through %d would
    // overwrite its pattern.
    int32_t guard[2] = {0, 0x5A5A5A5A};
    EXPECT_EQ(qxcrt::sscanf(c.text, "%d", &guard[0]), 1) << c.text;
    EXPECT_EQ(guard[0], c.expected) << c.text;
    EXPECT_EQ(guard[1], 0x5A5A5A5A) << c.text;  // a 32-bit target gets 32 bits
  }
}

struct IntegerCase {
  const char* text;
  const char* format;
  int64_t expected;
};

TEST_F(Scan, IntegerLettersUseTheirBasesAndSizes) {
  // %i lets the prefix choose the base, so "017" is 15 there but 17 with %d; %x and %X accept an
  // optional 0x in either case. The width in "%3d" ends the field after three digits.
  const IntegerCase cases[] = {
      {"0x1f", "%i", 31}, {"017", "%i", 15},  {"017", "%d", 17}, {"ff", "%x", 255},
      {"0XfF", "%X", 255}, {"777", "%o", 511}, {"-5", "%d", -5}, {"123456", "%3d", 123},
      {"+42", "%u", 42},
  };
  for (const IntegerCase& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(qxcrt::sscanf(c.text, c.format, &value), 1) << c.text << " " << c.format;
    EXPECT_EQ(value, c.expected) << c.text << " " << c.format;
  }
  int16_t shorts[2] = {0, 0x5555};
  EXPECT_EQ(qxcrt::sscanf("70000", "%hd", &shorts[0]), 1);
  // The short form keeps the low 16 bits instead of saturating: 70000 - 65536 = 4464.
  EXPECT_EQ(shorts[0], static_cast<int16_t>(70000));
  EXPECT_EQ(shorts[1], 0x5555);  // nothing beyond 16 bits written
}

TEST_F(Scan, FloatingFieldsTakeOneDotOneExponentAndTheWidth) {
  float f = 0;
  double d = 0;
  char rest[16] = {};
  // The exponent takes "+2" and the second dot ends the field, so the value is -1.5 * 100 = -150
  // and ".5" is left for the text.
  EXPECT_EQ(qxcrt::sscanf("-1.5e+2.5", "%f%s", &f, rest), 2);
  EXPECT_FLOAT_EQ(f, -150.0f);
  EXPECT_STREQ(rest, ".5");
  EXPECT_EQ(qxcrt::sscanf("3.25", "%lf", &d), 1);
  EXPECT_DOUBLE_EQ(d, 3.25);
  EXPECT_EQ(qxcrt::sscanf("12345", "%3f", &f), 1);
  EXPECT_FLOAT_EQ(f, 123.0f);
  // A dot without any digit is not a number and counts as a mismatch.
  EXPECT_EQ(qxcrt::sscanf(".", "%f", &f), 0);
}

TEST_F(Scan, CharactersTextsAndSets) {
  // Filled with dashes so that the last one shows %3c stores exactly three characters.
  char c[4] = {'-', '-', '-', '-'};
  EXPECT_EQ(qxcrt::sscanf(" abc", "%3c", c), 1);
  EXPECT_EQ(std::string(c, 4), " ab-");  // no skipping, no terminator
  char word[16] = {};
  char other[16] = {};
  EXPECT_EQ(qxcrt::sscanf("key=value;x", "%[a-z]=%[^;]", word, other), 2);
  EXPECT_STREQ(word, "key");
  EXPECT_STREQ(other, "value");
  // A closing bracket directly after the opening one is a member of the set and does not end it.
  EXPECT_EQ(qxcrt::sscanf("]]a", "%[]]", word), 1);
  EXPECT_STREQ(word, "]]");
  EXPECT_EQ(qxcrt::sscanf("abcdef", "%4s", word), 1);
  EXPECT_STREQ(word, "abcd");
  EXPECT_EQ(qxcrt::sscanf("z-a", "%[z-a]", word), 1);  // a backward range is three members
  EXPECT_STREQ(word, "z-a");
  int pos = 0;
  short spos = 0;
  // %d stores 100, then the percent sign and the blank bring the position to 5, which %n writes
  // over the 100. The suppressed word adds two, so %hn stores 7. Only %d is counted.
  EXPECT_EQ(qxcrt::sscanf("100% ab", "%d%% %n%*s%hn", &pos, &pos, &spos), 1);
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(spos, 7);
}

TEST_F(Scan, HighBytesInTheFormatMatchByteForByte) {
  char word[8] = {};
  EXPECT_EQ(qxcrt::sscanf("\xC3\xA9tag", "\xC3\xA9%s", word), 1);
  EXPECT_STREQ(word, "tag");
  // The two letters share their first byte and differ in the second, so the literal fails there
  // and the text field is not reached.
  EXPECT_EQ(qxcrt::sscanf("\xC3\xA8tag", "\xC3\xA9%s", word), 0);
}

// The runtime's own conversions: %ls, %S and %C read 16-bit wide texts and %a allocates, where
// the host's checker expects wchar_t and the hexadecimal float.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"

TEST_F(Scan, WideFormsDecodeUtf8AndStopAtMalformedInput) {
  uint16_t wide[8] = {};
  // One, two and three bytes decode to one 16-bit unit each, followed by a zero; the blank ends
  // the text.
  EXPECT_EQ(qxcrt::sscanf("h\xC3\xA9\xE2\x82\xAC x", "%ls", wide), 1);
  EXPECT_EQ(wide[0], 'h');
  EXPECT_EQ(wide[1], 0xE9);
  EXPECT_EQ(wide[2], 0x20AC);
  EXPECT_EQ(wide[3], 0);
  // 0xC3 announces a second byte, and the bracket cannot be one, so nothing is assigned.
  EXPECT_EQ(qxcrt::sscanf("\xC3(", "%S", wide), 0);
  // A single unit with no room behind it: %C stores the character without a terminator.
  uint16_t one = 0;
  EXPECT_EQ(qxcrt::sscanf("\xC3\xA9", "%C", &one), 1);
  EXPECT_EQ(one, 0xE9);
}

TEST_F(Scan, AllocatingTextsGrowThroughTheRuntimesAllocator) {
  const std::string text(1000, 'q');
  char* out = nullptr;
  const int before = harness::g_allocations;
  // %as takes the address of a pointer and stores a new block there. The block then belongs to the
  // caller, who returns it with the runtime's free.
  EXPECT_EQ(qxcrt::sscanf(text.c_str(), "%as", &out), 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out), text);
  EXPECT_GT(harness::g_allocations, before);
  qxcrt::free(out);
  uint16_t* wide = nullptr;
  EXPECT_EQ(qxcrt::sscanf("ab", "%aS", &wide), 1);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide[0], 'a');
  EXPECT_EQ(wide[2], 0);
  qxcrt::free(wide);
}

void* allocateOk(size_t size) { return std::malloc(size); }
void* allocateNone(size_t) { return nullptr; }
void* reallocateNone(void*, size_t) { return nullptr; }
void freeOk(void* pointer) { std::free(pointer); }

TEST_F(Scan, AnAllocatedTextThatCannotGrowIsCutAndCountedAndOneThatCannotStartFails) {
  // The first allocation succeeds and each attempt to enlarge it fails, so the scan must settle
  // for the block it has.
  const QxCrtAllocatorRecord noGrowth{&allocateOk, &reallocateNone, &freeOk};
  QxCrtSetThreadAllocator(&noGrowth);
  const std::string text(300, 'w');
  char* out = nullptr;
  EXPECT_EQ(qxcrt::sscanf(text.c_str(), "%as", &out), 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out), std::string(99, 'w'));  // 100 bytes with the terminator
  qxcrt::free(out);
  const QxCrtAllocatorRecord nothing{&allocateNone, &reallocateNone, &freeOk};
  QxCrtSetThreadAllocator(&nothing);
  // Cleared because free does not change the pointer, and the check below needs to see that the
  // failed conversion stored nothing.
  out = nullptr;
  int after = 0;
  // The failed allocation ends the whole scan, so the 5 is not read and after keeps its 0.
  EXPECT_EQ(qxcrt::sscanf("abc 5", "%as %d", &out, &after), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(after, 0);
  // Puts the default record back before the local ones go out of scope.
  QxCrtSetThreadAllocator(nullptr);
}

#pragma GCC diagnostic pop

}  // namespace
