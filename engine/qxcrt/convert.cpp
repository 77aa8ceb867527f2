// Number parsing of the runtime. strtoull is the runtime's own so its overflow and sign rules stay
// the same on every platform; strtof narrows the platform's double conversion.
#include <cerrno>
#include <cstdlib>

#include "qxcrt/qxcrt.h"

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digitOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

}  // namespace

namespace qxcrt {

unsigned long long strtoull(const char* text, char** end, int base) {
  const char* p = text;
  while (isSpace(*p)) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  const bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitOf(p[2]) < 16;
  if ((base == 0 || base == 16) && hexPrefix) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = *p == '0' ? 8 : 10;
  }
  if (base < 2 || base > 36) {
    QxCrtErrno() = EINVAL;
    if (end) *end = const_cast<char*>(text);
    return 0;
  }
  const unsigned long long limit = ~0ULL;
  unsigned long long value = 0;
  bool overflow = false, any = false;
  for (; digitOf(*p) < base; ++p) {
    any = true;
    const unsigned digit = static_cast<unsigned>(digitOf(*p));
    if (value > (limit - digit) / static_cast<unsigned>(base)) overflow = true;
    else value = value * static_cast<unsigned>(base) + digit;
  }
  if (end) *end = const_cast<char*>(any ? p : text);
  if (overflow) {
    QxCrtErrno() = ERANGE;
    return limit;
  }
  return negative ? 0 - value : value;
}

float strtof(const char* text, char** end) { return static_cast<float>(std::strtod(text, end)); }

}  // namespace qxcrt
