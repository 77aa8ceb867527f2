// The crypto device (device 22): random numbers from the kernel, SHA-1 in one call or through
// four handles, and the check of an RSA signature with PKCS #1 v1.5 padding over a SHA-1 digest.
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "bignum.h"
#include "compression.h"
#include "entries.h"
#include "errors.h"
#include "subsystems.h"

// Keeps the running state of a hash in one of a few contexts inside g_crypto; a handle is simply
// the address of such a context. zyrCryptoSha1Init claims one, updates pass through sha1Add into
// sha1Block, and zyrCryptoSha1Final pads, writes the digest and gives the context back, after
// which the handle is refused. The one-call hash borrows a context from the same pool. The
// signature check stands apart: it raises the signature to the public exponent and compares the
// result with a padded block built from the digest.
struct zyrSHA1Context {
  uint32_t h[5];        // chaining words
  uint32_t bitsLow;     // message length in bits, low word first
  uint32_t bitsHigh;
  // Bytes waiting for a full block. How many of them count is not stored but follows from the
  // length, as (bitsLow >> 3) & 63.
  uint8_t block[64];
};

namespace {

constexpr int kSha1Contexts = 4;
constexpr uint32_t kSha1DigestSize = 20;
constexpr uint32_t kDigestInfoSize = 15;
// The DER DigestInfo header that PKCS #1 puts before a SHA-1 digest.
constexpr uint8_t kSha1DigestInfo[kDigestInfoSize] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                                      0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};

struct CryptoState {
  zyrSHA1Context contexts[kSha1Contexts];
  bool inUse[kSha1Contexts];
  uint32_t nextSlot;  // round-robin start of the next free-context search
};
CryptoState g_crypto;

constexpr int kSubsystemIndex = __builtin_ctz(SUBSYS_CRYPTO);

void raiseText(uint32_t code, uint32_t priority, const char* text) {
  errorSetDetailText(text);
  errorSet(ZYR_DEV_CRYPTO, code, priority);
}

// n must lie between 1 and 31, since 0 would shift a 32-bit value by 32, which is undefined; the
// calls here use 1, 5 and 30.
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Folds one 64-byte block into the chaining words. The bytes are assembled as big-endian words
// whatever the machine's byte order, and the unsigned additions wrap modulo 2^32, which SHA-1
// relies on.
void sha1Block(uint32_t h[5], const uint8_t* p) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i)
    w[i] = (uint32_t{p[4 * i]} << 24) | (uint32_t{p[4 * i + 1]} << 16) |
           (uint32_t{p[4 * i + 2]} << 8) | p[4 * i + 3];
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  // The working values are added to the old chaining words, not stored over them, so the result
  // still depends on the blocks before this one.
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

void sha1Reset(zyrSHA1Context& c) {
  static constexpr uint32_t kInitial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                           0xC3D2E1F0};
  std::memcpy(c.h, kInitial, sizeof c.h);
  c.bitsLow = c.bitsHigh = 0;
}

void sha1Add(zyrSHA1Context& c, const uint8_t* data, uint32_t length) {
  // Must be taken before bitsLow changes, because it tells where in block the new bytes go on.
  uint32_t used = (c.bitsLow >> 3) & 63;
  const uint32_t before = c.bitsLow;
  // The shift drops the top three bits of length, so these go to bitsHigh through length >> 29,
  // and a wrap of bitsLow carries one more. A length of 0x20000000 bytes adds 0 to bitsLow and 1
  // to bitsHigh.
  c.bitsLow += length << 3;
  if (c.bitsLow < before) ++c.bitsHigh;
  c.bitsHigh += length >> 29;
  while (length > 0) {
    uint32_t n = 64 - used;
    if (n > length) n = length;
    std::memcpy(c.block + used, data, n);
    used += n;
    data += n;
    length -= n;
    if (used == 64) {
      sha1Block(c.h, c.block);
      used = 0;
    }
  }
}

void sha1Finish(zyrSHA1Context& c, uint8_t* digest) {
  uint8_t length[8];
  // The message length is saved big-endian before any padding, since sha1Add counts the padding
  // bytes as well.
  for (int i = 0; i < 4; ++i) {
    length[i] = static_cast<uint8_t>(c.bitsHigh >> (24 - 8 * i));
    length[4 + i] = static_cast<uint8_t>(c.bitsLow >> (24 - 8 * i));
  }
  static constexpr uint8_t kPad[64] = {0x80};
  const uint32_t used = (c.bitsLow >> 3) & 63;
  // Pads up to byte 56 of a block so that the 8 length bytes complete it. With 3 bytes used it
  // adds 53; with 60 used there is no room left, so it adds 60, 4 to fill this block and 56 in the
  // next.
  sha1Add(c, kPad, used < 56 ? 56 - used : 120 - used);
  sha1Add(c, length, 8);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(c.h[i] >> (24 - 8 * j));
}

