/*
 * Moves values between memory and one global stream in the direction QxSerial.reading gives, and
 * finds files through search prefixes. The typed functions turn a bit count into a byte width and
 * go through moveElements to move, the one place that reads or writes the stream and applies the
 * read limit. A stream must be opened before them and closed after; without a handle they move
 * nothing. Compressed channels are built from the same functions, with some integer types stored
 * against an offset. The pending hash is a single slot that passes a value to the next object
 * reading itself.
 */
#include "util/serial.h"

#include <cstdio>
#include <cstring>

#include "qxcrt/files.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "util/managed.h"

QxSerialState QxSerial = {false, 0, 0, 0, 0, false, 0};

namespace {

bool g_pendingSet = false;
uint32_t g_pendingHash = 0;
const char* const* g_readPrefixes = nullptr;
const char* g_writePrefix = nullptr;

void reportAndBreak(const char* text) {
  QxCrtErrorShow("%s", text);
  if (zyrDebugIsDebuggerPresent()) asm volatile("int3");
}

uint32_t move(void* bytes, uint32_t count) {
  if (!QxSerial.handle || count == 0) return 0;
  if (QxSerial.reading && QxSerial.readLimit > 0) {
    const int64_t at = zyrFileTell(QxSerial.handle);
    // With a limit of 100 and the stream at 90, 10 bytes are left: a request for 16 reads 10 and
    // sets limitReached. A failed tell or a position past the limit counts as nothing left.
    const int64_t left = at < 0 || at > QxSerial.readLimit ? 0 : QxSerial.readLimit - at;
    if (left < count) {
      count = static_cast<uint32_t>(left);
      QxSerial.limitReached = true;
    }
    if (count == 0) return 0;
  }
  if (QxSerial.reading) return zyrFileRead(bytes, 1, count, QxSerial.handle);
  return zyrFileWrite(bytes, 1, count, QxSerial.handle);
}

// The natural call moves everything in one transfer; otherwise each element moves its low
// `width` bytes and the pointer advances by the stride.
uint32_t moveElements(void* first, int count, int width, int stride, bool natural) {
  if (!first || count <= 0) return 0;
  if (natural) return move(first, static_cast<uint32_t>(count) * static_cast<uint32_t>(width));
  uint32_t moved = 0;
  unsigned char* p = static_cast<unsigned char*>(first);
  for (int i = 0; i < count; ++i, p += stride) {
    // On a read only the low bytes are filled; those above keep what the caller had there, so
    // narrow unsigned targets need clearing beforehand.
    uint32_t got = move(p, static_cast<uint32_t>(width));
    moved += got;
    // A short element ends the loop, since whatever follows in the stream no longer lines up with
    // elements. Its partial bytes are still in the returned total.
    if (got != static_cast<uint32_t>(width)) break;
  }
  return moved;
}

int clampWidth(int width, int most) { return width < 1 ? 1 : (width > most ? most : width); }

}  // namespace

void QxSerialFileOpen(const char* path, int mode) {
  // Set before the open because the mode string and the error text depend on it, and it stays set
  // even if the open fails.
  QxSerial.reading = (mode == 1);
  QxSerial.readLimit = 0;
  QxSerial.limitReached = false;
  QxSerial.handle = QxFileOpenSearched(path, QxSerial.reading ? "rb" : "wb");
  if (!QxSerial.handle) {
    char caption[256];
    const char* hint = zyrConfigGetString("zyr", "SysAppCaption", caption) == 0
                           ? "Did you include this file in your zpf's \"assets\" block?"
                           : "";
    char text[600];
    std::snprintf(text, sizeof text, "Cannot open file %s for serialising (%s). %s",
                  path ? path : "", QxSerial.reading ? "read" : "write", hint);
    reportAndBreak(text);
  }
}

void QxSerialMemoryOpen(void* block, uint32_t size, int mode) {
  QxSerial.reading = (mode == 1);
  QxSerial.readLimit = 0;
  QxSerial.limitReached = false;
  QxSerial.handle = zyrFileOpenFromMemory(block, size);
  if (!QxSerial.handle) reportAndBreak("Could not open memory block for serialising");
}

