// The relay program runs the room code that the game module shares (platform/room_client) on the
// host's heap: the runtime's allocation entry points, and nothing else of it, are served here.
#include <unistd.h>

#include <cstdlib>

#include "qxcrt/qxcrt.h"

namespace qxcrt {

void* malloc(size_t size) { return std::malloc(size); }
void* realloc(void* pointer, size_t size) { return std::realloc(pointer, size); }
void free(void* pointer) { std::free(pointer); }

[[noreturn]] void ContainerOutOfMemory() {
  static const char kText[] = "relay: out of memory\n";
  (void)!::write(2, kText, sizeof kText - 1);
  std::abort();
}

}  // namespace qxcrt
