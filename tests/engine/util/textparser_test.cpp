// The text tokenizer over memory texts and the UTF converters: quoting and escapes, nested
// blocks, lists cut at their destination's capacity, and malformed UTF-8.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "util/textparser.h"
#include "util/utf.h"

namespace {

// Runs literal texts through CQxTextParser and compares whole token lists, or follows one parser's
// cursor over several calls. readAll serves the list comparisons: it reads with one of the two
// token readers until an empty token comes back. The array tests put sentinel values behind the
// expected elements to show where storing stops. The UTF tests check the converters' return counts
// as well as their output, including the call with a null output that only measures.
std::vector<std::string> readAll(const char* text, bool blocks, size_t size = 64) {
  CQxTextParser parser;
  EXPECT_TRUE(parser.PushMemory(text));
  std::vector<std::string> tokens;
  // The bound of 16 reads ends the loop even if the parser stops moving forward; a text with more
  // tokens would come back cut.
  for (int i = 0; i < 16; ++i) {
    // The filler is not zero, so a terminator found within size bytes must have been written by
    // the parser.
    std::string buffer(size, '\x7F');
    if (blocks)
      parser.ReadBlock(buffer.data(), size);
    else
      parser.ReadString(buffer.data(), size);
    EXPECT_NE(std::memchr(buffer.data(), 0, size), nullptr);
    // An empty token counts as the end, so a text with an empty quoted string in the middle would
    // stop here too.
    if (buffer[0] == 0) break;
    tokens.emplace_back(buffer.c_str());
  }
  return tokens;
}

using Tokens = std::vector<std::string>;

struct TokenCase {
  const char* text;
  Tokens expected;
};

class ReadStringCases : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ReadStringCases, SplitsQuotesAndEscapes) {
  EXPECT_EQ(readAll(GetParam().text, false), GetParam().expected);
}

// Only an escaped quote and an escaped backslash collapse to one character; a backslash before n
// stays as two characters. A lone backslash at the end of the text is dropped, and an unclosed
// quote runs to the end.
INSTANTIATE_TEST_SUITE_P(
    TextParser, ReadStringCases,
    ::testing::Values(TokenCase{"  alpha beta", {"alpha", "beta"}},
                      TokenCase{"\"a b\" c", {"a b", "c"}},
                      TokenCase{"a\\\"b", {"a\"b"}},
                      TokenCase{"a\\\\b", {"a\\b"}},
                      TokenCase{"a\\nb", {"a\\nb"}},
                      TokenCase{"\"x \\\" y\" z", {"x \" y", "z"}},
                      TokenCase{"\t\r\none\n\ttwo\r\n", {"one", "two"}},
                      TokenCase{"\"unclosed quote", {"unclosed quote"}},
                      TokenCase{"trailing\\", {"trailing"}},
                      TokenCase{"", {}}));

TEST(TextParser, ReadStringCutsLongTokensAndAlwaysTerminates) {
  CQxTextParser parser;
  parser.PushMemory("abcdefgh next");
  char buffer[4] = {'x', 'x', 'x', 'x'};
  parser.ReadString(buffer, sizeof buffer);
  // Three characters and the terminator fill the 4 bytes. The rest, "defgh", is consumed and lost,
  // which is why the next real read gives "nex" and not "def".
  EXPECT_STREQ(buffer, "abc");
  parser.ReadString(buffer, 0);  // a size of 0 reads nothing
  parser.ReadString(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "nex");
}

// A bracketed token ends at the bracket that balances its first one. A closing bracket with
// nothing open is a token by itself, and a block that never closes runs to the end of the text.
TEST(TextParser, ReadBlockKeepsNestedBracketsWhole) {
  EXPECT_EQ(readAll("{ a { b } } d", true), (Tokens{"{ a { b } }", "d"}));
  EXPECT_EQ(readAll("[1 [2 3]] } word", true), (Tokens{"[1 [2 3]]", "}", "word"}));
  EXPECT_EQ(readAll("{ never closed", true), (Tokens{"{ never closed"}));
}

TEST(TextParser, PeekLeavesTheTokenToBeRead) {
  CQxTextParser parser;
  parser.PushMemory("first second");
  char buffer[16];
  parser.PeekString(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "first");
  parser.ReadString(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "first");
  parser.ReadString(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "second");
}

TEST(TextParser, ReadCharCountsLinesAndStopsOnTheEnd) {
  CQxTextParser parser;
  parser.PushMemory("ab\nc");
  EXPECT_EQ(parser.ReadChar(), 'a');
  EXPECT_EQ(parser.ReadChar(), 'b');
  EXPECT_EQ(parser.Top()->column, 2);
  // Reading the newline itself raises the line and sets the column back to 0; the column had
  // counted the two characters before it.
  EXPECT_EQ(parser.ReadChar(), '\n');
  EXPECT_EQ(parser.Top()->line, 2);
  EXPECT_EQ(parser.Top()->column, 0);
  EXPECT_EQ(parser.ReadChar(), 'c');
  EXPECT_EQ(parser.ReadChar(), 0);
  // Reading at the end does not move the cursor past the terminator, so repeated calls keep giving
  // 0.
  EXPECT_EQ(parser.ReadChar(), 0);
  EXPECT_EQ(*parser.Top()->cursor, 0);
  parser.Pop();
  EXPECT_EQ(parser.ReadChar(), 0);  // no source
}