// The reading flag is left as it was, so CQxManagedList::ResolveAll still works after the stream
// that was read has been closed.
void QxSerialClose() {
  if (QxSerial.handle) zyrFileClose(QxSerial.handle);
  QxSerial.handle = 0;
  QxSerial.readLimit = 0;
  QxSerial.limitReached = false;
}

uint32_t QxSerialU32(uint32_t* first, int count, int bits, int stride) {
  // Rounds up to whole bytes: 12 bits give (12 + 7) / 8 = 2, so each element moves its two low
  // bytes.
  int width = clampWidth((bits + 7) / 8, 4);
  return moveElements(first, count, width, stride, bits == 32 && stride == 4);
}
uint32_t QxSerialU16(uint16_t* first, int count, int bits, int stride) {
  int width = clampWidth((bits + 7) / 8, 2);
  return moveElements(first, count, width, stride, bits == 16 && stride == 2);
}
uint32_t QxSerialU8(uint8_t* first, int count, int, int stride) {
  return moveElements(first, count, 1, stride, stride == 1);
}
uint32_t QxSerialChar(char* first, int count, int, int stride) {
  return moveElements(first, count, 1, stride, stride == 1);
}
uint32_t QxSerialS8(int8_t* first, int count, int, int stride) {
  return moveElements(first, count, 1, stride, stride == 1);
}

uint32_t QxSerialS32(int32_t* first, int count, int bits, int stride) {
  // For signed types bits leaves out the sign, hence + 8 and not + 7: 31 gives 39 / 8 = 4 bytes,
  // 12 gives 20 / 8 = 2, and 8 gives 2 because the sign needs a ninth bit.
  int width = clampWidth((bits + 8) / 8, 4);
  uint32_t moved = moveElements(first, count, width, stride, bits == 31 && stride == 4);
  if (QxSerial.reading && bits < 31 && bits >= 0 && first) {
    unsigned char* p = reinterpret_cast<unsigned char*>(first);
    // Only elements that arrived whole are sign-extended. With width 2 and 5 bytes moved, the
    // first two are and the third is left alone.
    for (int i = 0; i < count && static_cast<uint32_t>(i + 1) * width <= moved; ++i, p += stride) {
      uint32_t raw;
      std::memcpy(&raw, p, 4);
      // Brings the sign, at bit number `bits`, up to bit 31 and shifts it back down. For 12 bits
      // the shift is 19, so 0x1FFF becomes -1; stale bytes above the ones read are pushed out on
      // the way.
      int32_t value = static_cast<int32_t>(raw << (31 - bits)) >> (31 - bits);
      std::memcpy(p, &value, 4);
    }
  }
  return moved;
}

uint32_t QxSerialS16(int16_t* first, int count, int bits, int stride) {
  int width = clampWidth((bits + 8) / 8, 2);
  uint32_t moved = moveElements(first, count, width, stride, bits == 15 && stride == 2);
  if (QxSerial.reading && bits < 15 && bits >= 0 && first) {
    unsigned char* p = reinterpret_cast<unsigned char*>(first);
    for (int i = 0; i < count && static_cast<uint32_t>(i + 1) * width <= moved; ++i, p += stride) {
      uint16_t raw;
      std::memcpy(&raw, p, 2);
      // Done in 32 bits with the same shifts as QxSerialS32: 7 bits give a shift of 24, so a low
      // byte of 0xFF becomes -1 whatever the upper byte held.
      int32_t wide = static_cast<int32_t>(static_cast<uint32_t>(raw) << (31 - bits)) >> (31 - bits);
      int16_t value = static_cast<int16_t>(wide);
      std::memcpy(p, &value, 2);
    }
  }
  return moved;
}

