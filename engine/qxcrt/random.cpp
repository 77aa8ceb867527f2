// The engine's own pseudo-random generator, string copies and comparisons, and the intrusive list
// links of the graphics modules. The generator is fixed here rather than taken from the platform
// because the game's formulas and saved replays expect exactly this sequence in 0 to 32,767.
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "qxcrt/qxcrt.h"

namespace {
uint32_t g_randomState = 0;
}  // namespace

namespace qxcrt {

void srand(unsigned seed) { g_randomState = seed; }

int rand() {
  g_randomState = g_randomState * 1103515245u + 12345u;
  return static_cast<int>((g_randomState >> 10) & 0x7FFF);
}

size_t strlcpy(char* destination, const char* source, size_t size) {
  const size_t length = std::strlen(source);
  if (size) {
    const size_t count = length < size - 1 ? length : size - 1;
    std::memmove(destination, source, count);
    destination[count] = 0;
  }
  return length;
}

size_t strlcat(char* destination, const char* source, size_t size) {
  const size_t sourceLength = std::strlen(source);
  // The existing text is looked for only within size, so an unterminated buffer is not overrun.
  const void* end = std::memchr(destination, 0, size);
  if (!end) return size + sourceLength;
  const size_t existing = static_cast<size_t>(static_cast<const char*>(end) - destination);
  strlcpy(destination + existing, source, size - existing);
  return existing + sourceLength;
}

int strcasecmp(const char* a, const char* b) { return ::strcasecmp(a, b); }

int strncasecmp(const char* a, const char* b, size_t count) { return ::strncasecmp(a, b, count); }

// Callers copy within one buffer now and then, so the copy tolerates overlap.
void* memcpy(void* destination, const void* source, size_t count) {
  return std::memmove(destination, source, count);
}

}  // namespace qxcrt

void QxListNodeInsertAfter(QxListNode* a, QxListNode* b) {
  b->next = a->next;
  b->previous = a;
  a->next->previous = b;
  a->next = b;
}

void QxListNodeUnlink(QxListNode* list, QxListNode* n) {
  (void)list;
  n->previous->next = n->next;
  n->next->previous = n->previous;
}
