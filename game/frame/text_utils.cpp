// The text services of file_utils.h: trimming a text and taking one field of a comma-separated
// line. They need only the runtime's heap, so that code built without the rest of the frame (the
// session's own tests) can use them too.
#include <cctype>
#include <cstring>

#include "frame/file_utils.h"
#include "qxcrt/qxcrt.h"

char* TrimWhitespace(char* text) {
  if (!text) return text;
  size_t end = std::strlen(text);
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  text[end] = '\0';
  size_t start = 0;
  while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  if (start > 0) std::memmove(text, text + start, end - start + 1);
  return text;
}

namespace {
size_t csvFieldLength(const char* source) {
  size_t n = 0;
  while (static_cast<unsigned char>(source[n]) >= 32 && source[n] != ',') ++n;
  return n;
}
}  // namespace

int CopyCsvField(char* destination, const char* source) {
  const size_t n = source ? csvFieldLength(source) : 0;
  if (n) std::memcpy(destination, source, n);
  destination[n] = '\0';
  return static_cast<int>(n);
}

char* DupCsvField(const char* source) {
  const size_t n = source ? csvFieldLength(source) : 0;
  auto* copy = static_cast<char*>(qxcrt::malloc(n + 1));
  if (!copy) return nullptr;
  CopyCsvField(copy, source);
  return copy;
}