uint32_t QxSerialBool(bool* first, int count, int, int stride) {
  if (!first || count <= 0) return 0;
  unsigned char* p = reinterpret_cast<unsigned char*>(first);
  uint32_t moved = 0;
  for (int i = 0; i < count; ++i, p += stride) {
    uint8_t byte = 0;
    if (QxSerial.reading) {
      if (move(&byte, 1) != 1) break;
      // Any non-zero byte becomes true before it is stored, because a bool holding a pattern other
      // than 0 or 1 is undefined to read.
      bool value = byte != 0;
      std::memcpy(p, &value, 1);
    } else {
      byte = *p ? 1 : 0;
      if (move(&byte, 1) != 1) break;
    }
    ++moved;
  }
  return moved;
}

uint32_t QxSerialFloat(float* first, int count, int bits, int stride) {
  if (!first || count <= 0) return 0;
  // Both conditions are needed for the plain form. Three floats take 12 bytes here, but 15 with
  // another stride or bit count, so reader and writer must pass matching arguments.
  if (bits == 32 && stride == 4) return move(first, static_cast<uint32_t>(count) * 4);
  // Five bytes each: the float and the byte after it, which readers discard. The last element's
  // fifth byte may lie past the caller's array, so a 0 is written in its place.
  unsigned char* p = reinterpret_cast<unsigned char*>(first);
  uint32_t moved = 0;
  for (int i = 0; i < count; ++i, p += stride) {
    unsigned char five[5];
    if (QxSerial.reading) {
      uint32_t got = move(five, 5);
      moved += got;
      // The float is copied out only once all five bytes have come, so a cut element keeps its old
      // value.
      if (got != 5) break;
      std::memcpy(p, five, 4);
    } else {
      std::memcpy(five, p, 4);
      five[4] = (i + 1 < count && stride > 4) ? p[4] : 0;
      uint32_t put = move(five, 5);
      moved += put;
      if (put != 5) break;
    }
  }
  return moved;
}

// Any other stride steps by exactly that stride: rounding it down to whole doubles would put
// every element of a 4-byte stride on one address. The stream bytes are the same either way.
uint32_t QxSerialDouble(double* first, int count, int, int stride) {
  return moveElements(first, count, 8, stride, stride == 8);
}

uint32_t QxSerialU16Pair(uint16_t* pair) { return QxSerialU16(pair, 2); }

uint32_t QxSerialString(char* text, int bufferSize) {
  if (!text) return 0;
  if (!QxSerial.reading) {
    // The terminating zero is written too, as it is what ends the text for the reader; bufferSize
    // plays no part in writing.
    uint32_t length = static_cast<uint32_t>(std::strlen(text)) + 1;
    return move(text, length);
  }
  uint32_t moved = 0;
  int stored = 0;
  for (;;) {
    char c = 0;
    if (move(&c, 1) != 1) break;
    ++moved;
    // With bufferSize 4, "abcdef" is kept as "abc", yet all 7 bytes are consumed and the return
    // value is 7, so the next value is read from the right place.
    if (stored < bufferSize - 1) text[stored++] = c;
    if (c == 0) break;
  }
  // Needed when the text was cut or the stream ended before its zero.
  if (bufferSize > 0) text[stored < bufferSize ? stored : bufferSize - 1] = 0;
  return moved;
}

uint32_t QxSerialManagedHash(CQxManaged** slot) {
  if (!slot) return 0;
  uint32_t hash = 0;
  if (!QxSerial.reading) {
    hash = *slot ? (*slot)->m_nameHash : 0;
    return QxSerialU32(&hash, 1);
  }
  uint32_t moved = QxSerialU32(&hash, 1);
  // Until Resolve runs the slot holds a number and must not be followed as a pointer. A short read
  // leaves it unchanged.
  if (moved == 4) *reinterpret_cast<uintptr_t*>(slot) = hash;
  return moved;
}

