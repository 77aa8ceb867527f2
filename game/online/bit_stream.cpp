/*
 * Moves values into and out of a caller's buffer one bit at a time. WriteBits and ReadBits do the
 * moving and the other encodings are built on them, so a reader must use the same order, widths
 * and bounds as its writer. Both go through reserve, which sets the failure flag that later calls
 * stop at. BitCounter works out a text's size without writing it, and ByteBuffer keeps a block by
 * copy or by pointer and frees only its own.
 */
#include "online/bit_stream.h"

#include <cstring>

#include "qxcrt/qxcrt.h"

namespace {

constexpr uint8_t kDeBruijnBitPosition[32] = {0,  9,  1,  10, 13, 21, 2,  29, 11, 14, 16, 18, 22, 25, 3, 30,
                                              8,  12, 20, 28, 15, 17, 24, 7,  19, 27, 23, 6,  26, 5,  4, 31};

}  // namespace

// The shifts copy the highest set bit into every lower place, and the multiplication turns each
// such pattern into its own table index. For r = 5 the pattern is 7, the index 6 and the entry 2,
// so the width is 3. For r = 0 the index is 0 and the width 1.
int BitWidth(uint32_t r) {
  r |= r >> 1;
  r |= r >> 2;
  r |= r >> 4;
  r |= r >> 8;
  r |= r >> 16;
  return kDeBruijnBitPosition[(r * 0x07C4ACDDu) >> 27] + 1;
}

bool BitStream::reserve(uint64_t bits) {
  if (failed_) return false;
  if (!buffer_ || bits > RemainingBits()) {
    failed_ = true;
    return false;
  }
  return true;
}

void BitStream::WriteBits(uint32_t v, int n) {
  if (n < 0 || n > 32 || readOnly_) {
    failed_ = true;
    return;
  }
  if (!reserve(static_cast<uint64_t>(n))) return;
  // Four bits from position 6 fill bits 6 and 7 of one byte, then bits 0 and 1 of the next. The
  // mask keeps the other bits of each byte.
  for (int i = 0; i < n; ++i) {
    const uint32_t bit = position_ + static_cast<uint32_t>(i);
    uint8_t& byte = buffer_[bit / 8];
    const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
    byte = static_cast<uint8_t>((byte & ~mask) | (((v >> i) & 1u) ? mask : 0));
  }
  position_ += static_cast<uint32_t>(n);
}

void BitStream::WriteU64(uint64_t v) {
  if (!reserve(64)) return;
  WriteU32(static_cast<uint32_t>(v));
  WriteU32(static_cast<uint32_t>(v >> 32));
}

void BitStream::WriteRanged(int32_t v, int32_t lo, int32_t hi) {
  // Unsigned subtraction also covers spans too wide for an int32_t. With lo = -5 and hi = 10 the
  // range is 15, which takes 4 bits, and v = -2 is sent as 3. The caller keeps v within lo..hi.
  const uint32_t range = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo);
  WriteBits(static_cast<uint32_t>(v) - static_cast<uint32_t>(lo), BitWidth(range));
}

void BitStream::WriteQuantisedFloat(float v, int bits, float lo, float hi) {
  if (bits < 1 || bits > 31) {
    failed_ = true;
    return;
  }
  const float t = static_cast<float>((static_cast<long double>(v) - lo) / (static_cast<long double>(hi) - lo));
  const uint32_t max = (1u << bits) - 1;
  uint32_t q;
  // Adding just under a half before truncation rounds to the nearest step and keeps t = 1 at max.
  // With 8 bits over 0..1, a value of 0.5 becomes 127.5 + 0.4999, which is step 127.
  if (t > 1.0f) q = max;
  else if (!(t > 0.0f)) q = 0;  // also NaN: a value that cannot be placed goes to the low end
  else q = static_cast<uint32_t>(static_cast<double>(t) * max + static_cast<double>(0.4999f));
  WriteBits(q, bits);
}

void BitStream::WriteString(const char* text, uint32_t max) {
  const size_t length = text ? std::strlen(text) : 0;
  if (length >= max) {
    failed_ = true;
    return;
  }
  const int width = BitWidth(max);
  // Length and characters are reserved together, so a text that does not fit leaves no stray
  // length behind. With max = 32, five characters take 6 + 40 = 46 bits.
  if (!reserve(static_cast<uint64_t>(width) + 8 * static_cast<uint64_t>(length))) return;
  WriteBits(static_cast<uint32_t>(length), width);
  for (size_t i = 0; i < length; ++i) WriteBits(static_cast<uint8_t>(text[i]), 8);
}

