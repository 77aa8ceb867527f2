/*
 * Supplies the loader's own string, memory, number parsing, formatting, scanning and UTF
 * conversion routines, some of which depart from the standard C functions they resemble. Printing
 * goes through one format engine that writes into a sink; the public print functions choose
 * whether the sink is bounded and add the terminator afterwards. Scanning reads through an input
 * with one character of pushback, collects numeric fields in a static token buffer and mostly
 * hands them to the number parsers here, while string fields go to the caller's buffer or to a
 * growing heap block. Since that token buffer and the scan set are shared, two scans must not
 * overlap. Character classes and case folding cover ASCII only and consult no locale.
 */
#include "clib.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>

namespace {

// Codes 9 to 13 are tab, newline, vertical tab, form feed and carriage return. The end marker -1
// is not a space, so skipping loops stop on it.
bool isSpace(int c) { return c == ' ' || (c >= 9 && c <= 13); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

// p + n passes the end of the address space.
bool wraps(const void* p, size_t n) {
  // Unsigned addition wraps, so a sum below the start means the range runs over the end. A length
  // of 0 gives equal values and counts as no wrap.
  return reinterpret_cast<uintptr_t>(p) + n < reinterpret_cast<uintptr_t>(p);
}

// Widths and precisions from a format saturate instead of overflowing.
int addDigit(int value, int digit) {
  // Tested before multiplying, because the product itself could overflow. 214748364 followed by 7
  // gives 2147483647; followed by 8 the limit is 214748363, so the result saturates, and it stays
  // saturated for further digits.
  if (value > (0x7fffffff - digit) / 10) return 0x7fffffff;
  return value * 10 + digit;
}

}  // namespace

// ---- Strings and memory -----------------------------------------------------------------------

size_t clibStrlen(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

size_t clibStrnlen(const char* s, size_t n) {
  size_t i = 0;
  while (i < n && s[i]) ++i;
  return i;
}

// Counts 16-bit units, not characters: a surrogate pair counts as two.
size_t clibWcslen(const uint16_t* w) {
  size_t n = 0;
  while (w[n]) ++n;
  return n;
}

char* clibStrcpy(char* dst, const char* src) {
  char* d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

// Fills the rest of the n bytes with zeros. A source of n or more characters leaves no terminator:
// n = 3 with "abcd" stores just "abc".
char* clibStrncpy(char* dst, const char* src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

// Takes at most n characters and then adds a terminator, so the destination may need its present
// length plus n plus 1 bytes.
char* clibStrncat(char* dst, const char* src, size_t n) {
  char* d = dst + clibStrlen(dst);
  for (size_t i = 0; i < n && src[i]; ++i) *d++ = src[i];
  *d = 0;
  return dst;
}

// Returns the full source length, so a result of size or more tells the caller that the text was
// cut. Size 4 with "abcdef" stores "abc" and returns 6. With size 0 nothing is written.
size_t clibStrlcpy(char* dst, const char* src, size_t size) {
  const size_t length = clibStrlen(src);
  if (size == 0) return length;
  const size_t n = length < size - 1 ? length : size - 1;
  for (size_t i = 0; i < n; ++i) dst[i] = src[i];
  dst[n] = 0;
  return length;
}

// Returns the length the joined text would have had. Size 6, "abc" plus "defg": room is 2, the
// buffer becomes "abcde" and the result is 7.
size_t clibStrlcat(char* dst, const char* src, size_t size) {
  const size_t have = clibStrnlen(dst, size);
  const size_t length = clibStrlen(src);
  if (have == size) return size + length;  // no terminator within the buffer: nothing fits
  size_t room = size - have - 1;
  size_t n = length < room ? length : room;
  for (size_t i = 0; i < n; ++i) dst[have + i] = src[i];
  dst[have + n] = 0;
  return have + length;
}

char* clibStrchr(const char* s, int c) {
  const char ch = static_cast<char>(c);
  // A search for 0 finds nothing, where the standard strchr would return the terminator's address.
  // clibStrrchr behaves the same, since its loop ends before looking at the terminator.
  if (ch == 0) return nullptr;
  for (; *s; ++s)
    if (*s == ch) return const_cast<char*>(s);
  return nullptr;
}

char* clibStrrchr(const char* s, int c) {
  const char ch = static_cast<char>(c);
  const char* found = nullptr;
  for (; *s; ++s)
    if (*s == ch) found = s;
  return const_cast<char*>(found);
}

char* clibStrstr(const char* s, const char* t) {
  // This test comes before the one for an empty pattern, so an empty text gives null even when the
  // pattern is empty too.
  if (!*s) return nullptr;
  if (!*t) return const_cast<char*>(s);
  for (; *s; ++s) {
    size_t i = 0;
    while (t[i] && s[i] == t[i]) ++i;
    if (!t[i]) return const_cast<char*>(s);
  }
  return nullptr;
}

// Compares as unsigned bytes, so bytes from 0x80 up sort after ASCII whether or not plain char is
// signed. The result is the byte difference, not just -1, 0 or 1.
int clibStrcmp(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  while (*x && *x == *y) ++x, ++y;
  return *x - *y;
}

int clibStrncmp(const char* a, const char* b, size_t n) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] - y[i];
    if (!x[i]) return 0;
  }
  return 0;
}

int clibToupper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
int clibTolower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// The largest size_t serves as "no limit"; the comparison then ends at the first difference or at
// the common terminator.
int clibStricmp(const char* a, const char* b) {
  return clibStrnicmp(a, b, static_cast<size_t>(-1));
}

// Folding to upper case also decides the order against the characters between the two alphabets:
// "a" becomes 65 and sorts before "_" (95), which folding to lower case would reverse.
int clibStrnicmp(const char* a, const char* b, size_t n) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) {
    const int p = clibToupper(x[i]), q = clibToupper(y[i]);
    if (p != q) return p - q;
    if (!p) return 0;
  }
  return 0;
}

int clibMemcmp(const void* a, const void* b, size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return x[i] - y[i];
  return 0;
}

void* clibMemcpy(void* dst, const void* src, size_t n) {
  using Word = uint32_t __attribute__((may_alias));
  // OR-ing both addresses and the length lets one mask test that all three are multiples of 4. A
  // 24-byte aligned copy takes six word moves; 25 bytes go one at a time. The word type is marked
  // may_alias because the memory may hold objects of other types. Both paths copy upwards, so
  // overlapping blocks belong to clibMemmove.
  const bool words = n >= 16 && ((reinterpret_cast<uintptr_t>(dst) | reinterpret_cast<uintptr_t>(src) | n) & 3) == 0;
  if (words) {
    Word* d = static_cast<Word*>(dst);
    const Word* s = static_cast<const Word*>(src);
    for (size_t i = 0; i < n / 4; ++i) d[i] = s[i];
  } else {
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
  }
  return dst;
}