namespace {

int channelWidth(int code) {
  switch (code) {
    case 1: case 3: case 4: return 1;
    case 5: case 6: return 2;
    case 7: case 8: case 9: return 4;
    case 10: return 8;
    // A width of 0 makes QxSerialCompressed pass over the word: nothing moves and the cursor stays
    // where it is.
    default: return 0;
  }
}

// Offset-coded channels: values stored relative to the midpoint of their range, so that like
// bytes lie together. Any offset decodes, since the same value is added back.
template <typename T>
void offsetCoded(unsigned char* cursor, int channels, int count, int stride, int64_t startMin,
                 int64_t startMax) {
  T offset = 0;
  if (!QxSerial.reading) {
    // The signed types start with lo at their maximum and hi at their minimum, so the first value
    // sets both. The uint8_t range starts at 127 to 128 and can only widen. The 64-bit type keeps
    // the sum of two int32_t extremes from overflowing.
    int64_t lo = startMin, hi = startMax;
    for (int j = 0; j < channels; ++j)
      for (int i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, cursor + j * sizeof(T) + static_cast<size_t>(i) * stride, sizeof(T));
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
    int64_t sum = lo + hi;
    // Halves towards minus infinity for either sign: a sum of 5 gives 2, and a sum of -3 gives -2.
    offset = static_cast<T>(sum >= 0 ? sum / 2 : -((-sum + 1) / 2));
  }
  auto shift = [&](bool add) {
    for (int j = 0; j < channels; ++j)
      for (int i = 0; i < count; ++i) {
        unsigned char* p = cursor + j * sizeof(T) + static_cast<size_t>(i) * stride;
        T v;
        std::memcpy(&v, p, sizeof(T));
        using U = std::make_unsigned_t<T>;
        // Unsigned arithmetic wraps by definition, so adding undoes subtracting even out of range:
        // for uint8_t, 5 - 69 is stored as 192, and 192 + 69 comes back as 5.
        U u = add ? static_cast<U>(static_cast<U>(v) + static_cast<U>(offset))
                  : static_cast<U>(static_cast<U>(v) - static_cast<U>(offset));
        std::memcpy(p, &u, sizeof(T));
      }
  };
  // Writing codes the values in the caller's own memory, so the array holds shifted values until
  // the last step and must not be constant or in use elsewhere.
  if (!QxSerial.reading) shift(false);
  move(&offset, sizeof(T));
  for (int j = 0; j < channels; ++j)
    moveElements(cursor + j * sizeof(T), count, sizeof(T), stride, stride == sizeof(T));
  // Runs in both directions: it decodes after a read, and gives the caller the original values
  // back after a write.
  shift(true);
}

}  // namespace

void QxSerialCompressed(const uint16_t* format, void* first, int count, int stride) {
  if (!format || !first || count <= 0) return;
  unsigned char* cursor = static_cast<unsigned char*>(first);
  // The low four bits are the type code, with 0 ending the list; bit 4 marks a skipped entry, and
  // the bits from 6 up count channels, 0 meaning one. So 0xC5 is code 5 with three channels.
  for (const uint16_t* word = format; (*word & 0xF) != 0; ++word) {
    int code = *word & 0xF;
    bool skipped = (*word & 0x10) != 0;
    int channels = *word >> 6;
    if (channels == 0) channels = 1;
    int width = channelWidth(code);
    if (!skipped && width) {
      switch (code) {
        case 1: offsetCoded<uint8_t>(cursor, channels, count, stride, 127, 128); break;
        case 3: offsetCoded<int8_t>(cursor, channels, count, stride, INT8_MAX, INT8_MIN); break;
        case 5: offsetCoded<int16_t>(cursor, channels, count, stride, INT16_MAX, INT16_MIN); break;
        case 7: offsetCoded<int32_t>(cursor, channels, count, stride, INT32_MAX, INT32_MIN); break;
        default:
          for (int j = 0; j < channels; ++j) {
            unsigned char* channel = cursor + j * width;
            if (code == 4) QxSerialU8(channel, count, 8, stride);
            else if (code == 6) QxSerialU16(reinterpret_cast<uint16_t*>(channel), count, 16, stride);
            else if (code == 8) QxSerialU32(reinterpret_cast<uint32_t*>(channel), count, 32, stride);
            else if (code == 9) QxSerialFloat(reinterpret_cast<float*>(channel), count, 32, stride);
            else if (code == 10) QxSerialDouble(reinterpret_cast<double*>(channel), count, 64, stride);
          }
      }
    }
    // Skipped channels still occupy the element in memory: 0xD5 moves nothing but advances by 3 *
    // 2 = 6 bytes.
    cursor += channels * width;
  }
}