void BitStream::WriteBytes(const uint8_t* data, uint32_t n) {
  if (n > 0 && !data) {
    failed_ = true;
    return;
  }
  if (!reserve(32 + 8 * static_cast<uint64_t>(n))) return;
  WriteU32(n);
  for (uint32_t i = 0; i < n; ++i) WriteBits(data[i], 8);
}

uint32_t BitStream::ReadBits(int n) {
  if (n < 0 || n > 32) {
    failed_ = true;
    return 0;
  }
  if (!reserve(static_cast<uint64_t>(n))) return 0;
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t bit = position_ + static_cast<uint32_t>(i);
    if ((buffer_[bit / 8] >> (bit % 8)) & 1u) v |= 1u << i;
  }
  position_ += static_cast<uint32_t>(n);
  return v;
}

void BitStream::ReadU64(uint64_t* out) {
  const uint64_t low = ReadBits(32);
  const uint64_t high = ReadBits(32);
  *out = failed_ ? 0 : (low | high << 32);
}

void BitStream::ReadRanged(int32_t* out, int32_t lo, int32_t hi) {
  const uint32_t range = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo);
  *out = static_cast<int32_t>(static_cast<uint32_t>(lo) + ReadBits(BitWidth(range)));
}

void BitStream::ReadQuantisedFloat(float* out, int bits, float lo, float hi) {
  if (bits < 1 || bits > 31) {
    failed_ = true;
    *out = lo;
    return;
  }
  const uint32_t q = ReadBits(bits);
  const float r = static_cast<float>(q) / static_cast<float>((1u << bits) - 1);
  *out = lo + (hi - lo) * r;
}

void BitStream::ReadString(char* buf, uint32_t max) {
  if (max == 0) {
    failed_ = true;
    return;
  }
  buf[0] = '\0';
  const uint32_t length = ReadBits(BitWidth(max));
  if (failed_) return;
  if (length >= max || 8 * static_cast<uint64_t>(length) > RemainingBits()) {
    failed_ = true;
    return;
  }
  for (uint32_t i = 0; i < length; ++i) buf[i] = static_cast<char>(ReadBits(8));
  buf[length] = '\0';
}

void BitStream::ReadBytes(uint8_t** data, uint32_t* n, bool allocate) {
  const uint32_t capacity = allocate ? 0 : *n;
  *n = 0;
  const uint32_t count = ReadBits(32);
  // Tested before the allocation, so a received count cannot ask for more memory than the bytes
  // left in the stream.
  if (!failed_ && 8 * static_cast<uint64_t>(count) > RemainingBits()) failed_ = true;
  if (!failed_ && !allocate && count > capacity) failed_ = true;
  if (allocate) {
    qxcrt::free(*data);
    *data = nullptr;
  }
  if (failed_) return;
  if (allocate) {
    // A block of 0 bytes is still a block, so that "read" and "absent" differ.
    *data = static_cast<uint8_t*>(qxcrt::malloc(count > 0 ? count : 1));
    if (!*data) {
      failed_ = true;
      return;
    }
  }
  for (uint32_t i = 0; i < count; ++i) (*data)[i] = static_cast<uint8_t>(ReadBits(8));
  *n = count;
}

void BitCounter::AddString(const char* text, uint32_t max) {
  bits_ += static_cast<uint32_t>(BitWidth(max)) + 8 * static_cast<uint32_t>(text ? std::strlen(text) : 0);
}

ByteBuffer::ByteBuffer(const ByteBuffer& other) : size(other.size), owned(other.owned) {
  if (!owned) {
    data = other.data;
    return;
  }
  data = nullptr;
  if (other.data) data = static_cast<uint8_t*>(qxcrt::malloc(size > 0 ? size : 1));
  if (data) std::memcpy(data, other.data, size);
  else size = 0;
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
  // Without this test Release would free the very bytes that Set is about to copy.
  if (this == &other) return *this;
  Release();
  if (!other.owned) {
    data = other.data;
    size = other.size;
    owned = false;
    return *this;
  }
  Set(other.data, other.size, true);
  return *this;
}

void ByteBuffer::Release() {
  if (!owned) return;
  qxcrt::free(data);
  data = nullptr;
  size = 0;
}

bool ByteBuffer::Set(const uint8_t* bytes, uint32_t byteCount, bool copy) {
  Release();
  // Changed only after Release, which needs the former value to know whether to free. The new
  // bytes must not lie in the block just released.
  owned = copy;
  if (!copy) {
    data = const_cast<uint8_t*>(bytes);
    size = byteCount;
    return true;
  }
  data = static_cast<uint8_t*>(qxcrt::malloc(byteCount > 0 ? byteCount : 1));
  if (!data) {
    size = 0;
    return false;
  }
  if (byteCount > 0) std::memcpy(data, bytes, byteCount);
  size = byteCount;
  return true;
}