// Compares addresses only, so a stray pointer is not dereferenced. A context that has been
// released gives -1 just like an unknown handle.
int contextIndex(zyrSHA1 handle) {
  for (int i = 0; i < kSha1Contexts; ++i)
    if (handle == &g_crypto.contexts[i] && g_crypto.inUse[i]) return i;
  return -1;
}

int validContext(zyrSHA1 handle) {
  const int index = contextIndex(handle);
  if (index < 0) {
    errorSetDetail("Invalid zyrSHA1 handle %p", static_cast<void*>(handle));
    errorSet(ZYR_DEV_CRYPTO, ZYR_ERR_PARAM, ZYR_PRI_MISUSE);
  }
  return index;
}

// Wipes the context as well, so no message bytes or chaining words stay behind in a free slot.
void contextRelease(int index) {
  std::memset(&g_crypto.contexts[index], 0, sizeof(zyrSHA1Context));
  g_crypto.inUse[index] = false;
}

// The expected PKCS #1 type-1 block for an n-byte modulus: 00 01 FF..FF 00, then the DigestInfo
// header when asked for, then the digest. Null when the encoding does not fit the modulus.
bigint* expectedBlock(uint32_t n, const uint8_t* digest, uint32_t h, bool withDigestInfo) {
  const uint32_t tail = h + (withDigestInfo ? kDigestInfoSize : 0);
  // The 3 bytes are the leading 00 01 and the 00 after the fill. A 128-byte modulus with the
  // header has a tail of 35 and a fill of 90; without the header the tail is 20 and the fill 105.
  if (n < tail + 3) return nullptr;
  const uint32_t fill = n - tail - 3;
  // The padding blocks come from the loader's heap and go back at once.
  auto* block = static_cast<uint8_t*>(codecHeapCalloc(n, 1));
  if (!block) return nullptr;
  block[1] = 1;
  std::memset(block + 2, 0xFF, fill);
  bigint* value = bint_import(block, n);
  codecHeapFree(block);
  if (withDigestInfo) {
    // The header sits above 20 zero bytes, and the block ends in zeros, so adding the numbers puts
    // the parts side by side without a carry.
    uint8_t prefix[kDigestInfoSize + kSha1DigestSize] = {};
    std::memcpy(prefix, kSha1DigestInfo, kDigestInfoSize);
    value = bint_add(value, bint_import(prefix, sizeof prefix));
  }
  return bint_add(value, bint_import(digest, h));
}

int32_t verifyInStore(const uint8_t* signature, uint32_t s, const uint8_t* digest, uint32_t h,
                      const uint8_t* modulus, uint32_t n, const uint8_t* exponent, uint32_t e) {
  bigint* sig = bint_import(signature, s);
  bigint* mod = bint_import(modulus, n);
  if (!sig || !mod) {
    bint_free(sig);
    bint_free(mod);
    return 1;
  }
  // A signature is a number below the modulus; anything else is no signature of this key.
  if (bint_compare(bint_copy(sig), bint_copy(mod)) >= 0) {
    bint_free(sig);
    bint_free(mod);
    return 1;
  }
  // The comparison above was given copies, which leaves sig and mod usable here.
  bigint* m = bint_mod_power(sig, bint_import(exponent, e), mod);
  if (!m) return 1;
  int32_t result = 1;
  // Either form of the block is accepted, with the DigestInfo header first. A form that does not
  // fit the modulus comes back null and counts as no match.
  for (bool withDigestInfo : {true, false}) {
    bigint* expected = expectedBlock(n, digest, h, withDigestInfo);
    if (expected && bint_compare(bint_copy(m), expected) == 0) {
      result = 0;
      break;
    }
  }
  bint_free(m);
  return result;
}

}  // namespace

