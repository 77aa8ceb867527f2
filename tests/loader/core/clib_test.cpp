// The loader's C library: the printer, the scanner, number parsing, UTF conversion and the string
// functions, each case written as the text it produces.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "clib.h"

namespace {

// The separator goes in front of a unit, not behind it, so there is no trailing blank, and a count
// of 0 gives the empty string. The buffer needs 6 bytes: blank, four digits and terminator.
std::string hex(const uint16_t* units, int count) {
  std::string s;
  char b[8];
  for (int i = 0; i < count; ++i) {
    std::snprintf(b, sizeof b, "%s%04X", i ? " " : "", units[i]);
    s += b;
  }
  return s;
}

// The cast to unsigned char matters: where plain char is signed, 0xC3 would widen to a negative
// int and print as FFFFFFC3 instead of C3.
std::string bytes(const char* p, int count) {
  std::string s;
  char b[8];
  for (int i = 0; i < count; ++i) {
    std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", static_cast<unsigned char>(p[i]));
    s += b;
  }
  return s;
}

// The returned count follows the text after a bar, so one expected string checks both: "%5.2s"
// with "abcdef" cuts to "ab", pads to five and gives "   ab|5". The text and its terminator must
// fit in 256 bytes.
std::string print(const char* format, ...) {
  char out[256];
  va_list args;
  va_start(args, format);
  const int n = clibVsnprintf(out, sizeof out, format, args);
  va_end(args);
  return std::string(out) + "|" + std::to_string(n);
}

// Returns exactly `size` bytes of the buffer, terminator included, which is why the expected
// strings for sizes 1 and 4 are built with an explicit length. A byte the printer leaves unwritten
// shows up as '#'. `size` may not exceed 16.
std::string bounded(size_t size, const char* format, ...) {
  char out[16];
  std::memset(out, '#', sizeof out);
  va_list args;
  va_start(args, format);
  const int n = clibVsnprintf(out, size, format, args);
  va_end(args);
  return std::string(out, size) + "|" + std::to_string(n);
}

// The number after the @ is how many characters were consumed, skipped blanks included: "2e" gives
// "2@1" because the e without digits is handed back. Seventeen significant digits are enough to
// tell two different doubles apart.
std::string strtodCase(const char* text) {
  char* end;
  const double v = clibStrtod(text, &end);
  char out[64];
  std::snprintf(out, sizeof out, "%.17g@%d", v, static_cast<int>(end - text));
  return out;
}

// Same form as the double case. For "  -0x1f" in base 16 the offset 7 is two blanks, the sign, the
// prefix and two digits. An offset of 0 means no number was found, while "0x" gives "0@1": the
// zero counts as the number and the x stays unread.
std::string strtolCase(const char* text, int base) {
  char* end;
  const int32_t v = clibStrtol(text, &end, base);
  return std::to_string(v) + "@" + std::to_string(end - text);
}

// Differs from the signed helper in the result type, so the negated "-1" shows as 4294967295.
std::string strtoulCase(const char* text, int base) {
  char* end;
  const uint32_t v = clibStrtoul(text, &end, base);
  return std::to_string(v) + "@" + std::to_string(end - text);
}

// A size of 0 passes a null output and asks for the needed length, so nothing stands before the
// bar. The same holds for a negative result. A length of -1 converts through the terminator, which
// is then counted: "h\xC3\xA9" gives 3 units. The array limits `size` to 16.
std::string toUtf16(const char* text, int length, int size) {
  uint16_t out[16] = {};
  const int n = clibUtf8ToUtf16(text, length, size ? out : nullptr, size);
  return hex(out, n > 0 && size ? n : 0) + "|" + std::to_string(n);
}

// The input array is filled with zeros behind the listed units, and a list may hold at most 16. As
// in the other direction, size 0 asks for the length alone: 0x41 takes one byte and 0x20AC three,
// giving "|4".
std::string toUtf8(std::initializer_list<uint16_t> units, int length, int size) {
  uint16_t in[16] = {};
  int i = 0;
  for (uint16_t u : units) in[i++] = u;
  char out[32] = {};
  const int n = clibUtf16ToUtf8(in, length, size ? out : nullptr, size);
  return bytes(out, n > 0 && size ? n : 0) + "|" + std::to_string(n);
}

// The work sits in a callable, so the library is called while the test runs and not while the
// static table is built. `expected` is a std::string because the bounded cases contain zero bytes
// that a plain C string would end at. `name` becomes part of the test's name, so it must be unique
// and made of letters, digits or underscores.
struct ClibCase {
  const char* name;
  std::function<std::string()> run;
  std::string expected;
};

const ClibCase kCases[] = {
    // ---- the printer
    {"PrecisionCutsAndWidthPadsAString", [] { return print("%5.2s", "abcdef"); }, "   ab|5"},
    {"FixedShowsFourTruncatedDigits", [] { return print("%f", 3.14159); }, "3.1415|6"},
    {"FixedStopsWhenTheFractionIsZero", [] { return print("%f %f %f", 7.0, -2.5, 0.1); }, "7 -2.5 0.1|10"},
    {"FixedIgnoresWidthAndPrecision", [] { return print("%10.1f", 1.25); }, "1.25|4"},
    {"ZeroPaddedHex", [] { return print("%08x", 255); }, "000000ff|8"},
    {"NullStringPrintsMarker", [] { return print("%s", static_cast<const char*>(nullptr)); }, "<NULL>|6"},
    {"SignFlags", [] { return print("%+d % d %d", 5, 5, -5); }, "+5  5 -5|8"},
    {"LeftJustifyCancelsZero", [] { return print("[%-05d]", 42); }, "[42   ]|7"},
    {"ZeroPaddingComesAfterSignAndPrefix", [] { return print("%#08x %+06d", 255, -42); }, "0x0000ff -00042|15"},
    {"AlternateOctalAndUpperHex", [] { return print("%#o %X %#X", 8, 255, 255); }, "010 FF 0XFF|11"},
    {"Binary", [] { return print("%b", 5); }, "101|3"},
    {"PrecisionIsAMinimumDigitCountAndZeroStillPrints", [] { return print("%.3d %.0d", 7, 0); }, "007 0|5"},
    {"StarWidthNegativeLeftJustifies", [] { return print("[%*d]", -4, 7); }, "[7   ]|6"},
    {"SixtyFourBitLengths",
     [] { return print("%lld %I64d %Ld %llu", INT64_MIN, int64_t{1} << 40, int64_t{-3}, UINT64_MAX); },
     "-9223372036854775808 1099511627776 -3 18446744073709551615|58"},
    {"PointerPrintsAllSixtyFourBits",
     [] { return print("%p", reinterpret_cast<void*>(uintptr_t{0x123456789abc})); }, "0x0000123456789abc|18"},
    {"FloatConversionsShowTheLowWordAndKeepLaterArguments",
     [] { return print("%e %d", 1.0, 9); }, "0x00000000 9|12"},
    {"CharacterPadding", [] { return print("%3c|%-3c|", 'A', 'B'); }, "  A|B  ||8"},
    {"WideStringPrintsLowBytes",
     [] {
       // The text is an array of 16-bit units because wchar_t may be 32 bits wide, which rules out
       // an L"" literal. 0x1E9 loses its high byte and prints as E9. The count 7 is three
       // characters, a blank and three more.
       static const uint16_t w[] = {'h', 0x1E9, 'i', 0};
       return print("%ls %S", w, w);
     },
     "h\xE9i h\xE9i|7"},
    {"CountConversionStoresZero",
     [] {
       // Starting from 99 tells a stored 0 from no store at all. Three characters were printed
       // before the conversion, yet the value stored is 0 and not 3.
       int n = 99;
       print("abc%n", &n);
       return std::to_string(n);
     },
     "0"},
    {"UnknownConversionAndTrailingPercent", [] { return print("%y 100%% 5%"); }, "%y 100% 5%|10"},
    // ---- bounded output
    {"BoundedPrintOfSixIntoFourKeepsThree", [] { return bounded(4, "%s", "abcdef"); }, std::string("abc\0", 4) + "|3"},
    {"BoundedPrintThatFitsExactly", [] { return bounded(4, "abc"); }, std::string("abc\0", 4) + "|3"},
    {"BoundedPrintIntoOneByteIsEmpty", [] { return bounded(1, "abc"); }, std::string("\0", 1) + "|0"},
    {"BoundedPrintIntoNothingFails", [] { return bounded(0, "abc"); }, "|-1"},
    // ---- the scanner
    {"ScanSetSectionName",
     [] {
       // The first ] after ^ belongs to the set, the second closes it and the third is a literal.
       // The blank that opens the format skips the input's leading blanks. Width 127 leaves one
       // byte of the array for the terminator.
       char name[128] = "";
       const int n = clibSscanf("  [Section]", " [%127[^]]]", name);
       return std::string(name) + "|" + std::to_string(n);
     },
     "Section|1"},
    {"KeyIntegerAndCount",
     [] {
       // The set ends the key at the blank, so "key" is stored without it. %n stores 8, the
       // characters read so far, but does not add to the result, which stays at 2 for three stored
       // values.
       char key[130] = "";
       int32_t value = 0, count = 0;
       const int n = clibSscanf("key = 12", " %129[^= ] = %i%n", key, &value, &count);
       return std::string(key) + "," + std::to_string(value) + "," + std::to_string(count) + "|" + std::to_string(n);
     },
     "key,12,8|2"},
    {"IntegerPrefixes",
     [] {
       // %i takes the base from the prefix: 0x1F is 31 and 017 is octal 15. %x accepts a prefix
       // too, in either case of the x.
       int32_t a = 0, b = 0, c = 0, d = 0;
       const int n = clibSscanf("0x1F 017 -9 0X1f", "%i %i %i %x", &a, &b, &c, &d);
       return std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d) +
              "|" + std::to_string(n);
     },
     "31 15 -9 31|4"},
    {"LoneSignIsNoNumber",
     [] {
       // The 5 must survive: a conversion that finds no digits leaves its target as it was.
       int32_t v = 5;
       return std::to_string(clibSscanf("-", "%d", &v)) + "," + std::to_string(v);
     },
     "0,5"},
    {"EmptyInputGivesZeroNeverMinusOne",
     [] {
       // The standard sscanf returns EOF here. With this one a caller cannot tell empty input from
       // input that did not match.
       int32_t v;
       return std::to_string(clibSscanf("", "%d", &v));
     },
     "0"},
    {"HalfWidthStoresSixteenBits",
     [] {
       // 70000 is 0x11170, so 16 bits keep 0x1170. The AAAA pattern in the upper half proves that
       // a halfword store does not touch its neighbour; the expected text assumes little-endian
       // order.
       uint32_t both = 0xAAAAAAAA;
       clibSscanf("70000", "%hd", reinterpret_cast<uint16_t*>(&both));
       char out[16];
       std::snprintf(out, sizeof out, "%08X", both);
       return std::string(out);
     },
     "AAAA1170"},
    {"SixtyFourBitIntegersAreNotSupported",
     [] {
       int64_t v = 0;
       return std::to_string(clibSscanf("12", "%lld", &v)) + "," + std::to_string(v);
     },
     "0,0"},
    {"PointerScansAllSixtyFourBits",
     [] {
       // The value needs more than 32 bits; a scan that kept just the low word would give
       // 0x56789abc.
       void* p = nullptr;
       clibSscanf("0x123456789abc", "%p", &p);
       return std::to_string(reinterpret_cast<uintptr_t>(p));
     },
     std::to_string(uint64_t{0x123456789abc})},
    {"FloatsAndDoubles",
     [] {
       float f = 0;
       double d = 0;
       const int n = clibSscanf("1.5e3 -0.25", "%f %lf", &f, &d);
       char out[64];
       std::snprintf(out, sizeof out, "%g %g|%d", f, d, n);
       return std::string(out);
     },
     "1500 -0.25|2"},
    {"StringStopsAtWhiteSpaceAndWidth",
     [] {
       // %s skips the leading blanks and ends at the next one. %4s stops after "rest" and leaves
       // "ofit" unread.
       char a[16] = "", b[16] = "";
       const int n = clibSscanf("  word restofit", "%s %4s", a, b);
       return std::string(a) + "," + b + "|" + std::to_string(n);
     },
     "word,rest|2"},
    {"CharactersTakeWhiteSpaceWithoutTerminator",
     [] {
       // %3c does not skip white space and adds no terminator, so the blank is the first character
       // stored and the x behind the third one is still there.
       char c[8] = "xxxxxxx";
       const int n = clibSscanf(" ab", "%3c", c);
       return std::string(c) + "|" + std::to_string(n);
     },
     " abxxxx|1"},
    {"ScanSetRangesLeadingBracketAndReversedPair",
     [] {
       // The first set takes "abc", and the starred one drops the d without storing or counting
       // it. A ] placed first is a member, so the third set takes "]x]" and stops at y. The
       // reversed pair still works as a range: '-' is no member, so c gets just "z".
       char a[16] = "", b[16] = "", c[16] = "";
       const int n = clibSscanf("abcd]x]y z-a", "%[a-c]%*[d]%[]x]y %[z-a]", a, b, c);
       return std::string(a) + "," + b + "," + c + "|" + std::to_string(n);
     },
     "abc,]x],z|3"},
    {"ScanSetWithoutEndStops",
     [] {
       char a[16] = "";
       return std::to_string(clibSscanf("abc", "%[abc", a));
     },
     "0"},
    {"SuppressionThousandsAndPositions",
     [] {
       // The starred conversion drops the 1 and uses up no argument, so a receives 2. The
       // apostrophe lets the comma pass inside the number, which makes 1,234 into 1234.
       int32_t a = 0, b = 0;
       const int n = clibSscanf("1 2 1,234", "%*d %1$d %'d", &a, &b);
       return std::to_string(a) + "," + std::to_string(b) + "|" + std::to_string(n);
     },
     "2,1234|2"},
    {"LiteralMismatchEndsTheScan",
     [] {
       int32_t a = 0, b = 0;
       return std::to_string(clibSscanf("5b6", "%da%d", &a, &b)) + "," + std::to_string(b);
     },
     "1,0"},
    {"WideStringDecodesUtf8",
     [] {
       uint16_t w[8] = {};
       const int n = clibSscanf("h\xC3\xA9 x", "%ls", w);
       return hex(w, 3) + "|" + std::to_string(n);
     },
     "0068 00E9 0000|1"},
    {"BrokenUtf8EndsTheScan",
     [] {
       // 0x80 is a continuation byte without a lead. The scanner gives up on it, unlike
       // clibUtf8ToUtf16, which puts FFFD in its place and goes on.
       uint16_t w[8] = {};
       return std::to_string(clibSscanf("\x80zz", "%ls", w));
     },
     "0"},
    {"AllocatedStringGrowsPastItsFirstBlock",
     [] {
       // 300 characters are meant to outgrow the block the scanner starts with. %as hands the
       // block over through a char**, and the caller then owns it and returns it with
       // clibHeapFree, after the text has been compared.
       std::string word(300, 'q');
       char* got = nullptr;
       const int n = clibSscanf((word + " tail").c_str(), "%as", &got);
       const std::string result = std::string(got ? got : "null") == word ? "same" : "different";
       clibHeapFree(got);
       return result + "|" + std::to_string(n);
     },
     "same|1"},
    // ---- number parsing
    {"StrtodExponent", [] { return strtodCase("1.5e3"); }, "1500@5"},
    {"StrtodHugeExponentIsLargestDouble", [] { return strtodCase("1e1000"); }, "1.7976931348623157e+308@6"},
    {"StrtodTinyExponentIsZero", [] { return strtodCase("1e-1000"); }, "0@7"},
    {"StrtodZeroStaysZeroWithAHugeExponent", [] { return strtodCase("0e1000"); }, "0@6"},
    {"StrtodBareExponentLeavesTheE", [] { return strtodCase("2e"); }, "2@1"},
    {"StrtodSignAndFraction", [] { return strtodCase("  -0.25x"); }, "-0.25@7"},
    {"StrtodNoDigits", [] { return strtodCase("abc"); }, "0@0"},
    {"StrtolHexWithSign", [] { return strtolCase("  -0x1f", 16); }, "-31@7"},
    {"StrtolPrefixWithoutDigitsIsZero", [] { return strtolCase("0x", 16); }, "0@1"},
    {"StrtolUpperLettersAboveTen", [] { return strtolCase("Zz", 36); }, "1295@2"},
    {"StrtolLowerLettersOnlyBelowBase", [] { return strtolCase("z", 10); }, "0@0"},
    {"StrtolOctalByLeadingZero", [] { return strtolCase("010", 0); }, "8@3"},
    {"StrtolWrapsWithoutDetection", [] { return strtolCase("4294967297", 10); }, "1@10"},
    {"StrtoulNegates", [] { return strtoulCase("-1", 10); }, "4294967295@2"},
    {"StrtoulPrefixNeedsAHexDigit", [] { return strtoulCase("0xg", 0); }, "0@1"},
    // ---- UTF conversion
    {"Utf8TwoByteSequence", [] { return toUtf16("\xC3\xA9", 2, 16); }, "00E9|1"},
    {"Utf8FourByteSequenceIsOneReplacement", [] { return toUtf16("\xF0\x9F\x98\x80", 4, 16); }, "FFFD|1"},
    {"Utf8StrayContinuationAndOverlongForms", [] { return toUtf16("\x80\xC0\x80\xE0\x80\x80", 6, 16); }, "FFFD FFFD FFFD|3"},
    {"Utf8LeadWithoutContinuation", [] { return toUtf16("\xC3" "A\xE2\x82" "B", 5, 16); }, "FFFD 0041 FFFD 0042|4"},
    {"Utf8CutAfterTheLeadReturnsTheCount", [] { return toUtf16("A\xE2", 2, 16); }, "0041|1"},
    {"Utf8CutInsideASequenceFails", [] { return toUtf16("A\xE2\x82", 3, 16); }, "|-1"},
    {"Utf8WholeStringWithTerminator", [] { return toUtf16("h\xC3\xA9", -1, 16); }, "0068 00E9 0000|3"},
    {"Utf8OutputTooSmall", [] { return toUtf16("abc", 3, 2); }, "|-1"},
    {"Utf8LengthOnly", [] { return toUtf16("a\xC3\xA9", 3, 0); }, "|2"},
    {"Utf16OneTwoAndThreeBytes", [] { return toUtf8({0x41, 0xE9, 0x20AC}, 3, 32); }, "41 C3 A9 E2 82 AC|6"},
    {"Utf16SurrogatesEachOnTheirOwn", [] { return toUtf8({0xD83D, 0xDE00}, 2, 32); }, "ED A0 BD ED B8 80|6"},
    {"Utf16WithTerminator", [] { return toUtf8({0x41, 0}, -1, 32); }, "41 00|2"},
    {"Utf16OutputTooSmall", [] { return toUtf8({0x41, 0x20AC}, 2, 3); }, "|-1"},
    {"Utf16LengthOnly", [] { return toUtf8({0x41, 0x20AC}, 2, 0); }, "|4"},
};

