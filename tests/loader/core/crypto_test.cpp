// The crypto device: SHA-1 against the standard's vectors, its four handles and their misuse,
// the kernel's random numbers, and the RSA signature check with keys made for this test (1024
// and 2048 bits, public exponent 65537, signatures over kMessage made with an outside tool).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bignum.h"
#include "entries.h"
#include "errors.h"
#include "subsystems.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::HasSubstr;

// Takes two digits per byte and stops at the end of the text. A single digit left over is dropped:
// "0af" gives the one byte 0x0a.
Bytes fromHex(const char* text) {
  Bytes out;
  for (size_t i = 0; text[i] && text[i + 1]; i += 2) {
    // Setting bit 0x20 turns a capital letter into a small one, so 'F' and 'f' both give 15.
    // Characters that are no hexadecimal digits are not detected.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    out.push_back(static_cast<uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
  }
  return out;
}

std::string toHex(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    // The high half comes first, and the letters are small, as in the expected digests: 0xa9
    // becomes "a9".
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  return s;
}

// Gives each test a started crypto device and a thread record in which errors are recorded.
// TearDown undoes this in reverse, stopping the device before the error recording ends.
class Crypto : public ::testing::Test {
 protected:
  void SetUp() override {
    threadRecordAttach();
    errorRecordingPush();
    cryptoStart();
    // Reads the error once before the test begins, so that later checks are about the test's own
    // calls and not about something left by the start.
    zyrCryptoGetError();
  }
  void TearDown() override {
    cryptoStop();
    errorRecordingPop();
  }
  // Takes the code first and then the text, so the text must still be readable after the code has
  // been fetched.
  static void expectError(uint32_t code, const char* detail) {
    EXPECT_EQ(zyrCryptoGetError(), code);
    EXPECT_THAT(zyrCryptoGetErrorString(), HasSubstr(detail));
  }
};

// ---- SHA-1 -----------------------------------------------------------------------------------

struct Sha1Case {
  const char* name;
  std::string message;
  const char* digest;
};

class CryptoSha1 : public Crypto, public ::testing::WithParamInterface<Sha1Case> {};

TEST_P(CryptoSha1, OneShotAndHandleFedInPiecesGiveTheStandardDigest) {
  const std::string& m = GetParam().message;
  uint8_t digest[20];
  ASSERT_EQ(zyrCryptoSha1(m.data(), static_cast<uint32_t>(m.size()), digest), 0);
  EXPECT_EQ(toHex(digest, 20), GetParam().digest);

  // The sizes are chosen around SHA-1's block of 64 bytes: 1 and 63 make pieces straddle block
  // borders, 64 fits exactly, and 1000 is 15 blocks and 40 bytes in one call.
  for (size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{1000}}) {
    zyrSHA1 h = zyrCryptoSha1Init();
    ASSERT_NE(h, nullptr);
    // The last piece is cut to what is left. An empty message skips the loop, so a handle that was
    // never fed must still give the digest of nothing.
    for (size_t i = 0; i < m.size(); i += piece)
      ASSERT_EQ(zyrCryptoSha1Update(h, m.data() + i, static_cast<uint32_t>(std::min(piece, m.size() - i))), 0);
    // Wipes the digest of the round before, which would otherwise pass for the result of a Final
    // that writes nothing.
    std::memset(digest, 0, sizeof digest);
    ASSERT_EQ(zyrCryptoSha1Final(h, digest), 0);
    EXPECT_EQ(toHex(digest, 20), GetParam().digest) << "pieces of " << piece;
  }
}

