// Bit-level packing of the server link's messages and the replicated multiplayer records: a stream
// that writes or reads values bit by bit over a caller's buffer (bit i is bit i mod 8 of byte i/8,
// least significant first), a counter with the writer's operations that only adds up bits, and a
// byte block that is owned or borrowed. The encodings are wire formats: both ends depend on them
// bit for bit.
//
// Every stream knows the size of its buffer. A write that would pass the end, or a read that would
// pass the end of the received bytes, writes or reads nothing and sets the stream's failure flag;
// so does a string length of max or more, and a byte-block length beyond what is left. A failed
// stream does nothing more (reads give 0), so one check after a whole record is enough.
#pragma once
#include <cstddef>
#include <cstdint>

// Bits of a field that holds 0..r: floor(log2(r)) + 1, and 1 for r = 0.
int BitWidth(uint32_t r);

class BitStream {
 public:
  BitStream() = default;
  // A writer (or reader) over byteCount bytes of the caller's buffer.
  BitStream(uint8_t* buffer, uint32_t byteCount) : buffer_(buffer), limitBits_(uint64_t{byteCount} * 8) {}
  // A reader over received bytes; a write to it fails.
  BitStream(const uint8_t* buffer, uint32_t byteCount)
      : buffer_(const_cast<uint8_t*>(buffer)), limitBits_(uint64_t{byteCount} * 8), readOnly_(true) {}

  uint32_t GetPosition() const { return position_; }
  // Moves to a bit (0 starts again); also clears the failure flag.
  void SetPosition(uint32_t bit) {
    position_ = bit;
    failed_ = false;
  }
  bool Failed() const { return failed_; }
  void Fail() { failed_ = true; }
  uint64_t RemainingBits() const { return position_ >= limitBits_ ? 0 : limitBits_ - position_; }
  const uint8_t* Buffer() const { return buffer_; }
  uint32_t CapacityBytes() const { return static_cast<uint32_t>(limitBits_ / 8); }

  // The low n bits of v (n 0..32); each replaces its target bit.
  void WriteBits(uint32_t v, int n);
  void WriteBit(bool b) { WriteBits(b ? 1u : 0u, 1); }
  void WriteU32(uint32_t v) { WriteBits(v, 32); }
  // Low word, then high word.
  void WriteU64(uint64_t v);
  // v - lo in BitWidth(hi - lo) bits, unsigned arithmetic.
  void WriteRanged(int32_t v, int32_t lo, int32_t hi);
  // The value's step among 2^bits - 1 steps of lo..hi (bits 1..31); outside values go to an end.
  void WriteQuantisedFloat(float v, int bits, float lo, float hi);
  // The length in BitWidth(max) bits, then the characters. A text of max characters or more is
  // refused (the stream fails): the reader's buffer holds max bytes with the terminator.
  void WriteString(const char* text, uint32_t max);
  // n as a u32, then n bytes.
  void WriteBytes(const uint8_t* data, uint32_t n);

  // n bits (0..32) assembled from bit 0 up; 0 for n = 0 or when the stream has failed.
  uint32_t ReadBits(int n);
  void ReadBit(bool* out) { *out = ReadBits(1) != 0; }
  void ReadU32(uint32_t* out) { *out = ReadBits(32); }
  void ReadU64(uint64_t* out);
  void ReadRanged(int32_t* out, int32_t lo, int32_t hi);
  void ReadQuantisedFloat(float* out, int bits, float lo, float hi);
  // buf holds max bytes; a length of max or more fails the stream and leaves an empty text.
  void ReadString(char* buf, uint32_t max);
  // With allocate: frees the block *data points at (qxcrt::free) and allocates n bytes for it.
  // Without: *n holds the capacity of *data on entry, and a longer block fails the stream.
  // A failed read leaves *n at 0 (and, with allocate, *data null).
  void ReadBytes(uint8_t** data, uint32_t* n, bool allocate);

  // Bytes that the first bits bits occupy: 0 for 0, else (bits - 1) / 8 + 1.
  static uint32_t GetByteCount(uint32_t bits) { return bits == 0 ? 0 : (bits - 1) / 8 + 1; }
  uint32_t GetByteCount() const { return GetByteCount(position_); }

 private:
  bool reserve(uint64_t bits);

  uint32_t position_ = 0;
  uint8_t* buffer_ = nullptr;
  uint64_t limitBits_ = 0;
  bool readOnly_ = false;
  bool failed_ = false;
};

// The writer's operations, counting the bits they would take.
class BitCounter {
 public:
  void AddBit(bool) { bits_ += 1; }
  void AddU32(uint32_t) { bits_ += 32; }
  void AddU64(uint64_t) { bits_ += 64; }
  void AddRanged(int32_t, int32_t lo, int32_t hi) {
    bits_ += static_cast<uint32_t>(BitWidth(static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo)));
  }
  void AddQuantisedFloat(float, int bits, float, float) { bits_ += static_cast<uint32_t>(bits); }
  void AddString(const char* text, uint32_t max);
  void AddBytes(const uint8_t*, uint32_t n) { bits_ += 32 + 8 * n; }
  uint32_t Bits() const { return bits_; }
  uint32_t GetByteCount() const { return BitStream::GetByteCount(bits_); }

 private:
  uint32_t bits_ = 0;
};

// A byte block that is either owned (allocated with qxcrt::malloc and freed here) or borrowed.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer& other);
  ByteBuffer& operator=(const ByteBuffer& other);
  ~ByteBuffer() { Release(); }

  // Owned: frees the block and clears data and size. Borrowed: leaves both as they are.
  void Release();
  // Release, then either a copy of the bytes (copy) or the pointer itself. False when the copy
  // could not be allocated (the buffer is then empty).
  bool Set(const uint8_t* bytes, uint32_t byteCount, bool copy);
  // Prepares the buffer for ReadBytes: { null, 0, owned }.
  void PrepareToRead(bool own) {
    Release();
    data = nullptr;
    size = 0;
    owned = own;
  }

  uint8_t* data = nullptr;
  uint32_t size = 0;
  bool owned = false;
};