void* clibMemmove(void* dst, const void* src, size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  // The direction keeps source bytes from being overwritten before they are read: upwards when the
  // destination lies below the source, downwards otherwise.
  if (d < s) {
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
  } else {
    for (size_t i = n; i > 0; --i) d[i - 1] = s[i - 1];
  }
  return dst;
}

void* clibMemset(void* p, int c, size_t n) {
  // A range that would run past the end of the address space is left untouched, and the pointer is
  // returned just as after a fill.
  if (wraps(p, n)) return p;
  auto* d = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(c);
  return p;
}

void clibMemzero(void* p, size_t n) { clibMemset(p, 0, n); }

void* clibCalloc(void*, unsigned count, unsigned size) {
  // Multiplied in 64 bits so that the product cannot wrap: 65536 times 65536 would be 0 in 32
  // bits, but here it exceeds the limit and gives null. The first argument is ignored.
  const uint64_t bytes = static_cast<uint64_t>(count) * size;
  if (bytes > 0xffffffffu) return nullptr;
  // An empty request still gets one byte, so a null result means failure and nothing else.
  return std::calloc(1, bytes ? static_cast<size_t>(bytes) : 1);
}

void clibCallocFree(void*, void* block) { std::free(block); }

// A size of 0 is raised to 1 here and in clibHeapRealloc, so null means failure and a resize to 0
// cannot free the block. After a failed resize the old block is still valid, which outReserve
// depends on.
void* clibHeapAlloc(size_t size) { return std::malloc(size ? size : 1); }
void* clibHeapRealloc(void* block, size_t size) { return std::realloc(block, size ? size : 1); }
void clibHeapFree(void* block) { std::free(block); }

// ---- Number parsing ---------------------------------------------------------------------------

namespace {

// Digit value for clibStrtol: letters in either case, upper case only above base 10.
int strtolDigit(int c, int base) {
  int v;
  if (isDigit(c)) v = c - '0';
  else if (c >= 'a' && c <= 'z') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'Z' && base > 10) v = c - 'A' + 10;
  else return -1;
  // Digits too large for the base end the number: '8' in base 8 gives -1, while 'f' in base 16
  // gives 15.
  return v < base ? v : -1;
}

int hexDigit(int c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// On return, end points past the last digit used, or at the start of the text when nothing was
// converted. A number out of range is not clamped: the value wraps and fits turns false. A base
// outside 0 and 2 to 36 gives 0 with nothing consumed.
int64_t clibStrtolWhole(const char* s, char** end, int base, bool* fits) {
  const char* p = s;
  if (end) *end = const_cast<char*>(s);
  if (fits) *fits = true;
  if (base != 0 && (base < 2 || base > 36)) return 0;
  while (isSpace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  if (*p == '+') ++p;
  // A "0x" prefix that no digit follows leaves the 0 as the whole number.
  const char* zero = nullptr;
  // Only a lower-case x counts as a prefix here, while clibStrtoul takes either case.
  if ((base == 16 || base == 0) && p[0] == '0' && p[1] == 'x') {
    zero = p;
    p += 2;
    base = 16;
  } else if (base == 0) {
    // The leading 0 that selects octal is not skipped; it is read as the first digit, so a lone
    // "0" still converts.
    base = p[0] == '0' ? 8 : 10;
  }
  // Accumulated modulo 2^64, so that the low 32 bits are clibStrtol's wrapped value; whether the
  // number stayed within 64 bits is kept apart.
  uint64_t value = 0;
  bool over = false;
  const char* first = p;
  for (int d; (d = strtolDigit(static_cast<unsigned char>(*p), base)) >= 0; ++p) {
    const uint64_t next = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Asks whether value * base + d would pass 2^64 - 1 without computing it. In base 10,
    // 1844674407370955161 followed by 5 still fits; followed by 6 it makes exactly 2^64 and sets
    // the flag.
    if (value > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) over = true;
    value = next;
  }
  if (p == first) {
    if (!zero) return 0;
    // For "0xg" the number is the 0 alone, and end is set to the x.
    p = zero + 1;
  }
  if (end) *end = const_cast<char*>(p);
  // The negative range reaches one further: 9223372036854775808 fits with a minus sign but not
  // without one.
  if (fits) *fits = !over && value <= (negative ? uint64_t{1} << 63 : static_cast<uint64_t>(INT64_MAX));
  // Negated while unsigned, because negating the smallest 64-bit value as a signed number would
  // overflow.
  return static_cast<int64_t>(negative ? 0u - value : value);
}

// Keeps the low 32 bits instead of clamping: "4294967297" gives 1 and "2147483648" gives the
// smallest int.
int32_t clibStrtol(const char* s, char** end, int base) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(clibStrtolWhole(s, end, base, nullptr))));
}

// Digits come from hexDigit, so letters past f end the number even for bases above 16. Overflow
// wraps modulo 2^32, and a minus sign negates in the same way: "-1" gives 0xffffffff.
uint32_t clibStrtoul(const char* s, char** end, int base) {
  const char* p = s;
  if (end) *end = const_cast<char*>(s);
  if (base != 0 && (base < 2 || base > 36)) return 0;
  while (isSpace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  // The prefix is taken only when a hex digit follows, so "0xg" needs no stepping back: the 0 is
  // read as an ordinary digit and end is left at the x.
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigit(static_cast<unsigned char>(p[2])) >= 0) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = p[0] == '0' ? 8 : 10;
  }
  uint32_t value = 0;
  const char* first = p;
  for (int d; (d = hexDigit(static_cast<unsigned char>(*p))) >= 0 && d < base; ++p)
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  if (p == first) return 0;
  if (end) *end = const_cast<char*>(p);
  return negative ? 0u - value : value;
}

namespace {

// Entry k is the weight of fraction digit k + 1. Fixed constants keep rounding errors from
// building up as they would through repeated division by ten.
constexpr long double kFractionPowers[59] = {
    1e-1L,  1e-2L,  1e-3L,  1e-4L,  1e-5L,  1e-6L,  1e-7L,  1e-8L,  1e-9L,  1e-10L, 1e-11L, 1e-12L,
    1e-13L, 1e-14L, 1e-15L, 1e-16L, 1e-17L, 1e-18L, 1e-19L, 1e-20L, 1e-21L, 1e-22L, 1e-23L, 1e-24L,
    1e-25L, 1e-26L, 1e-27L, 1e-28L, 1e-29L, 1e-30L, 1e-31L, 1e-32L, 1e-33L, 1e-34L, 1e-35L, 1e-36L,
    1e-37L, 1e-38L, 1e-39L, 1e-40L, 1e-41L, 1e-42L, 1e-43L, 1e-44L, 1e-45L, 1e-46L, 1e-47L, 1e-48L,
    1e-49L, 1e-50L, 1e-51L, 1e-52L, 1e-53L, 1e-54L, 1e-55L, 1e-56L, 1e-57L, 1e-58L, 1e-59L};
// These two tables build the part of a decimal exponent below 100: kUnits serves the last digit
// and kTens the one before it.
constexpr long double kUnits[10] = {1e0L, 1e1L, 1e2L, 1e3L, 1e4L, 1e5L, 1e6L, 1e7L, 1e8L, 1e9L};
constexpr long double kTens[10] = {1e0L,  1e10L, 1e20L, 1e30L, 1e40L,
                                   1e50L, 1e60L, 1e70L, 1e80L, 1e90L};

}  // namespace