// The lengths cover the padding, which takes at least 9 bytes: the 56 bytes of TwoBlocks need 65
// and so spill into a second block, and a million bytes are exactly 15625 blocks, so the padding
// fills one of its own.
INSTANTIATE_TEST_SUITE_P(
    , CryptoSha1,
    ::testing::Values(
        Sha1Case{"Abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        Sha1Case{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                 "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        Sha1Case{"MillionA", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        Sha1Case{"Empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Crypto, FifthSha1HandleIsRefusedAndTheOneShotThenFails) {
  zyrSHA1 handles[4];
  for (zyrSHA1& h : handles) ASSERT_NE(h = zyrCryptoSha1Init(), nullptr);
  EXPECT_EQ(zyrCryptoSha1Init(), nullptr);
  expectError(ZYR_ERR_TOO_MANY, "Too many zyrSHA1 handles");
  // The one-shot call needs a context too. With all four taken it fails with a device error of its
  // own, and it works again once a single handle has been finished.
  uint8_t digest[20];
  EXPECT_EQ(zyrCryptoSha1("abc", 3, digest), 1);
  expectError(ZYR_ERR_DEVICE, "zyrCryptoSha1Init failure");
  EXPECT_EQ(zyrCryptoSha1Final(handles[1], digest), 0);
  EXPECT_EQ(zyrCryptoSha1("abc", 3, digest), 0);
}

TEST_F(Crypto, UpdateWithoutDataSucceedsWhateverTheHandle) {
  // The handle is a number that belongs to no context. The calls with length 0 or null data
  // succeed without complaint about it, and only the call that has a byte to add refuses it.
  auto* bogus = reinterpret_cast<zyrSHA1>(static_cast<uintptr_t>(0x1234));
  EXPECT_EQ(zyrCryptoSha1Update(bogus, "x", 0), 0);
  EXPECT_EQ(zyrCryptoSha1Update(bogus, nullptr, 5), 0);
  EXPECT_EQ(zyrCryptoGetError(), 0u);
  EXPECT_EQ(zyrCryptoSha1Update(bogus, "x", 1), 1);
  expectError(ZYR_ERR_PARAM, "Invalid zyrSHA1 handle");
}

TEST_F(Crypto, FinalWithoutDigestReleasesTheHandle) {
  zyrSHA1 h = zyrCryptoSha1Init();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(zyrCryptoSha1Update(h, "abc", 3), 0);
  EXPECT_EQ(zyrCryptoSha1Final(h, nullptr), 0);
  // Final gave the handle back even though there was nowhere to put the digest, so it is now
  // refused like any unknown handle, here and in the second Final.
  EXPECT_EQ(zyrCryptoSha1Update(h, "abc", 3), 1);
  char text[64];
  std::snprintf(text, sizeof text, "Invalid zyrSHA1 handle %p", static_cast<void*>(h));
  expectError(ZYR_ERR_PARAM, text);
  EXPECT_EQ(zyrCryptoSha1Final(h, nullptr), 1);
  // All four contexts are free again, and a reused one starts from the initial values.
  zyrSHA1 handles[4];
  for (zyrSHA1& g : handles) ASSERT_NE(g = zyrCryptoSha1Init(), nullptr);
  uint8_t digest[20];
  // The first handle had already taken in "abc" before it was released. Any state it left behind
  // would give one of these four a different digest.
  for (zyrSHA1 g : handles) {
    ASSERT_EQ(zyrCryptoSha1Update(g, "abc", 3), 0);
    ASSERT_EQ(zyrCryptoSha1Final(g, digest), 0);
    EXPECT_EQ(toHex(digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  }
}

TEST_F(Crypto, OneShotWithoutDigestIsRefused) {
  EXPECT_EQ(zyrCryptoSha1("abc", 3, nullptr), 1);
  expectError(ZYR_ERR_PARAM, "zyrCryptoSha1 hash0");
}

TEST_F(Crypto, StopReleasesOpenHandles) {
  // The handles are dropped on purpose: only the stop can free the four contexts, and the second
  // loop needs all of them.
  for (int i = 0; i < 4; ++i) ASSERT_NE(zyrCryptoSha1Init(), nullptr);
  cryptoStop();
  cryptoStart();
  for (int i = 0; i < 4; ++i) EXPECT_NE(zyrCryptoSha1Init(), nullptr);
}

TEST_F(Crypto, RandomValuesVaryAndCoverEveryBit) {
  uint32_t seenOnes = 0, seenZeros = 0;
  uint32_t first = zyrCryptoRand();
  bool varied = false;
  for (int i = 0; i < 64; ++i) {
    const uint32_t v = zyrCryptoRand();
    // One mask collects the bits seen as 1, the other those seen as 0, and both must end up full.
    // With 64 random values, the chance that any of the 32 bits misses one of its two states is
    // about 2 to the power of -58.
    seenOnes |= v;
    seenZeros |= ~v;
    varied |= v != first;
  }
  EXPECT_TRUE(varied);
  EXPECT_EQ(seenOnes, 0xFFFFFFFFu);
  EXPECT_EQ(seenZeros, 0xFFFFFFFFu);
  EXPECT_EQ(zyrCryptoGetError(), 0u);
}

// ---- RSA -------------------------------------------------------------------------------------

struct RsaKey {
  const char* modulus;
  const char* signature;      // 00 01 FF..FF 00 DigestInfo digest
  const char* bareSignature;  // 00 01 FF..FF 00 digest
};

// sizeof counts the terminating zero as well, so the signed text is sizeof kMessage - 1, or 18
// bytes.
const char kMessage[] = "Varnok signed data";

// The strings follow the order of RsaKey's members. Modulus and signatures are 128 bytes each,
// which is 256 digits.
const RsaKey kKey1024 = {
    // modulus
    "d18e6c191ef028cdf382f38a0361dd76c6c51dfb3619b14233e51343b3e0676e"
    "cb6170e9539c5c35d1dd504affddccb38aba32216f23bbd7a42103d134d70a84"
    "7bb3006a86c60460562d63710c68fb5732168f5677ca0b8962667b88a4218492"
    "773bf7fb177aabffd494f26a6c31ef85b4e0b95ce6be09060d2936c257c148bf",
    // PKCS #1 v1.5 SHA-1 signature of kMessage
    "50e22ac44ddbaa645d145a22b5af5a56a7a79d6bd95bec1afcce7c9136a135c1"
    "226d8f453571b7a31c2376f180a391b84034a4e951c67a4be0675032cb96ebbf"
    "78efad0fae6b8a5934bf32dfaea1b62a599ff1f86ea4b3e19bbdb98fa5b8ff61"
    "69bece73e948be1ca8bfbc33cb9292db171c3e8bda0b268beb62793f2c81b06c",
    // type-1 padding around the bare digest
    "566cd6c0b5e6be0602c6b1e31fbb6ae96e062d7ae5c73c35da96b4f4cf044509"
    "89e82173e94e4611940877641d67a8070dc89ff731414b0c37b1461cb8271b19"
    "783cc579ffa3b315f66610fc9ff8cd999e8b60710c9e4cf61b4811e3677b2783"
    "d010a7d48886796987102f2dc438711160a534ccbe7ddec5f931e8da04397f9a",
};
// Here each number has 256 bytes, twice the length of the other key's, so the same tests run on a
// second size.
const RsaKey kKey2048 = {
    // modulus
    "b4f5fefbb215b04303fd3f2d5da3d25bf7a480074857e63b2ca5ec78046223fa"
    "90bc5f94d75b7bc26a0ce88c88183650680043468fd6aefdfb80a7ee5885ea1d"
    "f8fbec8948e034f9416dc494d944645d8459ab1e263fe4c702b5cd1affa8d4ef"
    "a539c3f9adeb5f2487072c81808988c598aad8a76d312f644784870a157f550b"
    "dbc88076af8f1ec755e1229b4f344417b60df03273310602ea341c571747f5ac"
    "6d7f8613e4c11425c492251762adc29be11403bdb2c46e9914e701b91bd20a45"
    "daef1c0078328f6db35ba2af5b41761fbf6c7845075dd27f836bccdc0dce3d76"
    "ac283c1154d2a7ab0633c6fbf58a1266efe69942494eb65aca47499839f8784f",
    // PKCS #1 v1.5 SHA-1 signature of kMessage
    "4606ae6cf84bfed93232fa047dd737cd86e6ff1c1991b2e821e839ceeca80a04"
    "22ae653ff8690610b80ca442a9a434f039e61c690f743dd8cc8b79db747a5030"
    "5f7177d2034c5a4d58d57fb25894417bd1f4be8d57b8615d7a71ef1153c8da19"
    "5ac276a97f3e1c06a837147dbfd85a20fe6a21284e73710f0b9e118683c6f915"
    "1f5e0b51c780c0738d679478b97869aa565c9f25dfeafd6be96bfc0b4837c50c"
    "f84793299d6adaa304cb1bf6a0b01dd0204718540dda69274d1cd2ed108903be"
    "149ba53041b7c17286dceca1bc52c3123c02f63ab65dc4ee1214f09e677a76fc"
    "224c4b5f74e333d5fbac2f4855bf767230337f7c0fa425c495ac40eda6a91e4b",
    // type-1 padding around the bare digest
    "9ca69ef62dc11520d1e139eb50cb4b23d291c2e7bd9d2ca0071344c918e6c0f1"
    "8f03dfd9a5987c8408bcc18a06d1fd7e6c189098a1b6f5083e4024b54fccee84"
    "ddb0ac8cabd0676e3dc35c9fad495c4b57e75414c51d34917b8255b5819186dc"
    "43d82e6e8338530771062c4c8738bfc85de920ba79ec9dbad5f9dcf5ed87ee42"
    "0d2cf616f7d8df58096549bd59d03dbda5990196b8f5a35db33128f8e6e4650b"
    "1e864fd1ab8e3c7c1241debf14b1554d7dcb48125d2544d0ee5671b6ebdcc18e"
    "ce193cd1ae8b547efa8be7a1dd781411bffa7e5aa6f9d9ced8c3399540bd8628"
    "0c72431471180c76b7e593a5068f01d8f7d0cd006418e7616e6dce4ad25439f4",
};

class CryptoRsa : public Crypto, public ::testing::WithParamInterface<const RsaKey*> {
 protected:
  void SetUp() override {
    // The base class must go first: the digest below is computed by the crypto device that it
    // starts.
    Crypto::SetUp();
    modulus_ = fromHex(GetParam()->modulus);
    signature_ = fromHex(GetParam()->signature);
    bare_ = fromHex(GetParam()->bareSignature);
    digest_.resize(20);
    ASSERT_EQ(zyrCryptoSha1(kMessage, sizeof kMessage - 1, digest_.data()), 0);
  }
  int32_t verify(const Bytes& signature, const Bytes& digest) {
    return verifyWith(signature, digest, modulus_, exponent_);
  }
  // Passes signature, digest, modulus and exponent in this order, each with its length. Tests that
  // replace the key call it directly; verify() keeps the fixture's key.
  static int32_t verifyWith(const Bytes& s, const Bytes& h, const Bytes& n, const Bytes& e) {
    return zyrCryptoVerifyRsa(s.data(), static_cast<uint32_t>(s.size()), h.data(),
                              static_cast<uint32_t>(h.size()), n.data(),
                              static_cast<uint32_t>(n.size()), e.data(),
                              static_cast<uint32_t>(e.size()));
  }
  Bytes modulus_, signature_, bare_, digest_;
  // 65537 is 0x010001, written with the highest byte first like the moduli.
  Bytes exponent_ = {0x01, 0x00, 0x01};
};

TEST_P(CryptoRsa, ValidSignatureVerifiesAndLeavesTheStoreEmpty) {
  // Compared with a fixed value, so a wrong digest shows up here and is not mistaken for a failing
  // signature check.
  EXPECT_EQ(toHex(digest_.data(), 20), "0dd8069f98a65494e8b12bf41c109445d347f59b");
  EXPECT_EQ(verify(signature_, digest_), 0);
  EXPECT_EQ(zyrCryptoGetError(), 0u) << zyrCryptoGetErrorString();
  // The verification works on numbers from a shared store and has to return each of them. A count
  // above 0 would mean that it leaked one.
  EXPECT_EQ(bint_active_count(), 0);
}

TEST_P(CryptoRsa, PaddingAroundTheBareDigestAlsoVerifies) {
  EXPECT_EQ(verify(bare_, digest_), 0);
}

TEST_P(CryptoRsa, AnyChangedDigestOrSignatureByteFailsWithoutError) {
  // The first, an inner and the last byte, so a comparison that leaves out either end of the
  // digest is noticed.
  for (size_t i : {size_t{0}, size_t{7}, size_t{19}}) {
    Bytes digest = digest_;
    digest[i] ^= 0x01;
    EXPECT_EQ(verify(signature_, digest), 1) << "digest byte " << i;
    EXPECT_EQ(verify(bare_, digest), 1) << "digest byte " << i;
  }
  Bytes signature = signature_;
  signature[signature.size() / 2] ^= 0x80;
  EXPECT_EQ(verify(signature, digest_), 1);
  // A signature that does not match is an ordinary answer: the result is 1 but no error is
  // recorded, unlike for the bad arguments in the next test.
  EXPECT_EQ(zyrCryptoGetError(), 0u) << zyrCryptoGetErrorString();
  EXPECT_EQ(bint_active_count(), 0);
}

TEST_P(CryptoRsa, AnyZeroLengthOrNullArgumentIsAParameterError) {
  const Bytes* args[4] = {&signature_, &digest_, &modulus_, &exponent_};
  for (int which = 0; which < 4; ++which) {
    for (bool nullPointer : {false, true}) {
      const uint8_t* p[4];
      uint32_t n[4];
      // All four arguments are set up anew for each of the eight calls, so exactly one is wrong at
      // a time. A null pointer keeps its true length and a zero length keeps its valid pointer,
      // which tests the two conditions apart.
      for (int k = 0; k < 4; ++k) {
        p[k] = args[k]->data();
        n[k] = static_cast<uint32_t>(args[k]->size());
      }
      if (nullPointer) p[which] = nullptr;
      else n[which] = 0;
      EXPECT_EQ(zyrCryptoVerifyRsa(p[0], n[0], p[1], n[1], p[2], n[2], p[3], n[3]), 1);
      EXPECT_EQ(zyrCryptoGetError(), uint32_t{ZYR_ERR_PARAM}) << "argument " << which;
    }
  }
}

// Only a whole 20-byte SHA-1 digest is checked: a short digest would leave most of the block
// to the signer's choosing.
TEST_P(CryptoRsa, DigestOfOtherThanTwentyBytesIsRefused) {
  const Bytes shortDigest(digest_.begin(), digest_.begin() + 19);
  EXPECT_EQ(verify(signature_, shortDigest), 1);
  expectError(ZYR_ERR_PARAM, "digest must be a 20-byte SHA-1 digest");
}

// A signature at or above the modulus is no signature of this key, even when it is congruent to
// a valid one.
TEST_P(CryptoRsa, SignatureNotBelowTheModulusFails) {
  EXPECT_EQ(verify(modulus_, digest_), 1);
  // signature + modulus, one byte longer
  Bytes sum(signature_.size() + 1);
  int carry = 0;
  // Runs from the last byte, the lowest in value, up to index 0. Testing before decrementing keeps
  // the unsigned index from wrapping past 0.
  for (size_t i = signature_.size(); i-- > 0;) {
    const int s = signature_[i] + modulus_[i] + carry;
    // The cast keeps the low 8 bits and the shift below takes the rest: 0xf0 + 0xbf is 0x1af, so
    // 0xaf is stored and 1 is carried.
    sum[i + 1] = static_cast<uint8_t>(s);
    carry = s >> 8;
  }
  sum[0] = static_cast<uint8_t>(carry);
  // Modulo the modulus this sum equals the valid signature, so raising it to the exponent gives
  // the same block. Only a check of its size can turn it down.
  EXPECT_EQ(verify(sum, digest_), 1);
  EXPECT_EQ(bint_active_count(), 0);
}

TEST_P(CryptoRsa, WrongExponentOrModulusFails) {
  EXPECT_EQ(verifyWith(signature_, digest_, modulus_, Bytes{0x03}), 1);
  Bytes otherModulus = modulus_;
  // Flips the second-lowest bit, so the modulus changes but stays odd as an RSA modulus is.
  otherModulus.back() ^= 0x02;
  EXPECT_EQ(verifyWith(signature_, digest_, otherModulus, exponent_), 1);
}

INSTANTIATE_TEST_SUITE_P(, CryptoRsa, ::testing::Values(&kKey1024, &kKey2048),
                         [](const auto& info) {
                           // The parameters are pointers, so the test's name is chosen by
                           // comparing addresses.
                           return info.param == &kKey1024 ? std::string("Key1024")
                                                          : std::string("Key2048");
                         });

}  // namespace