TEST(TextParser, ReadIntAndFloatLeaveTheOutputWhenTheTokenDoesNotScan) {
  CQxTextParser parser;
  parser.PushMemory("42 -1.5 word word");
  int i = 7;
  float f = 7.0f;
  EXPECT_TRUE(parser.ReadInt(&i));
  EXPECT_EQ(i, 42);
  EXPECT_TRUE(parser.ReadFloat(&f));
  EXPECT_FLOAT_EQ(f, -1.5f);
  // "word" is no number, so both readers fail; the 42 and -1.5 checked below are left from the
  // earlier reads.
  EXPECT_FALSE(parser.ReadInt(&i));
  EXPECT_FALSE(parser.ReadFloat(&f));
  EXPECT_EQ(i, 42);
  EXPECT_FLOAT_EQ(f, -1.5f);
}

TEST(TextParser, IntArrayStoresEachWidthAndSkipsWhatDoesNotScan) {
  CQxTextParser parser;
  parser.PushMemory("{1, 2 x 300} {\"-2,4000000000} {65537 7}");
  uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // The second argument picks the element type: 0 goes with bytes here, 2 with 16-bit and 4 or 5
  // with 32-bit elements. "x" takes no slot, so 1, 2 and 300 fill three; 300 is cut to 300 & 0xFF
  // = 44, and the last byte keeps its 0xEE.
  EXPECT_EQ(parser.ReadIntArray(bytes, 0, 4), 3);
  EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{1, 2, 300 & 0xFF, 0xEE}));
  uint32_t words[2] = {};
  // The stray quote after the bracket does not swallow the list. -2 is stored as its 32-bit
  // pattern 0xFFFFFFFE, and 4000000000 fits although it is above the signed range.
  EXPECT_EQ(parser.ReadIntArray(words, 5, 2), 2);
  EXPECT_EQ(words[0], 0xFFFFFFFEu);
  EXPECT_EQ(words[1], 4000000000u);
  uint16_t halves[2] = {};
  // 65537 is 0x10001, so its low 16 bits store 1.
  EXPECT_EQ(parser.ReadIntArray(halves, 2, 2), 2);
  EXPECT_EQ(halves[0], 1);
  EXPECT_EQ(halves[1], 7);
}

// Data files drive these lists: a list longer than its destination stops at the capacity.
TEST(TextParser, ArraysLongerThanTheirDestinationStopAtTheCapacity) {
  CQxTextParser parser;
  parser.PushMemory("{1 2 3 4 5 6} {0.5, 1.5, 2.5, nope} after");
  int32_t guarded[5] = {0, 0, 0, -99, -99};
  // Only 1, 2 and 3 are stored, but the rest of the list is consumed as well: the float read below
  // starts at 0.5, not at 4.
  EXPECT_EQ(parser.ReadIntArray(guarded, 4, 3), 3);
  EXPECT_EQ(std::vector<int32_t>(guarded, guarded + 5), (std::vector<int32_t>{1, 2, 3, -99, -99}));
  float floats[4] = {9, 9, 9, 9};
  EXPECT_EQ(parser.ReadFloatArray(floats, 3), 3);
  EXPECT_FLOAT_EQ(floats[0], 0.5f);
  EXPECT_FLOAT_EQ(floats[2], 2.5f);
  EXPECT_FLOAT_EQ(floats[3], 9.0f);
  char buffer[16];
  // The unstored "nope" and its closing bracket are gone too, so the next token is the word behind
  // the list.
  parser.ReadString(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "after");
  EXPECT_EQ(parser.ReadIntArray(guarded, 4, 0), 0);
}

TEST(TextParser, FloatTokensThatDoNotConvertGiveZero) {
  CQxTextParser parser;
  parser.PushMemory("{1.25 nope 3}");
  float floats[4] = {9, 9, 9, 9};
  // Unlike the integer lists, a float list keeps a slot for a token that does not convert: "nope"
  // overwrites the 9 with 0 and counts towards the 3.
  EXPECT_EQ(parser.ReadFloatArray(floats, 4), 3);
  EXPECT_FLOAT_EQ(floats[1], 0.0f);
  EXPECT_FLOAT_EQ(floats[2], 3.0f);
}