class ClibEdgeCases : public ::testing::TestWithParam<ClibCase> {};

TEST_P(ClibEdgeCases, GiveTheirText) { EXPECT_EQ(GetParam().run(), GetParam().expected); }

// The case name is used as the suffix, so a failing row shows up as, for example,
// Table/ClibEdgeCases.GiveTheirText/Binary.
INSTANTIATE_TEST_SUITE_P(Table, ClibEdgeCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ClibCase>& info) { return info.param.name; });

// ---- string and memory functions ------------------------------------------------------------

TEST(ClibStrings, CopiesTerminateAndReportTheFullLength) {
  char b[8];
  std::memset(b, '#', sizeof b);
  clibStrncpy(b, "ab", 5);
  EXPECT_EQ(std::string(b, 6), std::string("ab\0\0\0#", 6)) << "strncpy fills the rest of n";

  // The result is the source's length, 10, not the 7 characters stored. A result at or above the
  // buffer size is how a caller notices that the text was cut.
  EXPECT_EQ(clibStrlcpy(b, "abcdefghij", sizeof b), 10u);
  EXPECT_STREQ(b, "abcdefg");
  EXPECT_EQ(clibStrlcpy(b, "xyz", 0), 3u);
  EXPECT_STREQ(b, "abcdefg") << "size 0 writes nothing";

  char c[8] = "ab";
  // The result is the length the joined text would have had, 2 + 8 = 10, while 7 characters and
  // the terminator are kept.
  EXPECT_EQ(clibStrlcat(c, "cdefghij", sizeof c), 10u);
  EXPECT_STREQ(c, "abcdefg");
  char d[8] = "ab";
  // Here the limit counts characters taken from the source, not the size of the buffer: two are
  // appended, then a terminator.
  clibStrncat(d, "cdef", 2);
  EXPECT_STREQ(d, "abcd");
}

