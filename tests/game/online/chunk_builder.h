// For the chunk tests: old chunks built field by field, little-endian as the save file holds them,
// and a saver's block taken as bytes.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "qxcrt/qxcrt.h"
#include "save/save_file.h"

namespace chunktest {

using Bytes = std::vector<uint8_t>;

struct Builder {
  Bytes bytes;
  Builder& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Builder& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  Builder& u16(uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Builder& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
  Builder& u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Builder& f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
  }
  Builder& fill(size_t n, uint8_t value = 0xEE) {
    bytes.insert(bytes.end(), n, value);
    return *this;
  }
};

// The saver's block as bytes (empty for a failed saver); the block is freed.
inline Bytes savedBy(SaveChunkFn save) {
  int32_t length = -1;
  uint8_t* block = save(&length);
  Bytes out;
  if (block && length >= 0) out.assign(block, block + length);
  qxcrt::free(block);
  return out;
}

inline void loadWith(LoadChunkFn loader, const Bytes& chunk) {
  loader(static_cast<int32_t>(chunk.size()), chunk.empty() ? nullptr : chunk.data());
}

}  // namespace chunktest
