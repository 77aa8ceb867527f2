#include "frame/hashes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "qxcrt/bind.h"
#include "support/test_table.h"
#include "support/test_world.h"

namespace loaderside {
void* sha1Entry();
}

namespace {

class Hashes : public testsupport::GameTest {};

TEST_F(Hashes, OneAtATimeMatchesThePublishedValuesThroughBothEntries) {
  struct Case {
    const char* text;
    uint32_t id;
  };
  // The published test values of the one-at-a-time hash, and the empty text.
  const Case cases[] = {{"", 0u},
                        {"a", 0xca2e9442u},
                        {"abc", 0xed131f5bu},
                        {"The quick brown fox jumps over the lazy dog", 0x519e91f5u}};
  for (const Case& c : cases) {
    uint32_t whole = 12345;  // the text entry starts from 0 whatever the state held
    OneAtATimeHash(&whole, c.text);
    uint32_t pieces = 0;
    const unsigned int half = static_cast<unsigned int>(std::strlen(c.text) / 2);
    OneAtATimeHashUpdate(&pieces, c.text, half);
    OneAtATimeHashUpdate(&pieces, c.text + half, static_cast<unsigned int>(std::strlen(c.text)) - half);
    EXPECT_EQ(whole, pieces) << c.text;
    EXPECT_EQ(OneAtATimeHashFinal(&whole), c.id) << c.text;
    EXPECT_EQ(HashStringId(c.text), c.id) << c.text;
    if (!*c.text) {
      EXPECT_EQ(whole, 0u);
    }
  }
  // Bytes above 127 count as unsigned.
  EXPECT_NE(HashStringId("\xE9"), HashStringId("\x69"));
}

TEST_F(Hashes, Buffer64IsTheFirstEightSha1BytesLittleEndian) {
  testsupport::TestTable table(false);
  table.set("zyrCryptoSha1", loaderside::sha1Entry());
  QxAppBindLoaderTable(table.table());
  EXPECT_EQ(HashBuffer64("abc", 3), 0x6a810647363e99a9ull);
  // SHA-1 of nothing: da39a3ee5e6b4b0d...
  EXPECT_EQ(HashBuffer64(nullptr, 0), 0x0d4b6b5eeea339daull);
  EXPECT_EQ(HashBuffer64("abc", -1), 0u);
}

TEST_F(Hashes, RandomRangeStaysBetweenItsEndsInEitherOrder) {
  EXPECT_EQ(RandomRange(5.0f, 5.0f), 5.0f);
  for (int i = 0; i < 200; ++i) {
    const float up = RandomRange(1.0f, 2.0f);
    const float down = RandomRange(2.0f, 1.0f);
    EXPECT_TRUE(up >= 1.0f && up <= 2.0f) << up;
    EXPECT_TRUE(down >= 1.0f && down <= 2.0f) << down;
  }
}

TEST_F(Hashes, VectorHelpers) {
  const float pi = 3.14159265f;
  EXPECT_NEAR(AngleBetween2D(1, 0, 99, 0, 1), pi / 2, 1e-6);
  EXPECT_NEAR(AngleBetween2D(0, 1, 0, 1, 0), -pi / 2, 1e-6);
  const float p[2] = {1, 2};
  const float q[2] = {4, 6};
  EXPECT_EQ(DistanceSquared2D(p, q), 25.0f);
  float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(ScaleMatrix33(m, 2.0f)[8], 18.0f);
  CQxVec3 v{};
  EXPECT_EQ(SetVec3(&v, 1, 2, 3)->z, 3.0f);
  char buffer[8] = "xxxxxxx";
  EXPECT_STREQ(AssignText(buffer, "ab"), "ab");
  EXPECT_STREQ(AssignText(buffer, nullptr), "");
}

TEST_F(Hashes, LookRotationRowsAreRightUpForwardWithAFallbackForParallelUp) {
  struct Case {
    CQxVec3 target, up;
    float expected[9];
  };
  const Case cases[] = {
      {{0, 0, 5}, {0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {{5, 0, 0}, {0, 0, 1}, {0, 1, 0, 0, 0, 1, 1, 0, 0}},
      {{0, 0, 5}, {0, 0, 2}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},  // up along forward
  };
  const CQxVec3 eye{0, 0, 0};
  for (const Case& c : cases) {
    float m[9];
    SetLookRotation(m, &eye, &c.target, &c.up);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], c.expected[i], 1e-6) << i;
  }
}

}  // namespace
