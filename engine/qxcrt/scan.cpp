// The scanner behind fscanf and sscanf. It walks the text itself, one directive at a time,
// gathering each number into a bounded field buffer before the platform's conversion sees it, so
// a field never runs past 255 characters and the caller learns exactly where the scan stopped.
// Strings the scan allocates ('a', or 'm', with s, S or [) come from the runtime's malloc, like
// every block the module frees.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qxcrt/qxcrt.h"

namespace {

constexpr size_t kFieldMax = 255;
constexpr size_t kAllocFirst = 100;  // bytes of the first buffer of an allocating conversion

// One number field at a time; cleared when a scan ends so nothing of it outlives the scan.
char g_field[kFieldMax + 1];

bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

struct Source {
  const unsigned char* text;
  size_t at;
  int peek() const { return text[at] ? text[at] : -1; }
};

enum class Size { Normal, Short, Long, LongLong };

struct Conversion {
  bool suppress = false;
  bool allocate = false;
  size_t width = 0;  // 0: no limit
  Size size = Size::Normal;
  bool longDouble = false;  // 'L': a floating conversion stores a long double
  char letter = 0;
  bool set[256] = {};  // members of a '[' set
};

// Parses the directive after '%' into c; the format after it, or null when it is malformed.
const char* parse(const char* f, Conversion* c) {
  if (*f == '*') {
    c->suppress = true;
    ++f;
  }
  while (*f >= '0' && *f <= '9') {
    if (c->width < 100000000) c->width = c->width * 10 + static_cast<size_t>(*f - '0');
    ++f;
  }
  for (;; ++f) {
    if (*f == 'h') {
      c->size = Size::Short;
    } else if (*f == 'l') {
      c->size = c->size == Size::Long ? Size::LongLong : Size::Long;
    } else if (*f == 'L' || *f == 'q') {
      c->size = Size::LongLong;
      c->longDouble = *f == 'L';
    } else if ((*f == 'a' || *f == 'm') && f[1] && std::strchr("sS[", f[1])) {
      c->allocate = true;
    } else {
      break;
    }
  }
  c->letter = *f;
  if (!c->letter) return nullptr;
  ++f;
  if (c->letter == '[') {
    bool negate = false;
    if (*f == '^') {
      negate = true;
      ++f;
    }
    if (*f == ']') c->set[static_cast<unsigned char>(*f++)] = true;
    while (*f && *f != ']') {
      const unsigned char from = static_cast<unsigned char>(*f);
      if (f[1] == '-' && f[2] && f[2] != ']' && static_cast<unsigned char>(f[2]) >= from) {
        for (unsigned v = from; v <= static_cast<unsigned char>(f[2]); ++v) c->set[v] = true;
        f += 3;
      } else {
        c->set[from] = true;
        ++f;
      }
    }
    if (*f != ']') return nullptr;
    ++f;
    if (negate)
      for (bool& member : c->set) member = !member;
    c->set[0] = false;
  }
  return f;
}

size_t limit(const Conversion& c) { return c.width ? c.width : SIZE_MAX; }

// Gathers an integer field of the base (0: from the prefix) into g_field; its length.
size_t gatherInteger(Source& in, const Conversion& c, int base) {
  size_t n = 0;
  const size_t max = std::min(limit(c), kFieldMax);
  auto take = [&] { g_field[n++] = static_cast<char>(in.text[in.at++]); };
  if (n < max && (in.peek() == '-' || in.peek() == '+')) take();
  if ((base == 0 || base == 16) && n + 1 < max && in.peek() == '0' &&
      (in.text[in.at + 1] == 'x' || in.text[in.at + 1] == 'X') &&
      std::isxdigit(in.text[in.at + 2])) {
    take();
    take();
    base = 16;
  } else if (base == 0) {
    base = in.peek() == '0' ? 8 : 10;
  }
  while (n < max && in.peek() >= 0) {
    const int ch = in.peek();
    int digit = 99;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    else if (ch >= 'a' && ch <= 'z') digit = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'Z') digit = ch - 'A' + 10;
    if (digit >= base) break;
    take();
  }
  g_field[n] = 0;
  return n;
}

// Gathers a floating field into g_field without its sign; its length (0: no field).
size_t gatherFloat(Source& in, const Conversion& c, bool* negative) {
  size_t n = 0;
  size_t budget = limit(c);
  *negative = false;
  if (budget && (in.peek() == '-' || in.peek() == '+')) {
    *negative = in.peek() == '-';
    ++in.at;
    --budget;
  }
  bool dot = false, exponent = false, digits = false;
  while (budget && n < kFieldMax) {
    const int ch = in.peek();
    if (ch >= '0' && ch <= '9') {
      digits = true;
    } else if (ch == '.' && !dot && !exponent) {
      dot = true;
    } else if ((ch == 'e' || ch == 'E') && digits && !exponent) {
      exponent = true;
      g_field[n++] = static_cast<char>(ch);
      ++in.at;
      --budget;
      if (budget && n < kFieldMax && (in.peek() == '-' || in.peek() == '+')) {
        g_field[n++] = static_cast<char>(in.text[in.at++]);
        --budget;
      }
      continue;
    } else {
      break;
    }
    g_field[n++] = static_cast<char>(ch);
    ++in.at;
    --budget;
  }
  g_field[n] = 0;
  return digits ? n : 0;
}

