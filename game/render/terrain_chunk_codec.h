// The byte forms of streamed terrain: the chunk files a level ships (one 128 x 128 layer of a
// streamed chunk each) and the run-length code of the player's height changes that a save keeps.
//
// A chunk file starts with a tag byte:
//   'B' raw: the 16,384 values, row-major (row = map y);
//   'S' sparse: int32 count n, n 16-bit cell indices (row x 128 + column), n value bytes; all
//       other cells 0;
//   '9' packed: the values visited in serpentine order (even rows left to right, odd rows right to
//       left), the first as 2v, every further one as the zigzag code of its difference to the one
//       before (2d for d >= 0, -2d - 1 below), in 32-bit little-endian words whose top four bits
//       pick how many codes of what width the low 28 bits hold (first code highest);
//   'R' an old run-length form this reader refuses.
// The writer packs, and ships the sparse form instead when that is no larger.
//
// The height code of a save is row-major over the chunk: each difference d as the byte zigzag(d)
// (below 0x80), and 0x80 | k (k = 1..127) repeating the last difference k more times. A difference
// of +64 (an empty column raised to the top) has no zigzag byte below 0x80: it is written as 0x80,
// a byte the run form never uses, so such a sculpt saves like any other; codes written before
// read as they always did.
//
// Everything here is pure: no files, no log, no game state, so the data builder links it as it
// stands. Outside bytes are checked before they index or size anything; a refusal says why.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t TERRAIN_CHUNK_SIDE = 128;
constexpr int32_t TERRAIN_CHUNK_CELLS = TERRAIN_CHUNK_SIDE * TERRAIN_CHUNK_SIDE;  // 16,384
constexpr int32_t TERRAIN_CHUNK_HEIGHT_MAX = 64;       // terrain files hold 0..64 steps
constexpr size_t TERRAIN_PACKED_MAX = 1 + 4 * TERRAIN_CHUNK_CELLS;  // tag and one code a word at worst
constexpr size_t TERRAIN_FILE_MAX = TERRAIN_PACKED_MAX;              // the sparse form is never larger
constexpr size_t TERRAIN_SPARSE_HEAD = 5;                            // tag and count
constexpr int32_t TERRAIN_PACK_MODES = 9;
// Bits a code and codes a word of each packing mode.
constexpr int32_t TERRAIN_PACK_BITS[TERRAIN_PACK_MODES] = {1, 2, 3, 4, 5, 7, 9, 14, 28};
constexpr int32_t TERRAIN_PACK_COUNT[TERRAIN_PACK_MODES] = {28, 14, 9, 7, 5, 4, 3, 2, 1};
// The longest height code: one byte a value and nothing shorter.
constexpr size_t TERRAIN_DIFF_MAX = TERRAIN_CHUNK_CELLS;
constexpr int32_t TERRAIN_DIFF_MIN = -64;  // the differences a height code can hold
constexpr int32_t TERRAIN_DIFF_TOP = 64;

enum ChunkFileStatus : int32_t {
  CHUNK_FILE_OK = 0,
  CHUNK_FILE_EMPTY,         // no tag byte
  CHUNK_FILE_SHORT_RAW,     // a raw chunk of fewer than 16,384 values
  CHUNK_FILE_RLE,           // the refused 'R' form
  CHUNK_FILE_UNKNOWN_TAG,
  CHUNK_FILE_SPARSE_COUNT,  // a sparse count below 0 or above 16,384
  CHUNK_FILE_SPARSE_SHORT,  // fewer indices and values than the count says
  CHUNK_FILE_SPARSE_INDEX,  // a cell index of 16,384 or more
  CHUNK_FILE_PACK_MODE,     // a packed word whose mode is 9 to 15
};
// A short text for a refusal ("a sparse cell index past the chunk", ...).
const char* ChunkFileStatusText(ChunkFileStatus status);

// The '9' form of the values into out (room for TERRAIN_PACKED_MAX); the bytes written.
size_t PackTerrainChunk(const uint8_t* values, uint8_t* out);
// The values of a '9' form (tag included); codes past the 16,384th are ignored, values the data
// stops short of read 0. CHUNK_FILE_PACK_MODE (values then undefined) for a word of mode 9..15.
ChunkFileStatus UnpackTerrainChunk(const uint8_t* data, size_t size, uint8_t* values);
// The file the writer ships: packed, or sparse when the packed form is at least 3n + 5 bytes for n
// values that are not 0. Out needs TERRAIN_FILE_MAX bytes; the bytes written.
size_t EncodeTerrainChunkFile(const uint8_t* values, uint8_t* out);
// Any chunk file into the 16,384 values. On a refusal the values are left zero.
ChunkFileStatus DecodeTerrainChunkFile(const uint8_t* data, size_t size, uint8_t* values);

// The height code of current - shipped (each 0..255) into out (room for TERRAIN_DIFF_MAX); the bytes
// written, 0 when nothing differs. A difference outside -64..64 cannot be coded: the code is then
// wrong, which the caller's check finds.
size_t EncodeHeightDiff(const uint8_t* current, const uint8_t* shipped, uint8_t* out);
enum HeightDiffStatus : int32_t {
  HEIGHT_DIFF_OK = 0,
  HEIGHT_DIFF_OVERRUN,  // the code holds more than 16,384 differences
};
// Adds the code's differences to heights (16,384 values, as ints so nothing wraps); values past
// the code's end keep their height. On an overrun nothing is added.
HeightDiffStatus ApplyHeightDiff(const uint8_t* code, size_t size, int32_t* heights);