// Returns 0 when the kernel call fails, with the error set; as 0 is also a possible random value,
// only the error tells them apart.
uint32_t zyrCryptoRand(void) {
  uint32_t value = 0;
  auto* bytes = reinterpret_cast<uint8_t*>(&value);
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
  // goes on until all four bytes are filled.
  while (got < sizeof value) {
    const ssize_t n = getrandom(bytes + got, sizeof value - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      errorSetDetail("getrandom failed: %s", std::strerror(errno));
      errorSet(ZYR_DEV_CRYPTO, ZYR_ERR_DEVICE, ZYR_PRI_FAILURE);
      return 0;
    }
    got += static_cast<size_t>(n);
  }
  return value;
}

zyrSHA1 zyrCryptoSha1Init(void) {
  for (int i = 0; i < kSha1Contexts; ++i) {
    const int index = static_cast<int>((g_crypto.nextSlot + i) % kSha1Contexts);
    if (g_crypto.inUse[index]) continue;
    // The next search starts behind the slot just taken, so a released context is not handed out
    // again while the search finds another free one first.
    g_crypto.nextSlot = static_cast<uint32_t>(index + 1) % kSha1Contexts;
    g_crypto.inUse[index] = true;
    sha1Reset(g_crypto.contexts[index]);
    return &g_crypto.contexts[index];
  }
  raiseText(ZYR_ERR_TOO_MANY, ZYR_PRI_MISUSE, "Too many zyrSHA1 handles");
  return nullptr;
}

int32_t zyrCryptoSha1Update(zyrSHA1 handle, const void* data, uint32_t length) {
  // Empty input succeeds before the handle is looked at, so an invalid handle goes unreported in
  // that case.
  if (!data || length == 0) return 0;
  const int index = validContext(handle);
  if (index < 0) return 1;
  sha1Add(g_crypto.contexts[index], static_cast<const uint8_t*>(data), length);
  return 0;
}

int32_t zyrCryptoSha1Final(zyrSHA1 handle, uint8_t* digest) {
  const int index = validContext(handle);
  if (index < 0) return 1;
  // A null digest drops the hash without a result but still frees the context; cryptoStop relies
  // on this.
  if (digest) sha1Finish(g_crypto.contexts[index], digest);
  contextRelease(index);
  return 0;
}

int32_t zyrCryptoSha1(const void* data, uint32_t length, uint8_t* digest) {
  if (!digest) {
    errorSetDetail("zyrCryptoSha1 hash%i", 0);
    errorSet(ZYR_DEV_CRYPTO, ZYR_ERR_PARAM, ZYR_PRI_FAILURE);
    return 1;
  }
  // Needs a free context for the length of the call, so it fails while all of them are held by
  // open handles.
  zyrSHA1 handle = zyrCryptoSha1Init();
  if (!handle) {
    raiseText(ZYR_ERR_DEVICE, ZYR_PRI_FAILURE, "zyrCryptoSha1Init failure");
    return 1;
  }
  const int index = contextIndex(handle);
  // Null data or a zero length hashes the empty message and is no error.
  if (data && length) sha1Add(g_crypto.contexts[index], static_cast<const uint8_t*>(data), length);
  sha1Finish(g_crypto.contexts[index], digest);
  contextRelease(index);
  return 0;
}

int32_t zyrCryptoVerifyRsa(const uint8_t* signature, uint32_t signatureLength,
                           const uint8_t* digest, uint32_t digestLength, const uint8_t* modulus,
                           uint32_t modulusLength, const uint8_t* exponent,
                           uint32_t exponentLength) {
  if (!signature || !signatureLength || !digest || !digestLength || !modulus || !modulusLength ||
      !exponent || !exponentLength) {
    raiseText(ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "");
    return 1;
  }
  // Only a whole SHA-1 digest is checked: a shorter one would let a forged block match.
  if (digestLength != kSha1DigestSize) {
    raiseText(ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "digest must be a 20-byte SHA-1 digest");
    return 1;
  }
  bint_start();
  const int32_t result = verifyInStore(signature, signatureLength, digest, digestLength, modulus,
                                       modulusLength, exponent, exponentLength);
  bint_terminate();
  return result;
}

int cryptoStart() {
  zeroGlobalsOnce(kSubsystemIndex, &g_crypto, sizeof g_crypto);
  return 0;
}

void cryptoStop() {
  // Open handles are released before the state is zeroed, because zyrCryptoSha1Final accepts only
  // a context still marked in use.
  for (int i = 0; i < kSha1Contexts; ++i)
    if (g_crypto.inUse[i]) zyrCryptoSha1Final(&g_crypto.contexts[i], nullptr);
  zeroGlobals(kSubsystemIndex, &g_crypto, sizeof g_crypto);
}