// Decodes one UTF-8 character at the source; false (nothing consumed) when it is malformed.
bool decodeUtf8(Source& in, uint16_t* out) {
  const unsigned char* p = in.text + in.at;
  if (p[0] < 0x80) {
    *out = p[0];
    in.at += 1;
    return true;
  }
  if ((p[0] & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
    const unsigned v = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    if (v < 0x80) return false;
    *out = static_cast<uint16_t>(v);
    in.at += 2;
    return true;
  }
  if ((p[0] & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
    const unsigned v = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    if (v < 0x800) return false;
    *out = static_cast<uint16_t>(v);
    in.at += 3;
    return true;
  }
  return false;
}

// Where a text conversion's characters go: a caller's buffer, a growing allocated one, or nowhere.
class TextSink {
 public:
  TextSink(const Conversion& c, va_list* ap, size_t unit) : unit_(unit) {
    if (c.suppress) return;
    if (c.allocate) {
      target_ = va_arg(*ap, void**);
      capacity_ = kAllocFirst;
      buffer_ = static_cast<char*>(qxcrt::malloc(capacity_ * unit_));
      if (!buffer_) capacity_ = 0;
      allocate_ = true;
    } else {
      buffer_ = static_cast<char*>(va_arg(*ap, void*));
      capacity_ = SIZE_MAX;
    }
  }
  // False when an allocated text cannot grow: the text is cut there.
  bool put(uint16_t ch) {
    if (!buffer_) return target_ == nullptr && !allocate_;
    if (allocate_ && count_ + 1 >= capacity_ && !grow()) return false;
    store(count_++, ch);
    return true;
  }
  void finish(bool terminate) {
    if (!buffer_) return;
    if (terminate) store(count_, 0);
    if (allocate_) *target_ = buffer_;
  }
  // An allocating conversion that could not get its first buffer.
  bool failed() const { return allocate_ && !buffer_; }
  void release() {
    if (allocate_) qxcrt::free(buffer_);
    buffer_ = nullptr;
  }

 private:
  void store(size_t i, uint16_t ch) {
    if (unit_ == 2)
      reinterpret_cast<uint16_t*>(buffer_)[i] = ch;
    else
      buffer_[i] = static_cast<char>(ch);
  }
  bool grow() {
    for (size_t want : {capacity_ * 2, capacity_ + 1}) {
      void* bigger = qxcrt::realloc(buffer_, want * unit_);
      if (bigger) {
        buffer_ = static_cast<char*>(bigger);
        capacity_ = want;
        return true;
      }
    }
    return false;
  }
  size_t unit_;
  void** target_ = nullptr;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t count_ = 0;
  bool allocate_ = false;
};

void storeInteger(const Conversion& c, void* target, uint64_t value) {
  switch (c.size) {
    case Size::Short: *static_cast<uint16_t*>(target) = static_cast<uint16_t>(value); break;
    case Size::LongLong: *static_cast<uint64_t*>(target) = value; break;
    default: *static_cast<uint32_t*>(target) = static_cast<uint32_t>(value); break;
  }
}

enum class Step { Assigned, Skipped, Stop, EndOfInput };

Step convert(Source& in, const Conversion& c, va_list* ap) {
  const char letter = c.letter;
  const bool wide = letter == 'C' || letter == 'S' ||
                    (c.size == Size::Long && (letter == 'c' || letter == 's' || letter == '['));
  if (letter != 'c' && letter != 'C' && letter != '[')
    while (isSpace(in.peek())) ++in.at;
  if (in.peek() < 0) return Step::EndOfInput;

  int base = -1;
  bool isSigned = true;
  switch (letter) {
    case 'd': base = 10; break;
    case 'i': base = 0; break;
    case 'o': base = 8; isSigned = false; break;
    case 'u': base = 10; isSigned = false; break;
    case 'x': case 'X': case 'p': base = 16; isSigned = false; break;
    default: break;
  }
  if (base >= 0) {
    const size_t n = gatherInteger(in, c, base);
    if (n == 0 || ((g_field[0] == '-' || g_field[0] == '+') && n == 1)) return Step::Stop;
    if (c.suppress) return Step::Skipped;
    uint64_t value;
    Conversion stored = c;
    // A pointer is stored whole: a 32-bit store would drop the upper half of an address.
    if (letter == 'p') stored.size = Size::LongLong;
    if (stored.size == Size::LongLong) {
      value = isSigned ? static_cast<uint64_t>(std::strtoll(g_field, nullptr, base))
                       : std::strtoull(g_field, nullptr, base);
    } else if (isSigned) {
      // A field beyond the 32-bit range saturates rather than wrapping into a wrong-signed value.
      const long long wide = std::strtoll(g_field, nullptr, base);
      value = static_cast<uint64_t>(static_cast<int32_t>(std::clamp<long long>(wide, INT32_MIN, INT32_MAX)));
    } else {
      value = static_cast<uint32_t>(std::strtoul(g_field, nullptr, base));
    }
    storeInteger(stored, va_arg(*ap, void*), value);
    return Step::Assigned;
  }
  if (std::strchr("efgEG", letter)) {
    bool negative;
    if (!gatherFloat(in, c, &negative)) return Step::Stop;
    if (c.suppress) return Step::Skipped;
    void* target = va_arg(*ap, void*);
    if (c.longDouble) {
      const long double value = std::strtold(g_field, nullptr);
      *static_cast<long double*>(target) = negative ? -value : value;
    } else if (c.size == Size::Long || c.size == Size::LongLong) {
      const double value = std::strtod(g_field, nullptr);
      *static_cast<double*>(target) = negative ? -value : value;
    } else {
      const float value = std::strtof(g_field, nullptr);
      *static_cast<float*>(target) = negative ? -value : value;
    }
    return Step::Assigned;
  }
  if (letter == 'c' || letter == 'C' || letter == 's' || letter == 'S' || letter == '[') {
    TextSink sink(c, ap, wide ? 2 : 1);
    const size_t want = letter == 'c' || letter == 'C' ? (c.width ? c.width : 1) : limit(c);
    size_t taken = 0;
    bool cut = false;
    while (taken < want && in.peek() >= 0) {
      const size_t before = in.at;
      uint16_t ch;
      if (wide) {
        if (!decodeUtf8(in, &ch)) {
          if (taken == 0) {
            sink.release();
            return Step::Stop;
          }
          break;
        }
      } else {
        ch = static_cast<unsigned char>(in.text[in.at++]);
      }
      bool member;
      if (letter == '[') member = ch <= 255 && c.set[ch];
      else if (letter == 's' || letter == 'S') member = !(ch <= 255 && isSpace(ch)) && ch != 0x3000;
      else member = true;
      if (!member) {
        in.at = before;
        break;
      }
      if (!cut && !sink.put(ch)) cut = true;
      ++taken;
    }
    if (taken == 0 || sink.failed()) {
      sink.release();
      return Step::Stop;
    }
    sink.finish(letter != 'c' && letter != 'C');
    return c.suppress ? Step::Skipped : Step::Assigned;
  }
  return Step::Stop;
}

}  // namespace

int QxCrtScanText(const char* text, const char* format, va_list args, size_t* consumed) {
  va_list ap;
  va_copy(ap, args);
  Source in{reinterpret_cast<const unsigned char*>(text), 0};
  int assigned = 0;
  bool converted = false;   // some conversion completed
  bool inputEnded = false;  // the text ended where the format wanted more
  const char* f = format;
  while (*f) {
    if (isSpace(static_cast<unsigned char>(*f))) {
      while (isSpace(static_cast<unsigned char>(*f))) ++f;
      while (isSpace(in.peek())) ++in.at;
      continue;
    }
    if (*f != '%' || f[1] == '%') {
      if (*f == '%') {
        ++f;
        while (isSpace(in.peek())) ++in.at;
      }
      if (in.peek() < 0) {
        inputEnded = true;
        break;
      }
      if (in.peek() != static_cast<unsigned char>(*f)) break;
      ++in.at;
      ++f;
      continue;
    }
    Conversion c;
    f = parse(f + 1, &c);
    if (!f) break;
    if (c.letter == 'n') {
      if (!c.suppress) {
        void* target = va_arg(ap, void*);
        if (c.size == Size::Short)
          *static_cast<int16_t*>(target) = static_cast<int16_t>(in.at);
        else if (c.size == Size::LongLong)
          *static_cast<int64_t*>(target) = static_cast<int64_t>(in.at);
        else
          *static_cast<int32_t*>(target) = static_cast<int32_t>(in.at);
      }
      continue;
    }
    const Step step = convert(in, c, &ap);
    if (step == Step::EndOfInput) inputEnded = true;
    if (step == Step::Stop || step == Step::EndOfInput) break;
    converted = true;
    if (step == Step::Assigned) ++assigned;
  }
  va_end(ap);
  std::memset(g_field, 0, sizeof g_field);
  *consumed = in.at;
  return inputEnded && !converted ? -1 : assigned;
}

namespace qxcrt {

int vsscanf(const char* text, const char* format, va_list args) {
  size_t consumed;
  return QxCrtScanText(text, format, args, &consumed);
}

int sscanf(const char* text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = vsscanf(text, format, args);
  va_end(args);
  return result;
}

}  // namespace qxcrt
