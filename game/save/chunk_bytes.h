// Little-endian fields of a save chunk. The reader never reads past its chunk: a read that does not
// fit answers 0, marks the reader failed and keeps it failed, so a loader may read a whole record
// and then ask once whether the chunk held it. The writer fills a block the saver has sized and
// counts what it wrote, so the saver can check its size once at the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

class ChunkReader {
 public:
  ChunkReader(const uint8_t* data, int32_t length)
      : data_(data), size_(data && length > 0 ? static_cast<size_t>(length) : 0) {}

  bool ok() const { return ok_; }
  size_t offset() const { return at_; }
  size_t left() const { return size_ - at_; }
  bool atEnd() const { return at_ == size_; }

  // Moves past n bytes; false (and failed) when the chunk does not hold them.
  bool skip(size_t n) { return take(n) != nullptr; }
  // The next n bytes, or null (and failed) when the chunk does not hold them.
  const uint8_t* take(size_t n) {
    if (!ok_ || n > size_ - at_) {
      ok_ = false;
      return nullptr;
    }
    const uint8_t* at = data_ + at_;
    at_ += n;
    return at;
  }
  uint8_t u8() {
    const uint8_t* p = take(1);
    return p ? p[0] : 0;
  }
  uint32_t u32() {
    const uint8_t* p = take(4);
    return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0;
  }
  uint64_t u64() {
    const uint64_t low = u32();
    return low | uint64_t(u32()) << 32;
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  float f32() {
    const uint32_t bits = u32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  double f64() {
    const uint64_t bits = u64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

class ChunkWriter {
 public:
  explicit ChunkWriter(uint8_t* block) : block_(block) {}

  size_t written() const { return at_; }
  void bytes(const void* from, size_t n) {
    if (n) std::memcpy(block_ + at_, from, n);
    at_ += n;
  }
  void zeros(size_t n) {
    std::memset(block_ + at_, 0, n);
    at_ += n;
  }
  void u8(uint8_t value) { block_[at_++] = value; }
  void u32(uint32_t value) {
    for (int i = 0; i < 4; ++i) block_[at_++] = static_cast<uint8_t>(value >> (8 * i));
  }
  void u64(uint64_t value) {
    u32(static_cast<uint32_t>(value));
    u32(static_cast<uint32_t>(value >> 32));
  }
  void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
  void f32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    u32(bits);
  }
  void f64(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    u64(bits);
  }

 private:
  uint8_t* block_;
  size_t at_ = 0;
};
