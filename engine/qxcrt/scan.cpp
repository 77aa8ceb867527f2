// The scanner behind fscanf. It walks the format one directive at a time and lets the platform's
// scanner convert each field, asking it how many characters the field took, so the caller learns
// exactly where the scan stopped. Strings the scan allocates ('a' or 'm' with s or [) come from
// the runtime's malloc, like every block the module frees.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qxcrt/qxcrt.h"

namespace {

constexpr size_t kDirectiveMax = 320;  // one conversion's text, with a set of up to 255 bytes

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

struct Conversion {
  bool suppress;
  bool allocate;
  int longs;    // 'l' count
  int shorts;   // 'h' count
  bool wide;    // a 16-bit wide form, which this scanner does not take
  char letter;
  char text[kDirectiveMax];  // the directive for the platform's scanner, "%n" appended
};

// Parses the directive after '%' into c; the format after it, or null when it is malformed.
const char* parse(const char* f, Conversion* c) {
  *c = {};
  size_t n = 0;
  auto put = [&](char ch) {
    if (n < kDirectiveMax - 3) c->text[n++] = ch;
  };
  put('%');
  if (*f == '*') {
    c->suppress = true;
    put(*f++);
  }
  while (std::isdigit(static_cast<unsigned char>(*f))) put(*f++);
  for (;; ++f) {
    if (*f == 'h') {
      ++c->shorts;
      put('h');
    } else if (*f == 'l') {
      ++c->longs;
      put('l');
    } else if (*f == 'L' || *f == 'q') {
      c->longs = 2;
      put('l');
      put('l');
    } else if (*f == 'a' || *f == 'm') {
      // 'a' before s, S or [ allocates; before anything else it is the hexadecimal float letter.
      if (*f == 'a' && !std::strchr("sS[", f[1])) break;
      c->allocate = true;
      put('m');
    } else if (*f == 'j' || *f == 'z' || *f == 't') {
      put(*f);
    } else {
      break;
    }
  }
  c->letter = *f;
  if (!c->letter) return nullptr;
  c->wide = c->letter == 'C' || c->letter == 'S' || (c->longs > 0 && std::strchr("cs[", c->letter));
  put(*f++);
  if (c->letter == '[') {
    if (*f == '^') put(*f++);
    if (*f == ']') put(*f++);
    while (*f && *f != ']') put(*f++);
    if (*f != ']') return nullptr;
    put(*f++);
  }
  if (n >= kDirectiveMax - 3) return nullptr;
  c->text[n++] = '%';
  c->text[n++] = 'n';
  c->text[n] = 0;
  return f;
}

void storeCount(const Conversion& c, void* target, size_t count) {
  if (c.shorts >= 2)
    *static_cast<signed char*>(target) = static_cast<signed char>(count);
  else if (c.shorts == 1)
    *static_cast<short*>(target) = static_cast<short>(count);
  else if (c.longs >= 2)
    *static_cast<long long*>(target) = static_cast<long long>(count);
  else if (c.longs == 1)
    *static_cast<long*>(target) = static_cast<long>(count);
  else
    *static_cast<int*>(target) = static_cast<int>(count);
}

}  // namespace

int QxCrtScanText(const char* text, const char* format, va_list args, size_t* consumed) {
  va_list ap;
  va_copy(ap, args);
  size_t at = 0;
  int assigned = 0;
  bool converted = false;     // some conversion completed
  bool inputEnded = false;    // the text ended where the format wanted more
  const char* f = format;
  while (*f) {
    if (isSpace(*f)) {
      while (isSpace(*f)) ++f;
      while (isSpace(text[at])) ++at;
      continue;
    }
    if (*f != '%' || f[1] == '%') {
      if (*f == '%') {
        ++f;
        while (isSpace(text[at])) ++at;
      }
      if (!text[at]) {
        inputEnded = true;
        break;
      }
      if (text[at] != *f) break;
      ++at;
      ++f;
      continue;
    }
    Conversion c;
    f = parse(f + 1, &c);
    if (!f || c.wide || (c.allocate && c.letter != 's' && c.letter != '[')) break;
    if (c.letter == 'n') {
      if (!c.suppress) storeCount(c, va_arg(ap, void*), at);
      continue;
    }
    if (c.letter != 'c' && c.letter != '[')
      while (isSpace(text[at])) ++at;
    if (!text[at]) {
      inputEnded = true;
      break;
    }
    int used = -1;
    if (c.suppress) {
      std::sscanf(text + at, c.text, &used);
    } else if (c.allocate) {
      char** target = va_arg(ap, char**);
      char* scanned = nullptr;
      std::sscanf(text + at, c.text, &scanned, &used);
      if (used >= 0 && scanned) {
        *target = qxcrt::strdup(scanned);
        if (!*target) used = -1;
      }
      // The platform's scanner allocated this block itself.
      std::free(scanned);
    } else {
      std::sscanf(text + at, c.text, va_arg(ap, void*), &used);
    }
    if (used < 0) break;
    at += static_cast<size_t>(used);
    converted = true;
    if (!c.suppress) ++assigned;
  }
  va_end(ap);
  *consumed = at;
  return inputEnded && !converted ? -1 : assigned;
}