TEST(ClibStrings, SearchesFollowTheirEdgeRules) {
  const char* s = "hello";
  EXPECT_EQ(clibStrchr(s, 'l'), s + 2);
  // Differs from the standard strchr, which returns a pointer to the terminator when asked for 0.
  // Code moved over from the standard function must not use this as a way to find the end.
  EXPECT_EQ(clibStrchr(s, 0), nullptr) << "the terminator is never found";
  EXPECT_EQ(clibStrrchr(s, 'l'), s + 3);
  EXPECT_EQ(clibStrrchr(s, 0), nullptr);
  EXPECT_EQ(clibStrstr(s, "lo"), s + 3);
  EXPECT_EQ(clibStrstr(s, ""), s);
  // An empty needle matches at the start of a text, but not when the text is empty as well.
  EXPECT_EQ(clibStrstr("", ""), nullptr);
  EXPECT_EQ(clibStrstr(s, "lox"), nullptr);
}

TEST(ClibStrings, ComparisonsFoldOnlyAsciiLetters) {
  EXPECT_EQ(clibStrcmp("abc", "abc"), 0);
  EXPECT_LT(clibStrcmp("abc", "abd"), 0);
  EXPECT_GT(clibStrcmp("\xE9", "a"), 0) << "bytes compare unsigned";
  EXPECT_EQ(clibStrncmp("abcX", "abcY", 3), 0);
  EXPECT_EQ(clibStricmp("MemSize", "MEMSIZE"), 0);
  EXPECT_NE(clibStricmp("\xC9", "\xE9"), 0) << "no folding outside A-Z";
  EXPECT_EQ(clibStrnicmp("ONline", "on", 2), 0);
  EXPECT_EQ(clibToupper('q'), 'Q');
  EXPECT_EQ(clibTolower('Q'), 'q');
  EXPECT_EQ(clibTolower('1'), '1');
}

