/*
 * Converts text between UTF-16 and UTF-8 in one pass. Given no buffer, each function runs the same
 * loop only to count, so a caller can ask for the size first and then fill. Whatever was written
 * before a -1 return stays in the buffer. Malformed UTF-8 does not fail the call.
 */
#include "util/utf.h"

namespace {

constexpr uint16_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

int QxUtf16ToUtf8(const uint16_t* text, int count, char* out, int size) {
  if (!text) return 0;
  if (count < 0) {
    count = 0;
    while (text[count]) ++count;
  }
  int length = 0;
  for (int i = 0; i < count; ++i) {
    const unsigned unit = text[i];
    unsigned char bytes[3];
    int n;
    if (unit < 0x80) {
      bytes[0] = static_cast<unsigned char>(unit);
      n = 1;
    } else if (unit < 0x800) {
      bytes[0] = static_cast<unsigned char>(0xC0 | unit >> 6);
      bytes[1] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
      n = 2;
    } else {
      bytes[0] = static_cast<unsigned char>(0xE0 | unit >> 12);
      bytes[1] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
      n = 3;
    }
    if (out) {
      if (length + n > size) return -1;
      for (int k = 0; k < n; ++k) out[length + k] = static_cast<char>(bytes[k]);
    }
    length += n;
  }
  return length;
}

int QxUtf8ToUtf16(const char* text, int count, uint16_t* out, int capacity) {
  if (!text) return 0;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
  if (count < 0) {
    count = 0;
    while (in[count]) ++count;
    ++count;  // the terminating zero is converted too
  }
  int produced = 0;
  int i = 0;
  while (i < count) {
    const unsigned char lead = in[i];
    const int left = count - i - 1;  // bytes after the lead
    uint16_t unit = kReplacement;
    int used = 1;
    bool cut = false;
    if (lead < 0x80) {
      unit = lead;
    } else if (lead < 0xC0) {
      // a continuation without a lead
    } else if (lead < 0xE0) {
      if (left < 1) {
        cut = true;
      } else if (isContinuation(in[i + 1])) {
        used = 2;
        // C0 and C1 could only encode values below 0x80, so such a pair is consumed but gives one
        // U+FFFD.
        if (lead >= 0xC2) unit = static_cast<uint16_t>(((lead & 0x1F) << 6) | (in[i + 1] & 0x3F));
      }
    } else if (lead < 0xF0) {
      if (left < 1) {
        cut = true;
      } else if (!isContinuation(in[i + 1])) {
        // the lead alone
      } else if (left < 2) {
        cut = true;
      } else if (!isContinuation(in[i + 2])) {
        used = 2;
      } else {
        used = 3;
        // The 16-bit cast drops the lead's marker bits: E2 82 AC gives 0xE2000 | 0x80 | 0x2C, cut
        // to 0x20AC. E0 with a second byte below A0 is an overlong form and stays U+FFFD.
        if (!(lead == 0xE0 && in[i + 1] < 0xA0))
          unit = static_cast<uint16_t>((lead << 12) | ((in[i + 1] & 0x3F) << 6) | (in[i + 2] & 0x3F));
      }
    } else if (lead < 0xFE) {
      // The continuation bytes present are skipped with their lead, so F0 9F 98 80 yields one
      // U+FFFD, not four.
      const int most = lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
      int k = 0;
      while (k < most && k < left && isContinuation(in[i + 1 + k])) ++k;
      if (k < most && k == left) cut = true;
      used = 1 + k;
    }
    if (out) {
      if (produced >= capacity) return -1;
      out[produced] = unit;
    }
    ++produced;
    // The input ended inside a sequence; the single U+FFFD just counted stands for all the bytes
    // left.
    if (cut) break;
    i += used;
  }
  return produced;
}
