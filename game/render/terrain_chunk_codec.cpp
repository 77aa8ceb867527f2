/*
 * Turns a chunk's byte values into compact bytes and back, and codes the differences between two
 * height layers as runs. The file encoder packs first, then overwrites that result when the sparse
 * form is no larger; the file decoder picks its reader by the tag byte. Packer and unpacker share
 * the visiting order, the mode tables and the mode-in-top-bits word layout, so a change to one
 * side must be matched in the other. Nothing is allocated or kept between calls: callers own all
 * buffers.
 */
#include "render/terrain_chunk_codec.h"

#include <cstring>

namespace {

// Small differences of either sign get small codes: 0, -1, 1, -2 become 0, 1, 2, 3. Byte
// differences span -255 to 255, so no code exceeds 510.
uint32_t zigzag(int32_t d) { return d >= 0 ? static_cast<uint32_t>(d) * 2u : static_cast<uint32_t>(-d) * 2u - 1u; }
// Unsigned, so codes of any width come back without overflow.
uint32_t unzigzagAdd(uint32_t sum, uint32_t code) {
  return (code & 1u) ? sum - (code + 1u) / 2u : sum + code / 2u;
}

// The serpentine visit: the i-th value visited is the cell at this index.
int32_t serpentineCell(int32_t i) {
  // Odd rows run backwards so that successive visits are always adjacent cells: visit 127 is cell
  // 127, and visit 128 is cell 255, directly below it.
  const int32_t row = i / TERRAIN_CHUNK_SIDE, at = i % TERRAIN_CHUNK_SIDE;
  return row * TERRAIN_CHUNK_SIDE + ((row & 1) ? TERRAIN_CHUNK_SIDE - 1 - at : at);
}

// Working byte by byte fixes the order whatever the host's, and allows the unaligned offsets that
// follow a one-byte tag.
void put32(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
  out[3] = static_cast<uint8_t>(v >> 24);
}
uint32_t get32(const uint8_t* in) {
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

}  // namespace

const char* ChunkFileStatusText(ChunkFileStatus status) {
  switch (status) {
    case CHUNK_FILE_OK: return "read";
    case CHUNK_FILE_EMPTY: return "an empty file";
    case CHUNK_FILE_SHORT_RAW: return "a raw chunk shorter than its values";
    case CHUNK_FILE_RLE: return "the unsupported run-length form";
    case CHUNK_FILE_UNKNOWN_TAG: return "an unknown tag";
    case CHUNK_FILE_SPARSE_COUNT: return "a sparse count outside 0 to 16384";
    case CHUNK_FILE_SPARSE_SHORT: return "a sparse chunk shorter than its count";
    case CHUNK_FILE_SPARSE_INDEX: return "a sparse cell index past the chunk";
    case CHUNK_FILE_PACK_MODE: return "a packed word of mode 9 to 15";
  }
  return "an unknown status";
}

size_t PackTerrainChunk(const uint8_t* values, uint8_t* out) {
  // Codes are worked out as they are packed: the application's stack has no room for a table.
  const auto codeAt = [values](int32_t i) -> uint32_t {
    const uint8_t v = values[serpentineCell(i)];
    // Twice v is the zigzag code of v - 0, so the unpacker, whose sum starts at 0, needs no
    // special first step.
    if (i == 0) return 2u * v;
    return zigzag(static_cast<int32_t>(v) - static_cast<int32_t>(values[serpentineCell(i - 1)]));
  };
  size_t at = 0;
  out[at++] = '9';
  for (int32_t next = 0; next < TERRAIN_CHUNK_CELLS;) {
    const int32_t left = TERRAIN_CHUNK_CELLS - next;
    int32_t mode = 0;
    // Modes run from narrowest to widest, so the first that fits takes the most values into the
    // word. Codes 0 and 1 alone fit mode 0, 28 to a word; a single code 2 among the next 14 rules
    // out mode 1's predecessor and needs 2 bits. Since 510 fits in 9 bits, the search ends by mode
    // 6.
    for (; mode < TERRAIN_PACK_MODES - 1; ++mode) {
      // Near the end only the codes that remain are tested; the unused low bits of the last word
      // stay 0.
      const int32_t n = left < TERRAIN_PACK_COUNT[mode] ? left : TERRAIN_PACK_COUNT[mode];
      bool fits = true;
      for (int32_t k = 0; k < n && fits; ++k) fits = codeAt(next + k) >> TERRAIN_PACK_BITS[mode] == 0;
      if (fits) break;
    }
    const int32_t bits = TERRAIN_PACK_BITS[mode], count = TERRAIN_PACK_COUNT[mode];
    uint32_t word = static_cast<uint32_t>(mode) << 28;
    for (int32_t k = 0; k < count && next + k < TERRAIN_CHUNK_CELLS; ++k)
      word |= codeAt(next + k) << (28 - bits * (k + 1));
    put32(out + at, word);
    at += 4;
    next += count;
  }
  return at;
}

ChunkFileStatus UnpackTerrainChunk(const uint8_t* data, size_t size, uint8_t* values) {
  std::memset(values, 0, TERRAIN_CHUNK_CELLS);
  uint32_t sum = 0;
  int32_t read = 0;
  // Starts past the tag. A tail of fewer than four bytes is not read.
  for (size_t at = 1; at + 4 <= size && read < TERRAIN_CHUNK_CELLS; at += 4) {
    const uint32_t word = get32(data + at);
    const uint32_t mode = word >> 28;
    if (mode >= static_cast<uint32_t>(TERRAIN_PACK_MODES)) {
      // Clears what earlier words wrote, which keeps the file decoder's promise of zeros on a
      // refusal.
      std::memset(values, 0, TERRAIN_CHUNK_CELLS);
      return CHUNK_FILE_PACK_MODE;
    }
    const int32_t bits = TERRAIN_PACK_BITS[mode], count = TERRAIN_PACK_COUNT[mode];
    const uint32_t mask = (1u << bits) - 1u;
    for (int32_t k = 0; k < count && read < TERRAIN_CHUNK_CELLS; ++k, ++read) {
      sum = unzigzagAdd(sum, (word >> (28 - bits * (k + 1))) & mask);
      // Only the low byte is kept, so a sum driven outside 0 to 255 wraps.
      values[serpentineCell(read)] = static_cast<uint8_t>(sum);
    }
  }
  return CHUNK_FILE_OK;
}

size_t EncodeTerrainChunkFile(const uint8_t* values, uint8_t* out) {
  const size_t packed = PackTerrainChunk(values, out);
  size_t n = 0;
  for (int32_t i = 0; i < TERRAIN_CHUNK_CELLS; ++i) n += values[i] != 0;
  // An all-zero chunk packs to 586 words, 2345 bytes with the tag, against 5 bytes sparse. Values
  // must not overlap out, since they are read again after packing has written there.
  if (packed < 3 * n + TERRAIN_SPARSE_HEAD) return packed;
  size_t at = 0;
  out[at++] = 'S';
  put32(out + at, static_cast<uint32_t>(n));
  at += 4;
  // Indices and values are filled in one pass through two cursors, the values starting right after
  // the 2n index bytes.
  uint8_t* bytes = out + at + 2 * n;
  for (int32_t i = 0; i < TERRAIN_CHUNK_CELLS; ++i) {
    if (values[i] == 0) continue;
    out[at++] = static_cast<uint8_t>(i);
    out[at++] = static_cast<uint8_t>(i >> 8);
    *bytes++ = values[i];
  }
  return at + n;
}

ChunkFileStatus DecodeTerrainChunkFile(const uint8_t* data, size_t size, uint8_t* values) {
  std::memset(values, 0, TERRAIN_CHUNK_CELLS);
  if (size == 0) return CHUNK_FILE_EMPTY;
  switch (data[0]) {
    case 'B':
      if (size - 1 < static_cast<size_t>(TERRAIN_CHUNK_CELLS)) return CHUNK_FILE_SHORT_RAW;
      std::memcpy(values, data + 1, TERRAIN_CHUNK_CELLS);
      return CHUNK_FILE_OK;
    case 'S': {
      // Must precede both the count read and the unsigned subtraction below, which would wrap for
      // a smaller size.
      if (size < TERRAIN_SPARSE_HEAD) return CHUNK_FILE_SPARSE_SHORT;
      const auto count = static_cast<int32_t>(get32(data + 1));
      if (count < 0 || count > TERRAIN_CHUNK_CELLS) return CHUNK_FILE_SPARSE_COUNT;
      const size_t n = static_cast<size_t>(count);
      if (size - TERRAIN_SPARSE_HEAD < 3 * n) return CHUNK_FILE_SPARSE_SHORT;
      const uint8_t* indices = data + TERRAIN_SPARSE_HEAD;
      // Every index is checked before any value lands, so a refused file leaves nothing behind.
      for (size_t i = 0; i < n; ++i)
        if ((indices[2 * i] | indices[2 * i + 1] << 8) >= TERRAIN_CHUNK_CELLS) return CHUNK_FILE_SPARSE_INDEX;
      const uint8_t* bytes = indices + 2 * n;
      // If an index repeats, its last value wins.
      for (size_t i = 0; i < n; ++i) values[indices[2 * i] | indices[2 * i + 1] << 8] = bytes[i];
      return CHUNK_FILE_OK;
    }
    case '9':
      return UnpackTerrainChunk(data, size, values);
    case 'R':
      return CHUNK_FILE_RLE;
    default:
      return CHUNK_FILE_UNKNOWN_TAG;
  }
}

size_t EncodeHeightDiff(const uint8_t* current, const uint8_t* shipped, uint8_t* out) {
  bool any = false;
  for (int32_t i = 0; i < TERRAIN_CHUNK_CELLS && !any; ++i) any = current[i] != shipped[i];
  if (!any) return 0;
  size_t at = 0;
  for (int32_t i = 0; i < TERRAIN_CHUNK_CELLS;) {
    const int32_t d = static_cast<int32_t>(current[i]) - static_cast<int32_t>(shipped[i]);
    int32_t run = 1;
    while (i + run < TERRAIN_CHUNK_CELLS &&
           static_cast<int32_t>(current[i + run]) - static_cast<int32_t>(shipped[i + run]) == d)
      ++run;
    // +64 zigzags to 0x80 exactly, the byte that stands for it.
    out[at++] = static_cast<uint8_t>(zigzag(d));
    // A run of 300 becomes the difference byte, then 0xFF, 0xFF and 0xAD: 1 + 127 + 127 + 45.
    for (int32_t more = run - 1; more > 0; more -= 127) out[at++] = static_cast<uint8_t>(0x80 | (more > 127 ? 127 : more));
    i += run;
  }
  return at;
}

HeightDiffStatus ApplyHeightDiff(const uint8_t* code, size_t size, int32_t* heights) {
  // First the count, so an overrunning code adds nothing.
  int32_t values = 0;
  for (size_t at = 0; at < size; ++at) {
    values += code[at] > 0x80 ? code[at] & 0x7F : 1;
    // Testing inside the loop also stops the count from overflowing on a very long code.
    if (values > TERRAIN_CHUNK_CELLS) return HEIGHT_DIFF_OVERRUN;
  }
  // A repeat byte that comes first adds 0 and just moves past its cells.
  int32_t last = 0, cell = 0;
  for (size_t at = 0; at < size; ++at) {
    const uint8_t c = code[at];
    if (c > 0x80) {
      for (int32_t k = c & 0x7F; k > 0; --k) heights[cell++] += last;
      continue;
    }
    last = c == 0x80 ? TERRAIN_DIFF_TOP : (c & 1) ? -static_cast<int32_t>((c + 1) / 2) : static_cast<int32_t>(c / 2);
    heights[cell++] += last;
  }
  return HEIGHT_DIFF_OK;
}