void QxSerialSetPendingHash(uint32_t hash) {
  // There is one slot, so a second hash set before the first is taken replaces it.
  g_pendingSet = true;
  g_pendingHash = hash;
}
bool QxSerialTakePendingHash(uint32_t* hash) {
  if (!g_pendingSet) return false;
  // Cleared on taking, so that one object uses the hash and the next reads its own from the
  // stream.
  g_pendingSet = false;
  *hash = g_pendingHash;
  return true;
}

// ---- search paths ------------------------------------------------------------------------------

void QxFileSetSearchPaths(const char* const* readPrefixes, const char* writePrefix) {
  // Only the pointers are kept; the list and its strings must stay alive while files are looked
  // up.
  g_readPrefixes = readPrefixes;
  g_writePrefix = writePrefix;
}

namespace {
bool joined(char result[256], const char* prefix, const char* path) {
  int n = std::snprintf(result, 256, "%s/%s", prefix, path);
  return n >= 0 && n < 256;
}
}  // namespace

bool QxFileFindPath(const char* path, const char* mode, char result[256]) {
  if (!path || !result || std::strlen(path) > 255) return false;
  // An r anywhere in the mode selects the read search, so "r+b" also looks for an existing file.
  bool reading = mode && (std::strchr(mode, 'r') || std::strchr(mode, 'R'));
  if (reading) {
    // Prefixes are tried in list order and the first existing file wins; the bare path comes last.
    if (g_readPrefixes)
      for (const char* const* prefix = g_readPrefixes; *prefix; ++prefix)
        if (joined(result, *prefix, path) && zyrFileCheckExists(result)) return true;
    std::snprintf(result, 256, "%s", path);
    return zyrFileCheckExists(result);
  }
  if (!g_writePrefix) {
    std::snprintf(result, 256, "%s", path);
    return true;
  }
  if (!joined(result, g_writePrefix, path)) return false;
  char directory[256];
  // The cut at the last slash is made on a copy, because result must keep the file name.
  std::snprintf(directory, sizeof directory, "%s", result);
  char* slash = std::strrchr(directory, '/');
  if (slash) {
    *slash = 0;
    // A failure here is not passed on; true means that the path was built, not that it can be
    // opened.
    QxFileMakeDirs(directory);
  }
  return true;
}

zyrFile QxFileOpenSearched(const char* path, const char* mode) {
  char found[256];
  if (!QxFileFindPath(path, mode, found)) return 0;
  return zyrFileOpen(found, mode);
}

bool QxFileExistsSearched(const char* path) {
  char found[256];
  // The read mode matters: a write mode would create directories and not test for the file.
  return QxFileFindPath(path, "rb", found);
}

int QxFileMakeDirs(const char* path) {
  if (!path) return 1;
  if (zyrFileGetFileInt(path, 1) == 1) return 0;
  // The longest path that fits the 128-byte copy with its terminator.
  if (std::strlen(path) > 127) return 1;
  char copy[128];
  std::snprintf(copy, sizeof copy, "%s", path);
  QxCrtPathNormalise(copy, true);
  char* start = copy;
  if (char* scheme = std::strstr(copy, "://")) start = scheme + 3;
  for (char* p = start;; ++p) {
    if (*p == '/' || *p == 0) {
      char saved = *p;
      *p = 0;
      // Each slash is briefly replaced by a zero, so copy names the path up to there. The first
      // two tests skip an empty leading part, as in "/a".
      if (copy[0] && p != start && zyrFileGetFileInt(copy, 1) != 1 && zyrFileMakeDirectory(copy) != 0) {
        *p = saved;
        return 1;
      }
      *p = saved;
      if (saved == 0) break;
    }
  }
  return 0;
}