// The null pointer ends the list. The index is written only on a match, so after "delta" it still
// holds the 0 found for "ALPHA".
TEST(StringFindInList, MatchesCaseInsensitivelyAndKeepsTheIndexOnAMiss) {
  const char* const list[] = {"Alpha", "beta", "GAMMA", nullptr};
  int index = -5;
  EXPECT_TRUE(QxStringFindInList("gamma", list, &index));
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(QxStringFindInList("ALPHA", list, &index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(QxStringFindInList("delta", list, &index));
  EXPECT_EQ(index, 0);
}

// ---- UTF ---------------------------------------------------------------------------------------

std::vector<int> bytesOf(const char* text, int length) {
  std::vector<int> out;
  for (int i = 0; i < length; ++i) out.push_back(static_cast<unsigned char>(text[i]));
  return out;
}

// A length of -1 means up to the zero unit, which is not counted: 0xE9 alone gives 2. In the other
// direction the terminator is counted.
TEST(Utf16ToUtf8, EncodesEachUnitAndRefusesASmallBuffer) {
  const uint16_t e[] = {0xE9, 0};
  const uint16_t euro[] = {0x20AC, 0};
  const uint16_t mixed[] = {'A', 0xE9, 0x20AC, 0xD83D, 0};
  char out[16];
  EXPECT_EQ(QxUtf16ToUtf8(e, -1, out, sizeof out), 2);
  EXPECT_EQ(bytesOf(out, 2), (std::vector<int>{0xC3, 0xA9}));
  EXPECT_EQ(QxUtf16ToUtf8(euro, -1, out, sizeof out), 3);
  EXPECT_EQ(bytesOf(out, 3), (std::vector<int>{0xE2, 0x82, 0xAC}));
  EXPECT_EQ(QxUtf16ToUtf8(e, -1, out, 1), -1);
  // With a null output only the size is computed: 1 byte for 'A', 2 for 0xE9, 3 for 0x20AC and 3
  // for the lone surrogate 0xD83D, which is encoded like any other unit.
  EXPECT_EQ(QxUtf16ToUtf8(mixed, -1, nullptr, 0), 1 + 2 + 3 + 3);
  EXPECT_EQ(QxUtf16ToUtf8(mixed, 2, out, 3), 3);
  EXPECT_EQ(bytesOf(out + 3 - 3, 3), (std::vector<int>{'A', 0xC3, 0xA9}));
}

struct Utf8Case {
  std::vector<unsigned char> bytes;
  std::vector<uint16_t> units;
};

class Utf8ToUtf16Cases : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16Cases, DecodesOrReplaces) {
  const auto& bytes = GetParam().bytes;
  uint16_t out[16];
  const int n = QxUtf8ToUtf16(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<int>(bytes.size()), out, 16);
  // A negative result is clamped to 0, because a range that ends before it starts would be
  // undefined behaviour.
  EXPECT_EQ(std::vector<uint16_t>(out, out + (n < 0 ? 0 : n)), GetParam().units);
  // Measuring without an output must give the same count as converting, since callers size their
  // buffers from it.
  EXPECT_EQ(QxUtf8ToUtf16(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<int>(bytes.size()), nullptr, 0),
            n);
}

// A broken or overlong sequence gives one 0xFFFD, and decoding resumes at the byte that broke it:
// 0xE2 0x82 'a' gives 0xFFFD, 'a'. A whole four-byte sequence also becomes a single 0xFFFD, not a
// surrogate pair, while 0xFE 0xFF gives one for each byte.
INSTANTIATE_TEST_SUITE_P(
    Utf8ToUtf16, Utf8ToUtf16Cases,
    ::testing::Values(Utf8Case{{0xC3, 0xA9}, {0xE9}},
                      Utf8Case{{0xE2, 0x82, 0xAC}, {0x20AC}},
                      Utf8Case{{0xC0, 0x80}, {0xFFFD}},
                      Utf8Case{{0xE0, 0x80, 0x80}, {0xFFFD}},
                      Utf8Case{{0xF0, 0x9F, 0x98, 0x80}, {0xFFFD}},
                      Utf8Case{{0xF0, 0x9F, 0x98, 0x80, 'x'}, {0xFFFD, 'x'}},
                      Utf8Case{{0x80, 'a'}, {0xFFFD, 'a'}},
                      Utf8Case{{0xC3, 'a'}, {0xFFFD, 'a'}},
                      Utf8Case{{0xE2, 0x82, 'a'}, {0xFFFD, 'a'}},
                      Utf8Case{{0xE2, 'a', 'b'}, {0xFFFD, 'a', 'b'}},
                      Utf8Case{{0xFE, 0xFF}, {0xFFFD, 0xFFFD}},
                      Utf8Case{{'a', 0xE2, 0x82}, {'a', 0xFFFD}},
                      Utf8Case{{'a', 0xC3}, {'a', 0xFFFD}}));

TEST(Utf8ToUtf16, CountsTheTerminatorAndRefusesASmallOutput) {
  uint16_t out[4] = {1, 1, 1, 1};
  // Length -1 converts the terminator as well: 'a', 'b' and 0 make 3 units. "abc" therefore needs
  // 4 and is refused with -1 when given 3.
  EXPECT_EQ(QxUtf8ToUtf16("ab", -1, out, 4), 3);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(QxUtf8ToUtf16("abc", -1, out, 3), -1);
  EXPECT_EQ(QxUtf8ToUtf16("", 0, out, 0), 0);
}

}  // namespace