// Accumulates in long double and narrows once at the end. Digits on either side of the point are
// enough, so "5." and ".5" both convert; without any digit the result is 0 and end stays at the
// start. Hexadecimal, infinity and NaN spellings are not recognised.
double clibStrtod(const char* s, char** end) {
  const char* p = s;
  if (end) *end = const_cast<char*>(s);
  while (isSpace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  long double value = 0;
  bool digits = false;
  for (; isDigit(*p); ++p, digits = true) value = value * 10 + (*p - '0');
  if (*p == '.') {
    ++p;
    for (int k = 0; isDigit(*p); ++p, ++k, digits = true)
      if (k < 59) value += (*p - '0') * kFractionPowers[k];
  }
  if (!digits) return 0;
  if (*p == 'e' || *p == 'E') {
    // The exponent is read through a second pointer, so that "2e" or "2e+" leaves end at the e and
    // converts as 2.
    const char* q = p + 1;
    bool negativeExponent = false;
    if (*q == '-' || *q == '+') negativeExponent = *q++ == '-';
    if (isDigit(*q)) {
      int x = 0;
      // All exponent digits are consumed, but x stops growing once it reaches 1000, so a long
      // exponent cannot overflow it.
      for (; isDigit(*q); ++q)
        if (x < 1000) x = x * 10 + (*q - '0');
      p = q;
      if (x >= 1000) {
        // Out of range: nothing or the largest double. A zero stays zero.
        if (value != 0) value = negativeExponent ? 0 : DBL_MAX;
      } else {
        // For an exponent of 123 this gives 1e3 * 1e20, and the loop then multiplies by 1e100
        // once.
        long double factor = kUnits[x % 10] * kTens[(x % 100) / 10];
        for (int i = 0; i < x / 100; ++i) factor *= 1e100L;
        // Negative exponents divide by the positive power because small powers of ten are exact,
        // whereas their reciprocals are not.
        value = negativeExponent ? value / factor : value * factor;
      }
    }
  }
  if (end) *end = const_cast<char*>(p);
  // A zero never takes the sign, so "-0" returns plain 0.
  if (negative && value != 0) value = -value;
  return static_cast<double>(value);
}

// ---- Formatting -------------------------------------------------------------------------------

namespace {

// Without bounded, limit is ignored and the caller must provide enough room. The count covers
// bytes stored, not bytes wanted, so a cut-off result cannot tell how much space was needed.
struct Sink {
  char* buffer;
  size_t limit;  // bytes that may be stored
  bool bounded;
  size_t count;  // bytes stored
};

void put(Sink& sink, char c) {
  if (sink.bounded && sink.count >= sink.limit) return;
  sink.buffer[sink.count++] = c;
}

// A count of zero or less writes nothing, which lets callers pass width minus length unchecked.
// Leaving at a full sink matters because a width may be as large as 2147483647.
void putRepeat(Sink& sink, char c, int64_t n) {
  for (; n > 0; --n) {
    if (sink.bounded && sink.count >= sink.limit) return;
    put(sink, c);
  }
}

// For integers only LEN_L64 and LEN_Z change the argument to 64 bits; LEN_H does not narrow it, so
// "%hd" prints the whole int. LEN_L32 and LEN_W make %s wide, and LEN_H makes %S narrow.
enum Length { LEN_NONE, LEN_H, LEN_L32, LEN_W, LEN_L64, LEN_Z };

// The has flags are needed beside the values: a precision of 0 is meaningful, as it makes %s print
// nothing, and a given width switches off the default digit count of %p and %e.
struct Spec {
  bool space, alt, plus, left, zero;
  int width;         // 0 = none
  bool hasWidth;
  int precision;
  bool hasPrecision;
  Length length;
};

bool isIntegerConversion(char c) {
  return c == 'd' || c == 'i' || c == 'u' || c == 'o' || c == 'x' || c == 'X' || c == 'b';
}

// sign and prefix first, then zeros to the precision (and to the width with '0'), then digits.
void putInteger(Sink& sink, const Spec& spec, uint64_t magnitude, char sign, const char* prefix,
                int base, bool upper) {
  // Base 2 needs the most room, 64 digits for a 64-bit value. Digits are produced lowest first and
  // written out in reverse. The do loop gives 0 one digit, even with a precision of 0.
  char digits[72];
  int n = 0;
  const char* alphabet = upper ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789abcdefghijklmnopqrstuvwxyz";
  do {
    digits[n++] = alphabet[magnitude % static_cast<unsigned>(base)];
    magnitude /= static_cast<unsigned>(base);
  } while (magnitude);
  const int64_t prefixLength = static_cast<int64_t>(clibStrlen(prefix)) + (sign ? 1 : 0);
  // Trace of "%+08.3d" with 42: two digits and one zero for the precision make a body of 4 with
  // the sign; the width then adds four zeros, giving "+0000042". The 0 flag thus works together
  // with a precision, but gives way to left alignment.
  int64_t zeros = spec.hasPrecision && spec.precision > n ? spec.precision - n : 0;
  int64_t body = prefixLength + zeros + n;
  const bool zeroPad = spec.zero && !spec.left;
  if (zeroPad && spec.width > body) {
    zeros += spec.width - body;
    body = spec.width;
  }
  if (!spec.left) putRepeat(sink, ' ', spec.width - body);
  if (sign) put(sink, sign);
  for (const char* p = prefix; *p; ++p) put(sink, *p);
  putRepeat(sink, '0', zeros);
  while (n > 0) put(sink, digits[--n]);
  if (spec.left) putRepeat(sink, ' ', spec.width - body);
}

// This and putPaddedAfter bracket a field; the left flag decides which of them writes the spaces.
// The 0 flag has no effect on fields padded this way.
void putPadded(Sink& sink, const Spec& spec, int64_t length) {
  if (!spec.left) putRepeat(sink, ' ', spec.width - length);
}
void putPaddedAfter(Sink& sink, const Spec& spec, int64_t length) {
  if (spec.left) putRepeat(sink, ' ', spec.width - length);
}

// Integer part as the processor's 32-bit conversion gives it: out of range is 0x80000000.
int32_t truncateTo32(double v) {
  // The bounds are on the value before truncation: -2147483648.5 still truncates into range. The
  // test is written negated so that NaN also takes the out-of-range result.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Width, precision and flags do not reach this conversion. It writes the integer part and at most
// four fraction digits, cut and not rounded: 2.5 gives "2.5", 3 gives "3" and 0.99999 gives
// "0.9999".
void putFixed(Sink& sink, double v) {
  if (v < 0) {
    put(sink, '-');
    v = -v;
  }
  const int32_t whole = truncateTo32(v);
  Spec plain{};
  // The sign has already been dealt with, so a negative whole can only be the out-of-range value:
  // 3e9 prints as -2147483648.
  const bool negativeWhole = whole < 0;
  putInteger(sink, plain,
             negativeWhole ? 0u - static_cast<uint64_t>(static_cast<int64_t>(whole))
                           : static_cast<uint64_t>(whole),
             negativeWhole ? '-' : 0, "", 10, false);
  double fraction = v - __builtin_trunc(v);
  // Whole numbers end here without a point. So do infinity and NaN, whose fraction is NaN and
  // fails both comparisons.
  if (!(fraction > 0 && fraction < 1)) return;
  put(sink, '.');
  for (int i = 0; i < 4 && fraction != 0; ++i) {
    fraction *= 10;
    const int digit = static_cast<int>(fraction);
    put(sink, static_cast<char>('0' + digit));
    fraction -= digit;
  }
}

void putNarrow(Sink& sink, const Spec& spec, const char* s) {
  if (!s) s = "<NULL>";
  // With a precision at most that many bytes are examined, so the text then needs no terminator
  // within them.
  int64_t length = static_cast<int64_t>(spec.hasPrecision ? clibStrnlen(s, static_cast<size_t>(spec.precision)) : clibStrlen(s));
  putPadded(sink, spec, length);
  for (int64_t i = 0; i < length; ++i) put(sink, s[i]);
  putPaddedAfter(sink, spec, length);
}

void putWide(Sink& sink, const Spec& spec, const uint16_t* w) {
  if (!w) {
    putNarrow(sink, spec, nullptr);
    return;
  }
  int64_t length = 0;
  while (w[length] && (!spec.hasPrecision || length < spec.precision)) ++length;
  putPadded(sink, spec, length);
  // Only the low byte of each unit is written: 0x20AC comes out as the byte 0xAC. No encoding
  // takes place.
  for (int64_t i = 0; i < length; ++i) put(sink, static_cast<char>(w[i] & 0xff));
  putPaddedAfter(sink, spec, length);
}

// Each pass of the loop handles one literal character or one whole specification: flags, width,
// precision, length, conversion. Arguments carry no type information, so each conversion must take
// exactly the type the caller passed, or the later ones are read wrongly.
void clibFormat(Sink& sink, const char* format, va_list args) {
  for (const char* f = format; *f;) {
    if (*f != '%') {
      put(sink, *f++);
      continue;
    }
    ++f;
    Spec spec{};
    // Flags may come in any order. A 0 counts as a flag only before the width begins, so "%08d" is
    // the zero flag with width 8.
    for (;; ++f) {
      if (*f == ' ') spec.space = true;
      else if (*f == '#') spec.alt = true;
      else if (*f == '+') spec.plus = true;
      else if (*f == '-') spec.left = true;
      else if (*f == '0') spec.zero = true;
      else break;
    }
    if (*f == '*') {
      ++f;
      // Held in 64 bits so that the smallest int can be negated; the result is then cut to the
      // largest int. A negative width means left alignment by its absolute value.
      int64_t w = va_arg(args, int);
      if (w < 0) {
        spec.left = true;
        w = -w;
      }
      spec.width = w > 0x7fffffff ? 0x7fffffff : static_cast<int>(w);
      spec.hasWidth = true;
    } else {
      for (; isDigit(*f); ++f) {
        spec.width = addDigit(spec.width, *f - '0');
        spec.hasWidth = true;
      }
    }
    if (*f == '.') {
      ++f;
      spec.hasPrecision = true;
      if (*f == '*') {
        ++f;
        const int p = va_arg(args, int);
        // A negative precision argument counts as 0, not as absent, so "%.*s" with -1 prints
        // nothing.
        spec.precision = p < 0 ? 0 : p;
      } else {
        for (; isDigit(*f); ++f) spec.precision = addDigit(spec.precision, *f - '0');
      }
    }
    for (;;) {
      if (f[0] == 'I' && f[1] == '6' && f[2] == '4') {
        spec.length = LEN_L64;
        f += 3;
      } else if (*f == 'L') {
        spec.length = LEN_L64;
        ++f;
      } else if (*f == 'l') {
        // One l means 32 bits. A second one, or an l after another length prefix, makes it 64.
        spec.length = spec.length == LEN_NONE ? LEN_L32 : LEN_L64;
        ++f;
      } else if (*f == 'h') {
        spec.length = LEN_H;
        ++f;
      } else if (*f == 'w') {
        spec.length = LEN_W;
        ++f;
      } else if (*f == 'Z' && isIntegerConversion(f[1])) {
        // Z is a length prefix only in front of an integer conversion. Anywhere else it is the
        // conversion character itself and is printed back by the default case.
        spec.length = LEN_Z;
        ++f;
      } else {
        break;
      }
    }
    const char conversion = *f;
    // The format ended inside a specification: a single % is printed, and stopping here keeps f
    // from stepping over the terminator.
    if (!conversion) {
      put(sink, '%');
      break;
    }
    ++f;
    const bool wide64 = spec.length == LEN_L64 || spec.length == LEN_Z;
    switch (conversion) {
      case 'd':
      case 'i': {
        // A 32-bit argument is sign-extended here but zero-extended for the unsigned conversions
        // below, so "%x" of -1 prints ffffffff and not sixteen digits.
        const int64_t v = wide64 ? va_arg(args, int64_t) : va_arg(args, int32_t);
        // Negating as unsigned gives the right magnitude for the smallest 64-bit value too.
        const uint64_t magnitude = v < 0 ? 0u - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        const char sign = v < 0 ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;
        putInteger(sink, spec, magnitude, sign, "", 10, false);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X':
      case 'b': {
        const uint64_t v = wide64 ? va_arg(args, uint64_t) : va_arg(args, uint32_t);
        const int base = conversion == 'u' ? 10 : conversion == 'o' ? 8 : conversion == 'b' ? 2 : 16;
        const char* prefix = "";
        // The prefix is added for a value of 0 as well, so "%#x" of 0 prints "0x0". Binary has no
        // prefix.
        if (spec.alt && conversion == 'o') prefix = "0";
        if (spec.alt && conversion == 'x') prefix = "0x";
        if (spec.alt && conversion == 'X') prefix = "0X";
        putInteger(sink, spec, v, 0, prefix, base, conversion == 'X');
        break;
      }
      case 'p': {
        // The whole pointer: 16 digits unless a width says otherwise.
        const uint64_t v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
        Spec p = spec;
        // Without a width 0x1234 prints as 0x0000000000001234; "%8p" prints it as two spaces and
        // 0x1234.
        if (!spec.hasWidth) {
          p.hasPrecision = true;
          p.precision = 16;
        }
        putInteger(sink, p, v, 0, "0x", 16, false);
        break;
      }
      case 'e':
      case 'E':
      case 'g':
      case 'G': {
        // Shown as the low 32 bits of the number's representation, as a 32-bit argument slot
        // would have held them; the double is taken whole so the later arguments stay in place.
        const double d = va_arg(args, double);
        uint64_t bits;
        // Copying the bytes reads the representation without breaking the aliasing rules. For 1.5
        // the low half is zero, so "%g" prints 0x00000000.
        std::memcpy(&bits, &d, sizeof bits);
        Spec p = spec;
        if (!spec.hasWidth) {
          p.hasPrecision = true;
          p.precision = 8;
        }
        putInteger(sink, p, bits & 0xffffffffu, 0, "0x", 16, false);
        break;
      }
      case 'f':
        putFixed(sink, va_arg(args, double));
        break;
      case 'c':
      case 'C': {
        // A char arrives as an int through variable arguments. A 0 is stored and counted like any
        // other byte, so the text may then end, for string functions, before the returned length.
        const char c = static_cast<char>(va_arg(args, int) & 0xff);
        putPadded(sink, spec, 1);
        put(sink, c);
        putPaddedAfter(sink, spec, 1);
        break;
      }
      case 's':
        if (spec.length == LEN_L32 || spec.length == LEN_W)
          putWide(sink, spec, va_arg(args, const uint16_t*));
        else
          putNarrow(sink, spec, va_arg(args, const char*));
        break;
      case 'S':
        if (spec.length == LEN_H)
          putNarrow(sink, spec, va_arg(args, const char*));
        else
          putWide(sink, spec, va_arg(args, const uint16_t*));
        break;
      case 'n':
        // Takes its argument to keep the later ones in step, but stores 0 instead of a character
        // count. A null pointer is skipped.
        if (int* target = va_arg(args, int*)) *target = 0;
        break;
      case '%':
        put(sink, '%');
        break;
      // An unknown conversion is printed back with its %, without its flags or width, and takes no
      // argument.
      default:
        put(sink, '%');
        put(sink, conversion);
        break;
    }
  }
}

}  // namespace

// Nothing limits the output, so the buffer must hold the longest possible text and its terminator.
// The result leaves out the terminator.
int clibSprintf(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Sink sink{buffer, 0, false, 0};
  clibFormat(sink, format, args);
  va_end(args);
  buffer[sink.count] = 0;
  return static_cast<int>(sink.count);
}

int clibVsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  // With no room even for a terminator, the buffer is not touched.
  if (size == 0) return -1;
  Sink sink{buffer, size, true, 0};
  // Formatting consumes a copy, so the caller's argument list is still usable afterwards.
  va_list copy;
  va_copy(copy, args);
  clibFormat(sink, format, copy);
  va_end(copy);
  // The terminator goes through the same limit as the text. With size 4, "ab" stores three bytes
  // and returns 2. "abcdef" fills the buffer with "abcd", the terminator is dropped, and the d is
  // overwritten, giving "abc" and 3. An exact fit such as "abc" also returns 3, so the result does
  // not show whether text was cut.
  put(sink, 0);
  if (sink.count == size && buffer[size - 1] != 0) {
    buffer[size - 1] = 0;
    return static_cast<int>(size - 1);
  }
  return static_cast<int>(sink.count - 1);
}

int clibSnprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = clibVsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

// ---- Scanning ---------------------------------------------------------------------------------

namespace {

// Shared by every scan: the scanner runs under the loader lock only.
struct ScannerState {
  char token[256];    // numeric fields; characters past 255 are dropped
  bool member[256];   // the current scan set
};
ScannerState g_scan;

// There is a single pushback slot, so at most one character may be returned between two reads. The
// read count goes down again on pushback, which lets %n report only what was really used.
struct Input {
  const unsigned char* text;
  size_t pos;
  int back;      // pushed-back character or -1
  size_t read;   // characters consumed so far
};

int inGet(Input& in) {
  if (in.back != -1) {
    const int c = in.back;
    in.back = -1;
    ++in.read;
    return c;
  }
  const int c = in.text[in.pos];
  // The position does not move past the terminator, so reading again at the end keeps giving -1.
  if (c == 0) return -1;
  ++in.pos;
  ++in.read;
  return c;
}

void inUnget(Input& in, int c) {
  // The end marker was never counted as read, so returning it must change nothing.
  if (c == -1) return;
  in.back = c;
  --in.read;
}

void inSkipSpace(Input& in) {
  int c;
  while ((c = inGet(in)) != -1 && isSpace(c)) {
  }
  inUnget(in, c);
}

// Both markers are negative and so cannot be mistaken for a character, since decoded codes have at
// most 31 bits.
constexpr int kDecodeEnd = -1;
constexpr int kDecodeBad = -2;

// One UTF-8 character; a stray continuation byte, 0xFE/0xFF or a missing continuation is bad.
int32_t decodeUtf8(Input& in) {
  const int c = inGet(in);
  if (c == -1) return kDecodeEnd;
  if (c < 0x80) return c;
  if (c < 0xC0 || c >= 0xFE) return kDecodeBad;
  const int more = c >= 0xFC ? 5 : c >= 0xF8 ? 4 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  // The longer the sequence, the fewer value bits its first byte holds: the mask is 0x1F with one
  // continuation byte and 0x0F with two. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
  uint32_t code = static_cast<uint32_t>(c) & (0x3Fu >> more);
  for (int i = 0; i < more; ++i) {
    const int d = inGet(in);
    if (d == -1 || (d & 0xC0) != 0x80) {
      // The byte that broke the sequence may begin the next character, so it goes back.
      inUnget(in, d);
      return kDecodeBad;
    }
    code = (code << 6) | (static_cast<uint32_t>(d) & 0x3F);
  }
  return static_cast<int32_t>(code > 0x7fffffff ? 0x7fffffff : code);
}

// Characters above 0xFFFF become U+FFFD instead of a surrogate pair, so each character fills
// exactly one unit.
uint16_t unitOf(int32_t code) { return code > 0xFFFF ? 0xFFFD : static_cast<uint16_t>(code); }

// Destination of a string conversion: the caller's buffer, or a block of the loader's heap that
// grows as the field does.
struct StringOut {
  bool wide;
  bool allocate;
  void** slot;     // allocate: where the block goes
  // At most one of narrow and units is set. Both stay null for a suppressed field, whose
  // characters outPut then counts without storing.
  char* narrow;
  uint16_t* units;
  size_t capacity;  // allocate: units the block holds
  size_t length;
};

bool outStart(StringOut& out, bool wide, bool allocate, void* target) {
  out = {};
  out.wide = wide;
  out.allocate = allocate;
  if (!target) return true;  // suppressed
  // The size of a caller's buffer is not known here, so capacity stays 0 and only the field width
  // limits what is written.
  if (!allocate) {
    if (wide) out.units = static_cast<uint16_t*>(target);
    else out.narrow = static_cast<char*>(target);
    return true;
  }
  out.slot = static_cast<void**>(target);
  const size_t unit = wide ? 2 : 1;
  // The block is stored in the caller's pointer at once and belongs to the caller from then on, to
  // be released as a block of the loader's heap, unless outAbandon takes it back.
  void* block = clibHeapAlloc(100 * unit);
  if (!block) return false;
  out.capacity = 100;
  *out.slot = block;
  if (wide) out.units = static_cast<uint16_t*>(block);
  else out.narrow = static_cast<char*>(block);
  return true;
}

// Keeps room for one more unit and a terminator; false when the block cannot grow.
bool outReserve(StringOut& out) {
  // With a capacity of 100, length 98 still passes; at length 99 the block grows first, because
  // unit 99 would leave no place for the terminator.
  if (!out.allocate || !out.slot || out.length + 1 < out.capacity) return true;
  const size_t unit = out.wide ? 2 : 1;
  void* old = *out.slot;
  size_t capacity = out.capacity * 2;
  void* block = clibHeapRealloc(old, capacity * unit);
  if (!block) {
    // When doubling fails, one more unit is tried, which is just enough for the next character and
    // the terminator. If that fails too, the old block is intact and still has room for a
    // terminator.
    capacity = out.capacity + 1;
    block = clibHeapRealloc(old, capacity * unit);
  }
  if (!block) return false;
  out.capacity = capacity;
  *out.slot = block;
  if (out.wide) out.units = static_cast<uint16_t*>(block);
  else out.narrow = static_cast<char*>(block);
  return true;
}

bool outPut(StringOut& out, uint32_t unit) {
  if (!outReserve(out)) return false;
  if (out.wide && out.units) out.units[out.length] = static_cast<uint16_t>(unit);
  else if (!out.wide && out.narrow) out.narrow[out.length] = static_cast<char>(unit);
  ++out.length;
  return true;
}

// A field that is not assigned: an allocated block goes back, the caller's pointer is cleared.
void outAbandon(StringOut& out) {
  if (out.allocate && out.slot) {
    clibHeapFree(*out.slot);
    *out.slot = nullptr;
  } else {
    // Characters already written to a caller's buffer stay there; only the count is reset.
    out.length = 0;
  }
}

void outTerminate(StringOut& out) {
  if (out.wide && out.units) out.units[out.length] = 0;
  else if (!out.wide && out.narrow) out.narrow[out.length] = 0;
}

int digitOfBase(int c, int base) {
  const int d = hexDigit(c);
  return d >= 0 && d < base ? d : -1;
}

enum ScanSize { SIZE_NONE, SIZE_H, SIZE_L, SIZE_LL };

}  // namespace

// Works through the format and stops at the first mismatch, returning the number of fields stored
// so far. Empty input gives 0, not the -1 that the standard sscanf returns.
int clibVsscanf(const char* string, const char* format, va_list args) {
  Input in{reinterpret_cast<const unsigned char*>(string), 0, -1, 0};
  int assigned = 0;
  bool pendingSpace = false;
  const auto* f = reinterpret_cast<const unsigned char*>(format);
  while (*f) {
    const int fc = *f;
    if (isSpace(fc)) {
      // Whitespace in the format is only noted here and skipped in the input later, once it is
      // known what follows, because most conversions skip leading space by themselves.
      pendingSpace = true;
      ++f;
      continue;
    }
    if (fc >= 0x80) {
      const int c = inGet(in);
      if (c != fc) {
        inUnget(in, c);
        return assigned;
      }
      ++f;
      continue;
    }
    if (fc != '%') {
      if (pendingSpace) inSkipSpace(in);
      pendingSpace = false;
      const int c = inGet(in);
      if (c != fc) {
        inUnget(in, c);
        return assigned;
      }
      ++f;
      continue;
    }
    ++f;
    // An argument position ("2$") is accepted and ignored: arguments are taken in order.
    {
      // Looks ahead with a separate pointer: digits without a $ after them are the field width and
      // must be left for the code below.
      const unsigned char* p = f;
      while (isDigit(*p)) ++p;
      if (p != f && *p == '$') f = p + 1;
    }
    bool suppress = false, thousands = false;
    for (;; ++f) {
      if (*f == '*') suppress = true;
      else if (*f == '\'') thousands = true;
      else break;
    }
    int width = 0;
    for (; isDigit(*f); ++f) width = addDigit(width, *f - '0');
    // A width of 0 is treated like a missing one, as no limit.
    const int limit = width > 0 ? width : 0x7fffffff;
    ScanSize size = SIZE_NONE;
    bool allocate = false;
    for (;; ++f) {
      // The letter a asks for an allocated string and is not a conversion. The argument is then
      // the address of a pointer that receives the block.
      if (*f == 'a') {
        allocate = true;
        continue;
      }
      ScanSize next;
      if (*f == 'L' || *f == 'q') next = SIZE_LL;
      else if (*f == 'h') next = SIZE_H;
      else if (*f == 'l') next = SIZE_L;
      else break;
      // Only a doubled l is accepted; any other repeated or mixed size, such as hh, ends the scan.
      if (size == SIZE_L && next == SIZE_L) size = SIZE_LL;
      else if (size != SIZE_NONE) return assigned;
      else size = next;
    }
    const int conversion = *f;
    if (!conversion) break;
    ++f;
    // These four conversions see leading whitespace as it is, unless the format itself had
    // whitespace before them.
    if (conversion != 'c' && conversion != 'C' && conversion != '[' && conversion != 'n') inSkipSpace(in);
    else if (pendingSpace) inSkipSpace(in);
    pendingSpace = false;

    switch (conversion) {
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
      case 'p': {
        if (size == SIZE_LL) return assigned;  // 64-bit integer targets are not supported
        int base = conversion == 'd' || conversion == 'u' ? 10 : conversion == 'o' ? 8 : conversion == 'i' ? 0 : 16;
        // These differ on purpose: used counts each input character against the width, including a
        // dropped prefix or comma, while length counts what is kept in the token.
        int length = 0, used = 0;
        bool digits = false;
        auto take = [&](int c) {
          // Stops at 255 characters to leave the last byte for the terminator. The rest of the
          // field is still consumed.
          if (length < 255) g_scan.token[length++] = static_cast<char>(c);
        };
        int c = inGet(in);
        if ((c == '-' || c == '+') && used < limit) {
          take(c);
          ++used;
          c = inGet(in);
        }
        // A leading 0 may be the number itself, a prefix or the octal mark. The x is left out of
        // the token, so with %i "0x1F" becomes "01F" in base 16, "017" is read in base 8, and "0X"
        // works although clibStrtolWhole knows only the small x.
        if ((base == 16 || base == 0) && c == '0' && used < limit) {
          take(c);
          ++used;
          digits = true;
          c = inGet(in);
          if ((c == 'x' || c == 'X') && used < limit) {
            ++used;
            base = 16;
            c = inGet(in);
          } else if (base == 0) {
            base = 8;
          }
        }
        if (base == 0) base = 10;
        while (used < limit && c != -1) {
          if (digitOfBase(c, base) >= 0) {
            take(c);
            digits = true;
          } else if (!(thousands && base == 10 && c == ',')) {
            break;
          }
          // Reached for an accepted comma as well, which uses up width but is not stored: "1,234"
          // with the ' flag becomes the token "1234".
          ++used;
          c = inGet(in);
        }
        // One character is always read ahead, even when the width ended the loop, so it has to be
        // returned.
        inUnget(in, c);
        if (!digits) return assigned;
        g_scan.token[length] = 0;
        // A suppressed field leaves before any argument is taken and before the count goes up, so
        // the next conversion gets the right target.
        if (suppress) break;
        if (conversion == 'p') {
          // The whole pointer.
          const char* t = g_scan.token;
          const bool negative = *t == '-';
          if (*t == '-' || *t == '+') ++t;
          uint64_t v = 0;
          for (; *t; ++t) v = v * 16 + static_cast<unsigned>(hexDigit(static_cast<unsigned char>(*t)));
          *va_arg(args, void**) = reinterpret_cast<void*>(static_cast<uintptr_t>(negative ? 0u - v : v));
        } else {
          // The base is passed on as settled above, since the token no longer carries its x. Both
          // parsers wrap modulo 2^32, so values too large are not clamped.
          const uint32_t v = conversion == 'd' || conversion == 'i'
                                 ? static_cast<uint32_t>(clibStrtol(g_scan.token, nullptr, base))
                                 : clibStrtoul(g_scan.token, nullptr, base);
          if (size == SIZE_H) *va_arg(args, uint16_t*) = static_cast<uint16_t>(v);
          else *va_arg(args, uint32_t*) = v;
        }
        ++assigned;
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'E':
      case 'G': {
        if (size == SIZE_LL) return assigned;  // long double targets are not supported
        int length = 0, used = 0;
        auto take = [&](int c) {
          if (length < 255) g_scan.token[length++] = static_cast<char>(c);
        };
        // The sign is kept out of the token and applied to the result, which lets "-0" give a
        // negative zero; clibStrtod would drop that sign.
        bool negative = false, point = false, exponent = false, digits = false;
        int c = inGet(in);
        if ((c == '-' || c == '+') && used < limit) {
          negative = c == '-';
          ++used;
          c = inGet(in);
        }
        while (used < limit && c != -1) {
          if (isDigit(c)) {
            take(c);
            digits = true;
          } else if (c == '.' && !point && !exponent) {
            point = true;
            take(c);
          } else if ((c == 'e' || c == 'E') && !exponent) {
            // The exponent sign must be taken right here, because a sign anywhere else ends the
            // number. After it c already holds the next character, so the continue skips the
            // shared read at the bottom of the loop.
            exponent = true;
            take(c);
            ++used;
            c = inGet(in);
            if ((c == '-' || c == '+') && used < limit) {
              take(c);
              ++used;
              c = inGet(in);
            }
            continue;
          } else if (!(thousands && c == ',')) {
            break;
          }
          ++used;
          c = inGet(in);
        }
        inUnget(in, c);
        if (!digits) return assigned;
        g_scan.token[length] = 0;
        if (suppress) break;
        double v = clibStrtod(g_scan.token, nullptr);
        if (negative) v = -v;
        // As in standard scanf, the target is a float unless an l says it is a double.
        if (size == SIZE_L) *va_arg(args, double*) = v;
        else *va_arg(args, float*) = static_cast<float>(v);
        ++assigned;
        break;
      }
      case 's':
      case 'S': {
        const bool wide = conversion == 'S' || size == SIZE_L;
        StringOut out;
        void* target = suppress ? nullptr : va_arg(args, void*);
        int c = inGet(in);
        // Checked before outStart, so that at the end of the input no block is allocated and the
        // caller's pointer keeps its value.
        if (c == -1) return assigned;
        inUnget(in, c);
        if (!outStart(out, wide, allocate, target)) return assigned;
        // For a wide field the width counts decoded characters, not input bytes.
        for (int used = 0; used < limit; ++used) {
          int32_t code;
          if (wide) {
            code = decodeUtf8(in);
            if (code == kDecodeBad) {
              outAbandon(out);
              return assigned;
            }
            if (code == kDecodeEnd) break;
            if (isSpace(code)) {
              // The whitespace recognised here is a single byte in UTF-8, so it fits the pushback
              // slot.
              inUnget(in, code);
              break;
            }
          } else {
            code = inGet(in);
            if (code == -1) break;
            if (isSpace(code)) {
              inUnget(in, code);
              break;
            }
          }
          // When the block cannot grow, the part read so far is terminated and counted as a stored
          // field, and the scan ends.
          if (!outPut(out, wide ? unitOf(code) : static_cast<uint32_t>(code))) {
            outTerminate(out);
            return assigned + 1;
          }
        }
        outTerminate(out);
        if (!suppress) ++assigned;
        break;
      }
      case 'c':
      case 'C': {
        const bool wide = conversion == 'C' || size == SIZE_L;
        // This conversion takes whitespace like any other character and adds no terminator. If the
        // input ends early, the shorter field still counts as stored.
        const int count = width > 0 ? width : 1;
        void* target = suppress ? nullptr : va_arg(args, void*);
        StringOut out;
        int c = inGet(in);
        if (c == -1) return assigned;
        inUnget(in, c);
        if (!outStart(out, wide, allocate, target)) return assigned;
        for (int i = 0; i < count; ++i) {
          int32_t code;
          if (wide) {
            code = decodeUtf8(in);
            if (code == kDecodeBad) {
              outAbandon(out);
              return assigned;
            }
            if (code == kDecodeEnd) break;
          } else {
            code = inGet(in);
            if (code == -1) break;
          }
          if (!outPut(out, wide ? unitOf(code) : static_cast<uint32_t>(code))) return assigned + 1;
        }
        if (!suppress) ++assigned;
        break;
      }
      case '[': {
        const bool wide = size == SIZE_L;
        bool negate = false;
        if (*f == '^') {
          negate = true;
          ++f;
        }
        // The set is shared between conversions and scans, so the members of the last one must be
        // cleared first.
        std::memset(g_scan.member, 0, sizeof g_scan.member);
        // In first place a ] or - stands for itself, so "%[]a]" accepts both ] and a.
        if (*f == ']' || *f == '-') g_scan.member[*f++] = true;
        while (*f && *f != ']') {
          const unsigned char a = *f;
          // A - just before the closing ] is not a range and becomes a member itself.
          if (f[1] == '-' && f[2] && f[2] != ']') {
            const unsigned char b = f[2];
            // An ascending range adds everything between its ends; a reversed one such as z-a adds
            // only the two ends. The loop counts in an int because an unsigned char could never
            // pass 255.
            if (b > a) {
              for (int x = a; x <= b; ++x) g_scan.member[x] = true;
            } else {
              g_scan.member[a] = true;
              g_scan.member[b] = true;
            }
            f += 3;
          } else {
            g_scan.member[a] = true;
            ++f;
          }
        }
        if (*f != ']') return assigned;  // the set has no end
        ++f;
        void* target = suppress ? nullptr : va_arg(args, void*);
        StringOut out;
        if (!outStart(out, wide, allocate, target)) return assigned;
        int matched = 0;
        for (; matched < limit; ++matched) {
          int32_t code;
          if (wide) {
            code = decodeUtf8(in);
            if (code == kDecodeBad || code == kDecodeEnd || code > 255) break;
          } else {
            code = inGet(in);
            if (code == -1) break;
          }
          // One comparison serves both kinds of set: the field ends at a non-member normally and
          // at a member when the set is negated.
          if (g_scan.member[code] == negate) {
            inUnget(in, code);
            break;
          }
          if (!outPut(out, static_cast<uint32_t>(code))) {
            outTerminate(out);
            return assigned + 1;
          }
        }
        // A set must match at least one character; otherwise the field counts as a mismatch and an
        // allocated block is released.
        if (matched == 0) {
          outAbandon(out);
          return assigned;
        }
        outTerminate(out);
        if (!suppress) ++assigned;
        break;
      }
      case 'n':
        if (suppress) break;
        // Reports the characters consumed, without a pushed-back one. It does not add to the
        // returned count.
        if (size == SIZE_H) *va_arg(args, uint16_t*) = static_cast<uint16_t>(in.read);
        else *va_arg(args, int32_t*) = static_cast<int32_t>(in.read);
        break;
      case '%': {
        const int c = inGet(in);
        if (c != '%') {
          inUnget(in, c);
          return assigned;
        }
        break;
      }
      default:
        break;
    }
  }
  if (pendingSpace) inSkipSpace(in);
  return assigned;
}

int clibSscanf(const char* string, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = clibVsscanf(string, format, args);
  va_end(args);
  return n;
}

// ---- UTF conversion ---------------------------------------------------------------------------

int clibUtf16ToUtf8(const uint16_t* wide, int length, char* out, int size) {
  // A negative length means up to and including the terminator, so the output is terminated and
  // the result counts that byte. Otherwise the caller's length is exact and no terminator is
  // added.
  if (length < 0) length = static_cast<int>(clibWcslen(wide)) + 1;
  int produced = 0;
  for (int i = 0; i < length; ++i) {
    const uint32_t u = wide[i];
    unsigned char bytes[3];
    int n;
    if (u < 0x80) {
      bytes[0] = static_cast<unsigned char>(u);
      n = 1;
    } else if (u < 0x800) {
      bytes[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
      bytes[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      n = 2;
    } else {
      // Each unit is encoded alone, so a surrogate pair becomes two three-byte sequences. 0x20AC
      // gives E2 82 AC.
      bytes[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
      bytes[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      n = 3;
    }
    // A null output only measures. Otherwise a character is written whole or not at all, and -1
    // leaves the earlier ones in place.
    if (out) {
      if (produced + n > size) return -1;
      for (int k = 0; k < n; ++k) out[produced + k] = static_cast<char>(bytes[k]);
    }
    produced += n;
  }
  return produced;
}

// Malformed input becomes U+FFFD and decoding goes on; -1 means the output was too small or the
// text ended inside a sequence. A negative length includes the terminator, and a null output only
// counts units.
int clibUtf8ToUtf16(const char* text, int length, uint16_t* out, int size) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  if (length < 0) length = static_cast<int>(clibStrlen(text)) + 1;
  int produced = 0;
  auto emit = [&](uint16_t unit) -> bool {
    if (out) {
      if (produced >= size) return false;
      out[produced] = unit;
    }
    ++produced;
    return true;
  };
  auto isCont = [&](int i) { return i < length && (s[i] & 0xC0) == 0x80; };
  // A sequence cut off by the end: U+FFFD (not counted) and -1, unless only the lead was there.
  auto cutOff = [&](int lead) -> int {
    // "ab" followed by a final C3 returns 2 and ignores the C3, while a final E2 82 gives -1.
    if (lead == length - 1) return produced;
    if (out && produced < size) out[produced] = 0xFFFD;
    return -1;
  };
  int i = 0;
  while (i < length) {
    const unsigned c = s[i];
    if (c < 0x80) {
      if (!emit(static_cast<uint16_t>(c))) return -1;
      ++i;
    } else if (c < 0xC0 || c >= 0xFE) {
      if (!emit(0xFFFD)) return -1;
      ++i;
    } else if (c < 0xE0) {
      if (i + 1 >= length) return cutOff(i);
      // Only the first byte is replaced, and the one after it is decoded afresh: C3 41 gives
      // U+FFFD and "A".
      if (!isCont(i + 1)) {
        if (!emit(0xFFFD)) return -1;
        ++i;
        continue;
      }
      // First bytes C0 and C1 could only encode values below 0x80, which need a single byte, so
      // the whole pair becomes one U+FFFD.
      const uint16_t unit = c < 0xC2 ? 0xFFFD : static_cast<uint16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
      if (!emit(unit)) return -1;
      i += 2;
    } else if (c < 0xF0) {
      if (i + 1 >= length) return cutOff(i);
      if (!isCont(i + 1)) {
        if (!emit(0xFFFD)) return -1;
        ++i;
        continue;
      }
      if (i + 2 >= length) return cutOff(i);
      // The two bytes that did belong together share one U+FFFD: E2 82 41 gives U+FFFD and "A".
      if (!isCont(i + 2)) {
        if (!emit(0xFFFD)) return -1;
        i += 2;
        continue;
      }
      // E0 followed by a byte below A0 would encode a value under 0x800, which has a shorter form.
      // Surrogate values are not replaced, so they survive a round trip through clibUtf16ToUtf8.
      const bool overlong = c == 0xE0 && s[i + 1] < 0xA0;
      const uint16_t unit = overlong ? 0xFFFD
                                     : static_cast<uint16_t>(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
      if (!emit(unit)) return -1;
      i += 3;
    } else {
      // Four-, five- and six-byte sequences have no 16-bit unit: one U+FFFD each.
      const int more = c >= 0xFC ? 5 : c >= 0xF8 ? 4 : 3;
      int j = i + 1;
      while (j < length && j <= i + more && isCont(j)) ++j;
      // The text ended while continuation bytes were still due. If another byte broke the sequence
      // instead, the code below replaces what was read and resumes at that byte.
      if (j >= length && j <= i + more) return cutOff(i);
      if (!emit(0xFFFD)) return -1;
      i = j;
    }
  }
  return produced;
}