TEST(ClibMemory, CopiesMovesAndFills) {
  alignas(8) uint8_t src[40], a[40], b[40];
  // Multiplying by 7 modulo 256 gives 40 different values, so a byte copied to the wrong place
  // cannot go unnoticed.
  for (int i = 0; i < 40; ++i) src[i] = static_cast<uint8_t>(i * 7);
  clibMemcpy(a, src, 40);  // word by word
  clibMemcpy(b + 1, src, 21);  // byte by byte
  EXPECT_EQ(std::memcmp(a, src, 40), 0);
  EXPECT_EQ(std::memcmp(b + 1, src, 21), 0);

  char m[] = "abcdefgh";
  // The target overlaps the source from above, so the copy has to run from the end. Going forward
  // would overwrite c before it was read. "abcde" lands at offset 2 and gives "ababcdeh".
  clibMemmove(m + 2, m, 5);
  EXPECT_STREQ(m, "ababcdeh");
  // The opposite overlap, with the target below the source: "bcde" from offset 3 moves to the
  // front and has to be copied forwards.
  clibMemmove(m, m + 3, 4);
  EXPECT_STREQ(m, "bcdecdeh");

  EXPECT_GT(clibMemcmp("\x90", "\x10", 1), 0);
  clibMemset(m, 'z', 3);
  EXPECT_STREQ(m, "zzzecdeh");
  clibMemzero(m, 2);
  EXPECT_EQ(m[1], 0);
  // A range that wraps around the address space is left alone (nothing is touched).
  void* top = reinterpret_cast<void*>(UINTPTR_MAX - 3);
  // Just four bytes lie between this address and the top of the address space, so a length of 16
  // wraps. The call returns its argument as usual.
  EXPECT_EQ(clibMemset(top, 0, 16), top);
}

TEST(ClibMemory, CallocZeroFillsAndRefusesOverflow) {
  auto* p = static_cast<uint8_t*>(clibCalloc(nullptr, 10, 10));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
  clibCallocFree(nullptr, p);
  // The product is 2^32, which becomes 0 when kept in 32 bits. The answer has to be null and not a
  // block far smaller than the caller asked for.
  EXPECT_EQ(clibCalloc(nullptr, 0x10000, 0x10000), nullptr);
}

}  // namespace
