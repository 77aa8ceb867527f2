// The MD5 digest: the published test suite, pieces of any size, and the context after Final.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "save/md5.h"

namespace {

struct Vector {
  const char* message;
  const char* hex;
};

// The test suite of RFC 1321.
const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// Formats the raw bytes apart from the context's own hex text, so the two outputs are checked
// separately. The two-digit format keeps leading zeros: 0x0c gives "0c".
std::string rawAsHex(const uint8_t* digest) {
  std::string out;
  char two[3];
  for (int i = 0; i < MD5_DIGEST_BYTES; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    out += two;
  }
  return out;
}

Md5Context digestOf(const std::string& message) {
  Md5Context md5;
  Md5Start(&md5);
  md5.Update(message.data(), message.size());
  md5.Final();
  return md5;
}

TEST(Md5, TheRfcSuiteGivesItsDigestsRawAndAsText) {
  for (const Vector& v : kVectors) {
    const Md5Context md5 = digestOf(v.message);
    EXPECT_STREQ(md5.hex, v.hex) << '"' << v.message << '"';
    EXPECT_EQ(rawAsHex(md5.digest), v.hex) << '"' << v.message << '"';
  }
}

TEST(Md5, AMessageSplitAnywhereWithEmptyUpdatesGivesTheSameDigest) {
  // Long enough to cross block boundaries from every split point.
  std::string message;
  // Steps through the alphabet by 7 (a, h, o, v, c), repeating only after 26 letters, so misplaced
  // bytes are likely to change the digest. The 200 bytes fill three 64-byte blocks and leave 8
  // over.
  for (int i = 0; i < 200; ++i) message += static_cast<char>('a' + i * 7 % 26);
  const std::string whole = digestOf(message).hex;
  for (size_t first = 0; first <= message.size(); ++first)
    for (size_t second = first; second <= message.size(); second += 13) {
      // Three pieces with empty updates between them. With first 60 and second 73, the middle
      // piece crosses the block end at 64; equal splits make the middle piece empty too.
      Md5Context md5;
      Md5Start(&md5);
      md5.Update(message.data(), 0);
      md5.Update(message.data(), first);
      md5.Update(message.data() + first, 0);
      md5.Update(message.data() + first, second - first);
      md5.Update(message.data() + second, message.size() - second);
      // A null pointer must be accepted when the length is 0.
      md5.Update(nullptr, 0);
      md5.Final();
      ASSERT_EQ(whole, md5.hex) << "split at " << first << " and " << second;
    }
}

TEST(Md5, FinalClearsTheWorkingStateSoASecondFinalDiffers) {
  Md5Context md5;
  Md5Start(&md5);
  md5.Update("abc", 3);
  md5.Final();
  // Copied out because the next Final overwrites md5.hex.
  const std::string first = md5.hex;
  const uint32_t zeros[4] = {};
  EXPECT_EQ(std::memcmp(md5.state, zeros, sizeof zeros), 0);
  EXPECT_EQ(md5.bitCount[0], 0u);
  EXPECT_EQ(md5.bitCount[1], 0u);
  for (uint8_t b : md5.block) ASSERT_EQ(b, 0);
  // Runs on the zeroed state instead of the start values, so its result is not the digest of any
  // message fed in; Md5Start must come before the context is used again.
  md5.Final();
  EXPECT_NE(first, md5.hex);
  Md5Start(&md5);
  md5.Update("abc", 3);
  md5.Final();
  EXPECT_EQ(first, md5.hex) << "a new start gives the digest again";
}

}  // namespace
