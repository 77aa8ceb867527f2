/*
 * Computes an MD5 digest from input that may arrive in pieces of any size. Md5Start must come
 * first, then Update for each piece, then Final once. Update keeps a partial block in the context
 * and passes full 64-byte blocks to Md5Transform, which mixes them into the state. Final sends its
 * padding through Update too, so the last block takes the same path. The bit count serves both as
 * the message length and as the fill level of the block.
 */
#include "save/md5.h"

#include <cstring>

namespace {

constexpr uint32_t kInitialState[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

// Per step: the shift amounts, four a round.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// floor(abs(sin(i + 1)) * 2^32), written out so that no floating point decides a digest.
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; kShifts holds 4
// to 23.
uint32_t rotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

uint32_t littleEndianWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Bytes already waiting in the block: the bit count's low bits say how many.
size_t pendingBytes(const Md5Context& c) { return (c.bitCount[0] >> 3) & (MD5_BLOCK_BYTES - 1); }

void addBits(Md5Context& c, size_t length) {
  // The sum is made in 64 bits so that a carry out of the low word reaches the high one.
  const uint64_t bits = (static_cast<uint64_t>(c.bitCount[1]) << 32 | c.bitCount[0]) + static_cast<uint64_t>(length) * 8;
  c.bitCount[0] = static_cast<uint32_t>(bits);
  c.bitCount[1] = static_cast<uint32_t>(bits >> 32);
}

}  // namespace

void Md5Start(Md5Context* context) {
  std::memcpy(context->state, kInitialState, sizeof kInitialState);
  context->bitCount[0] = context->bitCount[1] = 0;
}

void Md5Transform(Md5Context* context, const uint8_t* block) {
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) words[i] = littleEndianWord(block + 4 * i);
  uint32_t a = context->state[0], b = context->state[1], c = context->state[2], d = context->state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int g;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        g = i;
        break;
      case 1:
        f = (d & b) | (~d & c);
        // Each round takes the words in another order: here step 16 uses word 81 % 16 = 1 and step
        // 17 uses word 86 % 16 = 6.
        g = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
        break;
    }
    // Unsigned sums wrap modulo 2^32, as the algorithm requires. The value is worked out before
    // the four words move along, since it needs their old contents.
    const uint32_t next = b + rotateLeft(a + f + kSines[i] + words[g], kShifts[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  context->state[0] += a;
  context->state[1] += b;
  context->state[2] += c;
  context->state[3] += d;
}

void Md5Context::Update(const void* bytes, size_t length) {
  if (length == 0) return;
  const auto* in = static_cast<const uint8_t*>(bytes);
  // Must be read before addBits moves the count on. After 70 bytes, or 560 bits, it gives 70 & 63
  // = 6.
  size_t have = pendingBytes(*this);
  addBits(*this, length);
  if (have > 0) {
    // With 60 bytes waiting and 10 given, 4 complete the block and the other 6 start the next one.
    const size_t take = length < MD5_BLOCK_BYTES - have ? length : MD5_BLOCK_BYTES - have;
    std::memcpy(block + have, in, take);
    in += take;
    length -= take;
    have += take;
    if (have < MD5_BLOCK_BYTES) return;
    Md5Transform(this, block);
  }
  for (; length >= MD5_BLOCK_BYTES; in += MD5_BLOCK_BYTES, length -= MD5_BLOCK_BYTES) Md5Transform(this, in);
  if (length > 0) std::memcpy(block, in, length);
}

void Md5Context::Final() {
  // The length is copied out before padding, because the Update calls below add to bitCount.
  uint8_t lengthBytes[8];
  for (int i = 0; i < 4; ++i) {
    lengthBytes[i] = static_cast<uint8_t>(bitCount[0] >> (8 * i));
    lengthBytes[4 + i] = static_cast<uint8_t>(bitCount[1] >> (8 * i));
  }
  // One 0x80 byte, then zeros up to 56 bytes modulo 64, then the length.
  static constexpr uint8_t kPadding[MD5_BLOCK_BYTES] = {0x80};
  const size_t have = pendingBytes(*this);
  // The padding runs from 1 to 64 bytes: 55 waiting takes 1, 56 takes 64 and 60 takes 60. So the
  // 0x80 byte always goes in and kPadding is long enough.
  Update(kPadding, have < 56 ? 56 - have : 120 - have);
  // These 8 bytes fill the block from 56 to 64, so Update transforms it and leaves nothing
  // waiting.
  Update(lengthBytes, sizeof lengthBytes);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(state[i] >> (8 * k));
  std::memset(state, 0, sizeof state);
  std::memset(bitCount, 0, sizeof bitCount);
  std::memset(block, 0, sizeof block);
  Md5HexText(digest, hex);
}

void Md5HexText(const uint8_t* digest, char* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < MD5_DIGEST_BYTES; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 15];
  }
  out[2 * MD5_DIGEST_BYTES] = 0;
}
