/*
 * Checks the hashing, random and small vector helpers against fixed expected values, so a change
 * in byte order, mixing or rounding shows up as a failed number. The hash tests compare whole
 * input with split input, and the SHA-1 based one first binds a loader table that supplies the
 * digest routine. The keyed randoms are tested as pure functions of key and seed, first at single
 * points and then over a large grid. The last tests cover angles, scaling, text assignment and the
 * rows of a look rotation.
 */
#include "frame/hashes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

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
    // Splitting the text shows that the state carries over between updates: "abc" goes in as "a"
    // and then "bc".
    uint32_t pieces = 0;
    const unsigned int half = static_cast<unsigned int>(std::strlen(c.text) / 2);
    OneAtATimeHashUpdate(&pieces, c.text, half);
    OneAtATimeHashUpdate(&pieces, c.text + half, static_cast<unsigned int>(std::strlen(c.text)) - half);
    // Compares the two running states, so it comes before the final step is handed whole.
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
  // The table has to be bound before the first hash below, with the SHA-1 entry already set in it.
  QxAppBindLoaderTable(table.table());
  // The digest of "abc" begins a9 99 3e 36 47 06 81 6a, read here with its first byte lowest.
  EXPECT_EQ(HashBuffer64("abc", 3), 0x6a810647363e99a9ull);
  // SHA-1 of nothing: da39a3ee5e6b4b0d...
  EXPECT_EQ(HashBuffer64(nullptr, 0), 0x0d4b6b5eeea339daull);
  // A negative length gives 0, unlike an empty buffer, which still has a digest.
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

TEST_F(Hashes, HashRandomsComeFromTheKeyAndTheSeedAlone) {
  const float cell[2] = {10.0f, 20.0f};
  // The 16 bits are pinned so that the seed's byte order and the final mixing cannot drift.
  EXPECT_EQ(HashRandomInt(cell, 71, 0, 255), 77);
  // A span of 65536 returns the 16 bits themselves; the 77 above is 19870 * 255 >> 16.
  EXPECT_EQ(HashRandomInt(cell, 71, 0, 65536), 19870);
  EXPECT_EQ(HashRandomInt(cell, 739432, 0, 65536), 45146);
  // 45146 / 65536 is about 0.68887, and -0.3 + 0.68887 * 0.6 gives 0.113324.
  EXPECT_NEAR(HashRandomRange(cell, 739432, -0.3f, 0.3f), 0.113324f, 1e-5);
  EXPECT_EQ(HashRandomInt(cell, 71, 5, 5), 5);
  EXPECT_EQ(HashRandomRange(cell, 71, 2.5f, 2.5f), 2.5f);
  // The widest span neither overflows nor leaves it.
  const int32_t wide = HashRandomInt(cell, 71, INT32_MIN, INT32_MAX);
  // The product needs 64 bits; the result is -845283329.
  EXPECT_EQ(wide, static_cast<int32_t>(INT32_MIN + ((int64_t{19870} * (int64_t{INT32_MAX} - INT32_MIN)) >> 16)));

  // Over a million cells: 255 itself never comes, every value below it does, and the float form
  // stays in [lo, hi).
  std::vector<bool> seen(255, false);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1024; ++x) {
      const float key[2] = {float(x), float(y)};
      const int32_t v = HashRandomInt(key, 485, 0, 255);
      ASSERT_TRUE(v >= 0 && v < 255) << v;
      seen[v] = true;
      const float f = HashRandomRange(key, 9871, 0.0f, 360.0f);
      ASSERT_TRUE(f >= 0.0f && f < 360.0f) << f;
      // Asking again after a call with another seed shows that no state is carried between calls.
      ASSERT_EQ(HashRandomInt(key, 485, 0, 255), v);
    }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
}

TEST_F(Hashes, VectorHelpers) {
  const float pi = 3.14159265f;
  // The 99 sits between the two vectors and must not affect the angle, which is positive from +x
  // to +y.
  EXPECT_NEAR(AngleBetween2D(1, 0, 99, 0, 1), pi / 2, 1e-6);
  EXPECT_NEAR(AngleBetween2D(0, 1, 0, 1, 0), -pi / 2, 1e-6);
  const float p[2] = {1, 2};
  const float q[2] = {4, 6};
  EXPECT_EQ(DistanceSquared2D(p, q), 25.0f);
  float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(ScaleMatrix33(m, 2.0f)[8], 18.0f);
  CQxVec3 v{};
  EXPECT_EQ(SetVec3(&v, 1, 2, 3)->z, 3.0f);
  // Filled with x so that a missing terminator would show.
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
