// The Memory device: the numbered heaps, their configuration, the base allocation functions and
// the user memory manager; the loader's own heap; OS and guarded allocations.
#include "heap.h"

#include <pthread.h>
#include <sys/mman.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "callbacks.h"
#include "config.h"
#include "debug.h"
#include "device.h"
#include "entries.h"
#include "errors.h"
#include "loader.h"
#include "report.h"
#include "subsystems.h"
#include "table.h"

namespace {

// Assumed page size, fixed instead of asked from the system. The guard pages, the rounding in
// guardedProtect and the reach of guardedFind all rest on it.
constexpr size_t kPage = 4096;
constexpr size_t kAlign = 16;
constexpr size_t kOsCheckBytes = 70000;  // must be obtainable when the Memory subsystem starts
// Bit position of the SUBSYS_MEMORY mask, used as an index; a mask of 8 would give 3. It needs a
// mask with at least one bit set, since the builtin is undefined for 0.
constexpr int kSubsystemIndex = __builtin_ctz(SUBSYS_MEMORY);

// Works for any non-zero step, not just powers of two: roundUp(100, 16) is 115 / 16 * 16 + 16 - 16
// = 112. Near the top of size_t the sum wraps to a small result, so callers taking free-form sizes
// must rule that out, as stackAlloc and zyrMallocOSGuarded do.
inline size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// ---- the stack allocator -------------------------------------------------------------------------

struct StackBlock {
  // Block allocated just before this one, or null for the first; stackFree walks this chain
  // backwards.
  StackBlock* prev;
  // A live block of 100 bytes holds 200, a freed one 201. The shift loses the top bit of the size,
  // which is why sizes with that bit set are refused.
  size_t sizeAndFreed;  // requested size << 1, bit 0 = freed
};
// The header must be exactly one alignment unit, so that the data right behind it is aligned
// whenever the header is.
static_assert(sizeof(StackBlock) == kAlign);

// Bump allocator that hands out blocks upwards from start and takes space back from the top only.
// Each block is a StackBlock header followed by its data, and next stays between start and start +
// size.
struct StackAllocator {
  char* start;
  size_t size;
  char* next;  // next free address
  StackBlock* last;
};

inline StackBlock* stackBlockOf(void* p) { return static_cast<StackBlock*>(p) - 1; }
inline size_t stackBlockSize(const StackBlock* b) { return b->sizeAndFreed >> 1; }

// Cuts a block at next and returns the address behind its header. A request of 100 bytes takes 16
// + 112 = 128 bytes. Size 0 is allowed and takes a header alone. Null means the space is too small
// or the size has its top bit set; the allocator is then unchanged.
void* stackAlloc(StackAllocator* s, size_t size) {
  // Refuses the upper half of size_t, which keeps roundUp from wrapping and leaves the top bit
  // free for the shift in sizeAndFreed.
  if (static_cast<ptrdiff_t>(size) < 0) return nullptr;
  const size_t need = sizeof(StackBlock) + roundUp(size, kAlign);
  // Compares with the room left instead of adding to next, so a huge request cannot overflow the
  // pointer.
  if (need > static_cast<size_t>(s->start + s->size - s->next)) return nullptr;
  StackBlock* b = reinterpret_cast<StackBlock*>(s->next);
  b->prev = s->last;
  b->sizeAndFreed = size << 1;
  s->last = b;
  s->next += need;
  return b + 1;
}

// Marks the block, then pops the run of freed blocks at the top. With A, B, C allocated in that
// order, freeing B only marks it; freeing C then pops C and B, and next returns to B's header. The
// pointer must come from stackAlloc, because the header in front of it is used as it is.
void stackFree(StackAllocator* s, void* p) {
  stackBlockOf(p)->sizeAndFreed |= 1;
  while (s->last && (s->last->sizeAndFreed & 1)) {
    s->next = reinterpret_cast<char*>(s->last);
    s->last = s->last->prev;
  }
}

// Shrinks in place, grows the top block in place, and moves any other block to the top. On failure
// it returns null and the old block keeps its place and contents.
void* stackRealloc(StackAllocator* s, void* p, size_t size) {
  if (!p) return stackAlloc(s, size);
  if (static_cast<ptrdiff_t>(size) < 0) return nullptr;
  StackBlock* b = stackBlockOf(p);
  const size_t old = stackBlockSize(b);
  if (size <= old) {
    // Shrinking only rewrites the recorded size; next stays put, so no space is given back here.
    // The freed bit is carried over unchanged.
    b->sizeAndFreed = (size << 1) | (b->sizeAndFreed & 1);
    return p;
  }
  if (b == s->last) {
    // The end is worked out from the block itself and not from next. A top block shrunk from 100
    // to 10 bytes and then grown to 20 therefore ends at p + 32, below its earlier p + 112, and
    // the space between becomes free again.
    char* end = reinterpret_cast<char*>(p) + roundUp(size, kAlign);
    if (end > s->start + s->size) return nullptr;
    s->next = end;
    b->sizeAndFreed = size << 1;
    return p;
  }
  void* moved = stackAlloc(s, size);
  if (!moved) return nullptr;
  // Only growth reaches this point, so the old size is the smaller one and fits the new block.
  std::memcpy(moved, p, old);
  // The moved block now lies on top, so this only marks the old one; its space comes back once the
  // blocks above it are freed too.
  stackFree(s, p);
  return moved;
}

// ---- state -----------------------------------------------------------------------------------------

struct Heap {
  int32_t size;  // configured, rounded up to 4
  uint32_t flags;
  void* region;  // guarded allocation
  Arena* arena;
  StackAllocator* stack;
  // Where the heap's blocks lie: its allocator's span of the region (the numbered heaps never
  // grow); empty while the heap has no region.
  const char* blocksFrom;
  const char* blocksTo;
  bool sizeDefaulted;  // no size setting was given: the loader's default, too small for a world
};

struct MemoryState {
  Heap heaps[HEAP_COUNT];
  bool noMsgOnFail;  // "MemNoMsgOnFail": no heap shows a report
  // Heaps with HEAP_OS_DIRECT add nothing here, as their blocks have no region of a known size.
  int64_t total;     // sizes of the created heaps
};
MemoryState g_mem;

// The guarded regions in allocation order. Changed only by the thread that runs the start-up,
// the run loop and the heap entries.
GuardedRegion* g_guarded;

// The loader's private heap, shared by threads under lock. The arena state and its first region
// are one allocation, so block must outlive arena.
struct LoaderHeap {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  void* block;  // arena state and the first region
  Arena* arena;
};
LoaderHeap g_loaderHeap;

// Null until threadMemoryAttach runs on the thread. Such a thread uses heap 0 and the base
// allocation functions.
thread_local zyrThreadMemory* t_memory;

void memoryReport(const char* format, ...) __attribute__((format(printf, 1, 2)));
void memoryReport(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes through "%s", so a percent sign within it is not read as a format
  // again. Text past 2047 characters is cut.
  loaderError("%s", text);
  debugBreakIfAttached();
}

void memoryError(uint32_t code, uint32_t priority, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void memoryError(uint32_t code, uint32_t priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  errorRaiseV(ZYR_DEV_MEMORY, code, priority, format, args);
  va_end(args);
}

bool validHeapId(int32_t id) { return id >= 0 && id < HEAP_COUNT; }

void invalidHeapId(int32_t id) { memoryError(ZYR_ERR_PARAM, ZYR_PRI_MISUSE, "Invalid heapID %d", id); }

int32_t currentHeapId() { return t_memory ? t_memory->heapId : 0; }

// Either the global setting or the heap's own flag silences the report; the error itself is still
// raised by the callers.
bool heapQuiet(const Heap& h) { return g_mem.noMsgOnFail || (h.flags & HEAP_NO_MSG_ON_FAIL); }

// Free bytes and the largest request that would succeed.
void heapFigures(Heap& h, size_t* freeBytes, size_t* largest) {
  *freeBytes = *largest = 0;
  if (h.arena) {
    ArenaStats stats;
    arenaStats(h.arena, &stats);
    *freeBytes = stats.freeBytes;
    *largest = stats.largestFree;
  } else if (h.stack) {
    // The next block needs its header out of what is left: with 48 bytes left the largest request
    // is 32. Freed blocks buried under live ones are not counted as free.
    const size_t left = static_cast<size_t>(h.stack->start + h.stack->size - h.stack->next);
    *freeBytes = left;
    *largest = left > sizeof(StackBlock) ? left - sizeof(StackBlock) : 0;
  }
}

// The heap whose region holds the pointer, or -1; heaps that go to the OS have no region. Every
// free and reallocation asks, so it compares two words a heap and nothing else.
int heapOfPointer(const void* p) {
  const char* c = static_cast<const char*>(p);
  for (int i = 0; i < HEAP_COUNT; ++i) {
    const Heap& h = g_mem.heaps[i];
    // A heap without a region has both bounds null, so no pointer can pass the second test. The
    // upper bound is exclusive.
    if (c >= h.blocksFrom && c < h.blocksTo) return i;
  }
  return -1;
}

bool anyOsDirect() {
  for (const Heap& h : g_mem.heaps)
    if (h.flags & HEAP_OS_DIRECT) return true;
  return false;
}

int highestOsDirect() {
  // Searches from the top, so with heaps 2 and 5 going to the OS the answer is 5. zyrReallocBase
  // compares this with the calling thread's heap.
  for (int i = HEAP_COUNT - 1; i >= 0; --i)
    if (g_mem.heaps[i].flags & HEAP_OS_DIRECT) return i;
  return -1;
}

// The name shown to the user for a heap's size setting. Heap 0 is named without its digit,
// although memoryStart also accepts the form with it and looks for that first.
const char* sizeKeyName(int id, char* buffer, size_t size) {
  if (id == 0) std::snprintf(buffer, size, "MemSize");
  else std::snprintf(buffer, size, "MemSize%d", id);
  return buffer;
}

// A setting of section [ZYR], else of section [CORE].
bool readSetting(const char* key, char* out) {
  // configFind gives 0 for a hit, and the second section is read only when the first has no such
  // key.
  return configFind("ZYR", key, out) == 0 || configFind("CORE", key, out) == 0;
}

// The largest heap a size setting may ask for: sizes are kept in 32 signed bits, rounded up to 4.
constexpr int64_t kHeapSizeMax = 0x7FFFFFFC;

// A heap's size setting; false when it is missing. A size past what a heap can hold would wrap to
// another size, so it is reported (naming the setting) and sets refused.
bool readSizeSetting(const char* key, int32_t* out, bool* refused) {
  char value[CONFIG_VALUE_MAX];
  // Here out and refused are left as they were, so the caller's initial values stand.
  if (!readSetting(key, value)) return false;
  int64_t size = 0;
  // Sizes not above 0 keep giving the heap's default.
  if (configIntegerInRange(key, value, INT32_MIN, kHeapSizeMax, &size)) *out = static_cast<int32_t>(size);
  else *refused = true;
  return true;
}

// Splits the text at commas and bars, trims blanks around each name and ignores case. " inactive |
// OS_DIRECT" gives both flags, and empty pieces as in "A,,B" are skipped. An unknown name is
// reported and dropped while the other names still count.
uint32_t parseFlags(const char* key, const char* text) {
  static const struct {
    const char* name;
    uint32_t flag;
  } kFlags[] = {{"NO_MSG_ON_FAIL", HEAP_NO_MSG_ON_FAIL},
                {"USE_STACK_ALLOCATOR", HEAP_USE_STACK_ALLOCATOR},
                {"INACTIVE", HEAP_INACTIVE},
                {"OS_DIRECT", HEAP_OS_DIRECT}};
  uint32_t flags = 0;
  const char* p = text;
  while (*p) {
    const char* end = p + std::strcspn(p, ",|");
    const char* a = p;
    const char* b = end;
    while (a < b && (*a == ' ' || *a == '\t')) ++a;
    while (b > a && (b[-1] == ' ' || b[-1] == '\t')) --b;
    if (b > a) {
      char token[128];
      std::snprintf(token, sizeof token, "%.*s", static_cast<int>(b - a), a);
      bool known = false;
      for (const auto& f : kFlags)
        if (strcasecmp(token, f.name) == 0) {
          flags |= f.flag;
          known = true;
        }
      if (!known) loaderError("Invalid flag %s in %s setting", token, key);
    }
    // Steps over the separator, but stays on the terminator so that the loop ends there and does
    // not read past the text.
    p = *end ? end + 1 : end;
  }
  return flags;
}

// The game fills its pools and textures at start-up, and faulting that in 4 KB at a time was the
// largest part of the world's creation. Large pages fault in 2 MB at a time; where the kernel offers
// none the advice is simply ignored, so its result is not checked.
void adviseLargePages(char* region, size_t size) {
#ifdef MADV_HUGEPAGE
  // madvise needs a page-aligned start, and createHeap passes a pointer that may lie inside a
  // page. The start is rounded up and the end down, which keeps the advice within the region; a
  // region without one whole page gets none.
  const uintptr_t from = roundUp(reinterpret_cast<uintptr_t>(region), kPage);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(region) + size) & ~(static_cast<uintptr_t>(kPage) - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)region;
  (void)size;
#endif
}

// Creates the heap from the size and flags already stored in it: one guarded region holding the
// allocator's state and, behind it, the space for blocks. Returns 0 on success. On failure the
// heap has no allocator and the total is back at its old value. The quiet argument silences the
// report, not the raised error.
int createHeap(int id, bool quiet) {
  Heap& h = g_mem.heaps[id];
  // A second creation would overwrite the pointers to the live region and lose it.
  if (h.arena || h.stack) {
    memoryError(ZYR_MEMORY_ERR_INVALID_STATE, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  // Nothing is allocated ahead for such a heap; mallocOtherHeap asks the OS for each block. It
  // leaves before the total is raised, which is why releaseHeap lowers the total only for heaps
  // with an allocator.
  if (h.flags & HEAP_OS_DIRECT) {
    h.flags &= ~HEAP_INACTIVE;
    return 0;
  }
  g_mem.total += h.size;
  const bool stack = (h.flags & HEAP_USE_STACK_ALLOCATOR) != 0;
  const size_t header = stack ? roundUp(sizeof(StackAllocator), kAlign) : arenaStateSize();
  const size_t size = static_cast<size_t>(h.size > 0 ? h.size : 0);
  char label[32];
  std::snprintf(label, sizeof label, "heap%d", id);
  // The extra kAlign bytes leave room for rounding start up behind the header. The guarded
  // allocator's own report is switched off, because the failure branch below names the heap.
  char* region = static_cast<char*>(zyrMallocOSGuarded(size + header + kAlign, label, false, 0));
  if (!region) {
    if (!quiet)
      memoryReport("Out of system memory creating game heap %d [%d bytes] (%d bytes free)", id,
                   h.size, deviceFreeMemoryKb());
    memoryError(ZYR_MEMORY_ERR_NO_MEM, ZYR_PRI_MISUSE,
                "Out of system memory creating game heap %d [%d bytes] (%d bytes free)", id, h.size,
                deviceFreeMemoryKb());
    g_mem.total -= h.size;
    return 1;
  }
  // The region is a fresh anonymous mapping, so it reads as zeros already; clearing it by hand would
  // touch every page of a heap of 100 MB before the first frame.
  adviseLargePages(region, size + header + kAlign);
  char* start = reinterpret_cast<char*>(roundUp(reinterpret_cast<uintptr_t>(region) + header, kAlign));
  h.region = region;
  if (stack) {
    StackAllocator* s = reinterpret_cast<StackAllocator*>(region);
    s->start = start;
    // Sizes are multiples of 4 but blocks are cut in steps of 16, so the tail is dropped: 1004
    // bytes become 992. blocksTo is cut in the same way for both kinds of allocator.
    s->size = size & ~(kAlign - 1);
    s->next = start;
    s->last = nullptr;
    h.stack = s;
    h.blocksFrom = s->start;
    h.blocksTo = s->start + s->size;
  } else {
    h.arena = arenaInit(region, start, size, false);
    h.blocksFrom = start;
    h.blocksTo = start + (size & ~(kAlign - 1));
  }
  h.flags &= ~HEAP_INACTIVE;
  return 0;
}

// Frees the heap's region whatever it holds.
void releaseHeap(Heap& h) {
  // The allocator's state goes away with the region, so from here on arena and stack may be tested
  // but not followed.
  if (h.region) guardedFree(h.region);
  // h.size must still be the value that createHeap added, or the total drifts. Calling this on a
  // heap that was never created leaves the total alone.
  if (h.arena || h.stack) g_mem.total -= h.size;
  h.region = nullptr;
  h.arena = nullptr;
  h.stack = nullptr;
  // Empties the span, so heapOfPointer no longer claims addresses that the system may hand out
  // again for something else.
  h.blocksFrom = h.blocksTo = nullptr;
  h.flags |= HEAP_INACTIVE;
}

size_t heapUsed(Heap& h) {
  // Counts headers, padding and freed blocks that are still buried, so it reaches 0 only when the
  // last block has been popped.
  if (h.stack) return static_cast<size_t>(h.stack->next - h.stack->start);
  if (h.arena) {
    ArenaStats stats;
    arenaStats(h.arena, &stats);
    // Includes the arena's own bookkeeping, so an arena without live blocks does not read as 0;
    // zyrMemoryHeapDestroy allows for that.
    return stats.obtained - stats.freeBytes;
  }
  return 0;
}

// A failed start leaves no heap behind: its stop routine is not called.
int memoryStartFailed() {
  // Covers the heaps created before the failing step as well as those that never were, since
  // releaseHeap accepts both.
  for (Heap& h : g_mem.heaps) releaseHeap(h);
  return 1;
}

// An empty arena still holds the closing tags of its region.
constexpr size_t kEmptyArenaUsed = ARENA_SEGMENT_RESERVE;

const zyrUserMemMgr kBaseManager = {zyrMallocBase, zyrReallocBase, zyrFreeBase};

// True only when all three functions are the base ones, either as plain functions or as the thunks
// that zyrMemoryGetUserMemMgr hands out. An application that reads the manager and sets it back is
// thus not treated as custom. The test relies on makeLoaderThunk giving the same address for the
// same arguments.
bool isBaseManager(const zyrUserMemMgr& m) {
  auto same = [](auto f, auto base) {
    zyrFn fn = reinterpret_cast<zyrFn>(f);
    zyrFn b = reinterpret_cast<zyrFn>(base);
    return fn == b || fn == makeLoaderThunk(b, 8, false, false);
  };
  return same(m.mallocFn, zyrMallocBase) && same(m.reallocFn, zyrReallocBase) &&
         same(m.freeFn, zyrFreeBase);
}

// Application code behind a user memory manager runs where application code runs: on the
// application's stack, without the loader lock.
template <typename F>
auto callApplication(F call) {
  using Result = decltype(call());
  // The result travels back through this struct, because the callback passed on takes just one
  // pointer and returns nothing. Result must be a real type that can be value-initialised, so a
  // call that yields void has to return a dummy value, as zyrFree does.
  struct Closure {
    F* call;
    Result result;
  } closure{&call, {}};
  callAppClosure([](void* c) {
    auto* closure = static_cast<Closure*>(c);
    closure->result = (*closure->call)();
  }, &closure);
  return closure.result;
}

}  // namespace

// ---- OS allocations ----------------------------------------------------------------------------

void* zyrMallocOS(size_t size, bool report) {
  // malloc(0) may return null, which would look like a failure, so at least one byte is requested.
  void* p = std::malloc(size ? size : 1);
  if (!p) {
    g_outOfMemory = true;
    if (report) memoryReport("Out of memory in zyrMallocOS allocating %zu bytes", size);
  }
  return p;
}

void* zyrReallocOS(void* ptr, size_t size, bool report) {
  // A size of 0 could free the block and return null, which the test below would take for a lack
  // of memory. After a real failure the old block is still valid and still the caller's.
  void* p = std::realloc(ptr, size ? size : 1);
  if (!p) {
    g_outOfMemory = true;
    if (report) memoryReport("Out of memory in zyrReallocOS allocating %zu bytes", size);
  }
  return p;
}

void zyrFreeOS(void* ptr) { std::free(ptr); }

void* zyrEdkMallocOS(size_t size, int32_t report) { return zyrMallocOS(size, report != 0); }
void* zyrEdkReallocOS(void* ptr, size_t size, int32_t report) {
  return zyrReallocOS(ptr, size, report != 0);
}
void zyrEdkFreeOS(void* ptr) { zyrFreeOS(ptr); }

// ---- guarded allocations --------------------------------------------------------------------------

void* zyrMallocOSGuarded(size_t size, const char* label, bool report, int guardMode) {
  // The block is pushed against the end of its pages, so that an overrun soon hits the guard page
  // behind it. For 100 bytes, aligned is 112, rounded 4096 and total 12288; the result is base +
  // 8080, and the 112 bytes end at base + 8192, where the rear guard starts. The space in front of
  // the block is not guarded until the first page.
  const size_t aligned = roundUp(size, kAlign);
  size_t rounded = roundUp(aligned, kPage);
  if (rounded == 0) rounded = kPage;
  const size_t total = rounded + 2 * kPage;
  char* base = nullptr;
  GuardedRegion* record = nullptr;
  // Both tests catch wrap-around: a size near the top of size_t rounds to something smaller, and a
  // huge rounded size can wrap when the guard pages are added.
  if (aligned >= size && total > rounded) {
    void* mem = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem != MAP_FAILED) {
      base = static_cast<char*>(mem);
      // The record is kept outside the mapping, so releasing the region does not destroy the link
      // that guardedFree still has to read.
      record = static_cast<GuardedRegion*>(std::calloc(1, sizeof(GuardedRegion)));
      if (!record || ::mprotect(base, kPage, PROT_NONE) != 0 ||
          ::mprotect(base + kPage + rounded, kPage, PROT_NONE) != 0) {
        // Undoes both steps whichever one failed; free accepts the null record.
        std::free(record);
        ::munmap(base, total);
        base = nullptr;
      }
    }
  }
  if (!base) {
    g_outOfMemory = true;
    if (report) memoryReport("Out of memory in zyrMallocOSGuarded allocating %zu bytes", size);
    return nullptr;
  }
  record->start = base;
  record->size = total;
  record->mode = GUARDED_READ_WRITE;
  std::snprintf(record->label, sizeof record->label, "%s", label ? label : "");
  GuardedRegion** tail = &g_guarded;
  while (*tail) tail = &(*tail)->next;
  *tail = record;
  return base + kPage + rounded - aligned;
}

// Accepts any address between the two guard pages, not just the one handed out, and releases the
// whole region. A pointer in no region is ignored without a report.
void guardedFree(void* ptr) {
  const char* p = static_cast<const char*>(ptr);
  for (GuardedRegion** link = &g_guarded; *link; link = &(*link)->next) {
    GuardedRegion* r = *link;
    if (p >= r->start + kPage && p < r->start + r->size - kPage) {
      ::munmap(r->start, r->size);
      *link = r->next;
      std::free(r);
      return;
    }
  }
}

// Changes the protection of the pages that the range touches. For address 5000 and size 100 that
// is the whole page from 4096 to 8192, neighbours of the range included. Returns 1 for a null
// address, an empty range or a refusal by the system.
int guardedProtect(void* address, size_t size, int mode, int* oldMode) {
  if (!address || size == 0) return 1;
  int prot = PROT_NONE;
  switch (mode) {
    case GUARDED_READ:
    // The execute modes get the same protection as their plain forms, so no page becomes
    // executable here. The requested mode is still what is recorded for the region.
    case GUARDED_READ_EXECUTE: prot = PROT_READ; break;
    case GUARDED_READ_WRITE:
    case GUARDED_READ_WRITE_EXECUTE: prot = PROT_READ | PROT_WRITE; break;
    default: prot = PROT_NONE; break;
  }
  const uintptr_t a = reinterpret_cast<uintptr_t>(address) & ~(kPage - 1);
  const uintptr_t end = roundUp(reinterpret_cast<uintptr_t>(address) + size, kPage);
  GuardedRegion* owner = nullptr;
  for (GuardedRegion* r = g_guarded; r; r = r->next)
    if (reinterpret_cast<char*>(a) >= r->start && reinterpret_cast<char*>(a) < r->start + r->size)
      owner = r;
  // Filled in before the change is tried, so it is set even if mprotect then fails. Memory outside
  // the guarded regions is reported as read-write. A region keeps one mode for all its pages, so
  // this is the mode of the last change anywhere in it.
  if (oldMode) *oldMode = owner ? owner->mode : GUARDED_READ_WRITE;
  if (::mprotect(reinterpret_cast<void*>(a), end - a, prot) != 0) return 1;
  if (owner) owner->mode = mode;
  return 0;
}

// Finds the region at or near an address, with one page of reach on either side. A region at
// 0x10000 of size 0x3000 matches from 0xF000 up to, but not including, 0x14000. Where two regions
// qualify, the one allocated first wins.
const GuardedRegion* guardedFind(const void* address) {
  const char* p = static_cast<const char*>(address);
  for (const GuardedRegion* r = g_guarded; r; r = r->next)
    if (p + kPage >= r->start && p < r->start + r->size + kPage) return r;
  return nullptr;
}

// ---- the loader heap -----------------------------------------------------------------------------

int loaderHeapStart() {
  pthread_mutex_lock(&g_loaderHeap.lock);
  int result = 0;
  // Tested under the lock, so threads that arrive together create one arena between them, and a
  // repeated start succeeds without doing anything.
  if (!g_loaderHeap.arena) {
    const size_t state = arenaStateSize();
    void* block = std::aligned_alloc(kAlign, state + LOADER_HEAP_REGION);
    if (block) {
      g_loaderHeap.block = block;
      g_loaderHeap.arena =
          arenaInit(block, static_cast<char*>(block) + state, LOADER_HEAP_REGION, true);
    } else {
      g_outOfMemory = true;
      result = 1;
    }
  }
  pthread_mutex_unlock(&g_loaderHeap.lock);
  return result;
}

void loaderHeapStop() {
  pthread_mutex_lock(&g_loaderHeap.lock);
  // Must come before the free below, since the arena's state, which knows the further segments,
  // lies in that block.
  if (g_loaderHeap.arena) arenaReleaseSegments(g_loaderHeap.arena);
  std::free(g_loaderHeap.block);
  g_loaderHeap.block = nullptr;
  g_loaderHeap.arena = nullptr;
  pthread_mutex_unlock(&g_loaderHeap.lock);
}

void* loaderHeapAlloc(size_t size) {
  // The heap starts itself on first use, so callers need no set-up before allocating.
  if (!g_loaderHeap.arena && loaderHeapStart() != 0) return nullptr;
  pthread_mutex_lock(&g_loaderHeap.lock);
  void* p = g_loaderHeap.arena ? arenaMalloc(g_loaderHeap.arena, size) : nullptr;
  // The block is the caller's alone once it is cut, so it is cleared after the lock is let go and
  // the other threads wait only for the cut. Its last word is the next chunk's first, which the
  // allocator may write while it holds the lock, so that word is cleared under it.
  const size_t usable = p ? arenaUsableSize(p) : 0;
  // With 40 usable bytes and 8-byte pointers, bytes 32 to 39 are cleared here and bytes 0 to 31
  // after the unlock.
  if (p) std::memset(static_cast<char*>(p) + usable - sizeof(void*), 0, sizeof(void*));
  pthread_mutex_unlock(&g_loaderHeap.lock);
  if (p) std::memset(p, 0, usable - sizeof(void*));
  if (!p) {
    memoryReport("Internal out of memory in zyr loader heap [alloc size = %zu] [total=%d]", size,
                 static_cast<int>(LOADER_HEAP_REGION));
  }
  return p;
}

void* loaderHeapRealloc(void* ptr, size_t size) {
  pthread_mutex_lock(&g_loaderHeap.lock);
  void* p = nullptr;
  // Unlike zyrReallocBase, a null pointer does not allocate: null and foreign pointers both give
  // null without a report.
  bool mine = g_loaderHeap.arena && ptr && arenaIsLiveBlock(g_loaderHeap.arena, ptr);
  if (mine) p = arenaRealloc(g_loaderHeap.arena, ptr, size);
  pthread_mutex_unlock(&g_loaderHeap.lock);
  // Reported after the unlock, as the mutex is not recursive and a report that used this heap
  // would block on it.
  if (mine && !p) memoryReport("Internal out of memory in zyr loader heap [alloc size = %zu]", size);
  return p;
}

void loaderHeapFree(void* ptr) {
  if (!ptr) return;
  pthread_mutex_lock(&g_loaderHeap.lock);
  // Pointers that are not live blocks of this arena are dropped silently, and so is any free after
  // loaderHeapStop.
  if (g_loaderHeap.arena && arenaIsLiveBlock(g_loaderHeap.arena, ptr))
    arenaFree(g_loaderHeap.arena, ptr);
  pthread_mutex_unlock(&g_loaderHeap.lock);
}

// ---- per-thread records ------------------------------------------------------------------------------

int threadMemoryAttach() {
  // Calling it again keeps the thread's chosen heap and manager.
  if (t_memory) return 0;
  auto* m = static_cast<zyrThreadMemory*>(std::calloc(1, sizeof(zyrThreadMemory)));
  if (!m) {
    g_outOfMemory = true;
    memoryReport("Out of memory in zyrMallocOS allocating %zu bytes", sizeof(zyrThreadMemory));
    return 1;
  }
  m->heapId = 0;
  m->manager = kBaseManager;
  m->custom = false;
  t_memory = m;
  return 0;
}

// Affects the calling thread alone, which then behaves like one that was never attached: heap 0
// and the base functions.
void threadMemoryDetach() {
  std::free(t_memory);
  t_memory = nullptr;
}

zyrThreadMemory* threadMemoryCurrent() { return t_memory; }

// ---- the Memory subsystem --------------------------------------------------------------------------

int memoryStart() {
  zeroGlobalsOnce(kSubsystemIndex, &g_mem, sizeof g_mem);
  // Heaps left from an earlier start must go before g_mem is reset, because the reset wipes the
  // pointers to their regions.
  for (Heap& h : g_mem.heaps) releaseHeap(h);
  g_mem = {};
  g_mem.noMsgOnFail = configGetBool("MemNoMsgOnFail", false);
  for (int n = 0; n < HEAP_COUNT; ++n) {
    Heap& h = g_mem.heaps[n];
    char key[32];
    std::snprintf(key, sizeof key, "MemSize%d", n);
    int32_t size = 0;
    bool refused = false;
    // The key with the digit wins for heap 0, and the plain MemSize is tried only when that key is
    // missing. A refused value counts as present, so it does not fall through to the second key.
    if (!readSizeSetting(key, &size, &refused) && n == 0) readSizeSetting("MemSize", &size, &refused);
    if (refused) return memoryStartFailed();
    // 1001 becomes 1004. The limit in readSizeSetting is the largest multiple of 4 in the type, so
    // adding 3 cannot overflow.
    size = (size + 3) & ~3;
    // A setting of zero or below is treated like a missing one. Heap 0 then gets 3 MB and heap 7
    // gets 50 KB, while the others stay at 0 and are not created at start-up.
    h.sizeDefaulted = size <= 0;
    if (size <= 0) size = n == 0 ? 0x300000 : n == 7 ? 51200 : 0;
    h.size = size;

    char flagsKey[32];
    std::snprintf(flagsKey, sizeof flagsKey, "MemFlags%d", n);
    char text[CONFIG_VALUE_MAX];
    if (readSetting(flagsKey, text)) h.flags = parseFlags(flagsKey, text);
    // Copied into each heap's flags, so code that looks at the heap's flag alone, such as
    // zyrMemoryHeapCreate, follows the global setting too.
    if (g_mem.noMsgOnFail) h.flags |= HEAP_NO_MSG_ON_FAIL;
  }
  // A second pass, so that no region is mapped before every heap's settings have been read and
  // accepted.
  for (int n = 0; n < HEAP_COUNT; ++n) {
    Heap& h = g_mem.heaps[n];
    if (h.size > 0 && !(h.flags & HEAP_INACTIVE)) {
      if (createHeap(n, false) != 0) return memoryStartFailed();
    } else {
      h.flags |= HEAP_INACTIVE;
    }
  }
  void* check = std::malloc(kOsCheckBytes);
  if (!check) {
    g_outOfMemory = true;
    return memoryStartFailed();
  }
  std::free(check);
  return threadMemoryAttach() == 0 ? 0 : memoryStartFailed();
}

void memoryStop() {
  // The regions are released while g_mem still holds their pointers; zeroing comes last.
  for (Heap& h : g_mem.heaps) releaseHeap(h);
  threadMemoryDetach();
  zeroGlobals(kSubsystemIndex, &g_mem, sizeof g_mem);
}

// Returns 1 for a bad number or a null out, without raising an error. A heap that is not created
// or goes to the OS shows 0 for free, used and largest.
int heapStatus(int32_t heapId, HeapStatus* out) {
  if (!validHeapId(heapId) || !out) return 1;
  Heap& h = g_mem.heaps[heapId];
  size_t freeBytes, largest;
  heapFigures(h, &freeBytes, &largest);
  out->size = h.size;
  out->flags = h.flags;
  out->region = h.region;
  out->freeBytes = static_cast<int32_t>(freeBytes);
  out->usedBytes = static_cast<int32_t>(heapUsed(h));
  out->largestFree = static_cast<int32_t>(largest);
  return 0;
}

int64_t heapTotalSize() { return g_mem.total; }

// ---- entries -------------------------------------------------------------------------------------

namespace {

// The heap could not give the block: the detail and, unless the heap is quiet, the report.
__attribute__((noinline, cold)) void allocationFailed(int id, size_t size) {
  Heap& h = g_mem.heaps[id];
  size_t freeBytes, largest;
  heapFigures(h, &freeBytes, &largest);
  // Raised for quiet heaps as well, so the application can still find the cause after a null
  // result.
  memoryError(ZYR_MEMORY_ERR_NO_MEM, ZYR_PRI_MISUSE, "heap %d failed to allocate %zu bytes (%zu free, %zu LFB)",
              id, size, freeBytes, largest);
  if (!heapQuiet(h)) {
    char key[16];
    // A heap at its default size usually means the settings file is missing or gives nothing,
    // which stderr alone says: the report names it, as the likely cause.
    sizeKeyName(id, key, sizeof key);
    char cause[256] = "";
    if (h.sizeDefaulted)
      std::snprintf(cause, sizeof cause,
                    "\nNo %s setting was given, so the heap has the loader's default size: app.qcf is likely "
                    "missing from the data folder or gives no setting.",
                    key);
    memoryReport("Heap %d out of memory. Allocating %zu bytes but only %zu available (%zu LFB). \n"
                 "Increase qcf setting [zyr] %s (current value is %d).%s",
                 id, size, freeBytes, largest, key, h.size, cause);
  }
}

// Heaps without the general allocator: the OS, the stack allocator, or none created.
__attribute__((noinline)) void* mallocOtherHeap(int id, size_t size) {
  Heap& h = g_mem.heaps[id];
  // Checked before the stack allocator, because a heap going to the OS has none and would
  // otherwise be taken for one that was not created.
  if (h.flags & HEAP_OS_DIRECT) {
    void* p = std::malloc(size ? size : 1);
    if (!p) {
      g_outOfMemory = true;
      if (!heapQuiet(h)) memoryReport("Out of memory in zyrMallocOS allocating %zu bytes", size);
      memoryError(ZYR_MEMORY_ERR_NO_MEM, ZYR_PRI_MISUSE, "heap %d failed to allocate %zu bytes", id, size);
    }
    return p;
  }
  if (!h.stack) {
    memoryError(ZYR_MEMORY_ERR_INVALID_STATE, ZYR_PRI_MISUSE,
                "zyrMallocBase [%zu bytes] failed because heap %d is not created", size, id);
    if (!heapQuiet(h))
      memoryReport("zyrMallocBase [%zu bytes] failed because heap %d is not created", size, id);
    return nullptr;
  }
  void* p = stackAlloc(h.stack, size);
  if (!p) allocationFailed(id, size);
  return p;
}

}  // namespace

// A heap with the general allocator never goes to the OS (a heap that does has no allocator).
void* zyrMallocBase(size_t size) {
  // The calling thread's heap decides where the block goes. Freeing and reallocating look at the
  // pointer instead, so a block may be released after the thread has switched heaps.
  const int id = currentHeapId();
  if (Arena* arena = g_mem.heaps[id].arena) [[likely]] {
    void* p = arenaMalloc(arena, size);
    if (!p) [[unlikely]] allocationFailed(id, size);
    return p;
  }
  return mallocOtherHeap(id, size);
}

void* zyrReallocBase(void* ptr, size_t size) {
  if (!ptr) return zyrMallocBase(size);
  // The block stays in the heap it came from, whatever heap the thread has selected now.
  int id = heapOfPointer(ptr);
  void* p = nullptr;
  if (id >= 0) {
    Heap& h = g_mem.heaps[id];
    p = h.arena ? arenaRealloc(h.arena, ptr, size) : stackRealloc(h.stack, ptr, size);
  } else if (currentHeapId() == highestOsDirect()) {
    id = currentHeapId();
    p = std::realloc(ptr, size ? size : 1);
    if (!p) {
      g_outOfMemory = true;
      memoryReport("Out of memory in zyrReallocOS allocating %zu bytes", size);
    }
  } else {
    memoryError(ZYR_MEMORY_ERR_INVALID_PTR, ZYR_PRI_MISUSE, nullptr);
    if (!g_mem.noMsgOnFail) memoryReport("Invalid pointer %p passed to zyrReallocBase", ptr);
    return nullptr;
  }
  if (!p) {
    Heap& h = g_mem.heaps[id];
    size_t freeBytes, largest;
    heapFigures(h, &freeBytes, &largest);
    memoryError(ZYR_MEMORY_ERR_NO_MEM, ZYR_PRI_MISUSE,
                "zyr zyrReallocBase failed on heap %d allocating %zu bytes (%zu free, %zu LFB)", id,
                size, freeBytes, largest);
    if (!heapQuiet(h))
      memoryReport("zyr zyrReallocBase failed on heap %d allocating %zu bytes (%zu free, %zu LFB)", id,
                   size, freeBytes, largest);
  }
  return p;
}

void zyrFreeBase(void* ptr) {
  if (!ptr) return;
  const int id = heapOfPointer(ptr);
  if (id >= 0) {
    Heap& h = g_mem.heaps[id];
    if (h.arena) {
      // A pointer inside the region that is no live block would corrupt the heap's tags.
      if (!arenaFreeLiveBlock(h.arena, ptr)) memoryReport("Invalid pointer %p passed to zyrFreeBase", ptr);
    } else {
      stackFree(h.stack, ptr);
    }
    return;
  }
  // OS blocks carry no mark of their heap, so one heap going to the OS is enough for any pointer
  // outside the regions to be passed to free.
  if (anyOsDirect()) {
    std::free(ptr);
    return;
  }
  memoryReport("Invalid pointer %p passed to zyrFreeBase", ptr);
}

void* zyrMalloc(size_t size) {
  if (!subsystemIsStarted(SUBSYS_MEMORY)) {
    memoryError(ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
    return nullptr;
  }
  zyrThreadMemory* m = t_memory;
  // The base function is called directly, without the switch to the application's stack.
  // zyrRealloc and zyrFree choose in the same way.
  if (!m || !m->custom) return zyrMallocBase(size);
  auto fn = m->manager.mallocFn;
  return callApplication([&] { return fn(size); });
}

void* zyrRealloc(void* ptr, size_t size) {
  if (!subsystemIsStarted(SUBSYS_MEMORY)) {
    memoryError(ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
    return nullptr;
  }
  zyrThreadMemory* m = t_memory;
  if (!m || !m->custom) return zyrReallocBase(ptr, size);
  auto fn = m->manager.reallocFn;
  return callApplication([&] { return fn(ptr, size); });
}

void zyrFree(void* ptr) {
  if (!subsystemIsStarted(SUBSYS_MEMORY)) {
    memoryError(ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
    return;
  }
  zyrThreadMemory* m = t_memory;
  if (!m || !m->custom) return zyrFreeBase(ptr);
  auto fn = m->manager.freeFn;
  // The dummy 0 is there because callApplication stores a result and cannot do so for void.
  callApplication([&] {
    fn(ptr);
    return 0;
  });
}

int32_t zyrMemoryGetUserMemMgr(zyrUserMemMgr* out) {
  if (!out) {
    memoryError(ZYR_ERR_PARAM, ZYR_PRI_MISUSE, "NULL ptr argument");
    return 1;
  }
  if (t_memory && t_memory->custom) {
    *out = t_memory->manager;
  } else {
    // The application gets thunks and not the plain addresses; isBaseManager recognises both when
    // they are set again.
    out->mallocFn = reinterpret_cast<void* (*)(size_t)>(
        makeLoaderThunk(reinterpret_cast<zyrFn>(zyrMallocBase), 8, false, false));
    out->reallocFn = reinterpret_cast<void* (*)(void*, size_t)>(
        makeLoaderThunk(reinterpret_cast<zyrFn>(zyrReallocBase), 8, false, false));
    out->freeFn = reinterpret_cast<void (*)(void*)>(
        makeLoaderThunk(reinterpret_cast<zyrFn>(zyrFreeBase), 8, false, false));
  }
  return 0;
}

// Sets the manager for the calling thread only, and a null manager restores the base functions.
// One with a missing function is refused whole, so zyrMalloc, zyrRealloc and zyrFree need no null
// tests before calling. Blocks already allocated are not moved or converted.
int32_t zyrMemorySetUserMemMgr(const zyrUserMemMgr* manager) {
  if (manager && (!manager->mallocFn || !manager->reallocFn || !manager->freeFn)) {
    memoryError(ZYR_ERR_PARAM, ZYR_PRI_MISUSE, "NULL ptr argument");
    return 1;
  }
  if (!t_memory && threadMemoryAttach() != 0) return 1;
  if (!manager || isBaseManager(*manager)) {
    t_memory->manager = kBaseManager;
    t_memory->custom = false;
  } else {
    t_memory->manager = *manager;
    t_memory->custom = true;
  }
  return 0;
}

// Reports on the calling thread's current heap. An unknown property raises an error and gives -1.
int32_t zyrMemoryGetInt(int32_t property) {
  const int id = currentHeapId();
  Heap& h = g_mem.heaps[id];
  size_t freeBytes, largest;
  switch (property) {
    case 0: return id;
    case 1: return h.size;
    case 2: heapFigures(h, &freeBytes, &largest); return static_cast<int32_t>(freeBytes);
    case 3: return static_cast<int32_t>(heapUsed(h));
    case 4: heapFigures(h, &freeBytes, &largest); return static_cast<int32_t>(largest);
    case 5: return static_cast<int32_t>(h.flags);
    default:
      memoryError(ZYR_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
      return -1;
  }
}

int32_t zyrMemorySetInt(int32_t property, int32_t value) {
  // The thread's heap number is the one property that can be set; sizes and flags come from the
  // settings.
  if (property != 0) {
    memoryError(ZYR_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  if (!validHeapId(value)) {
    invalidHeapId(value);
    return 1;
  }
  if (!t_memory && threadMemoryAttach() != 0) return 1;
  // The heap need not exist yet. Until it is created, zyrMallocBase on this thread fails with an
  // invalid-state error, unless the heap goes to the OS.
  t_memory->heapId = value;
  return 0;
}

int32_t zyrMemoryHeapCreate(int32_t heapId) {
  if (!validHeapId(heapId)) {
    invalidHeapId(heapId);
    return 1;
  }
  const Heap& h = g_mem.heaps[heapId];
  return createHeap(heapId, (h.flags & HEAP_NO_MSG_ON_FAIL) != 0);
}

int32_t zyrMemoryHeapDestroy(int32_t heapId, int32_t refuseIfNotEmpty) {
  if (!validHeapId(heapId)) {
    invalidHeapId(heapId);
    return 1;
  }
  Heap& h = g_mem.heaps[heapId];
  if (!h.arena && !h.stack) {
    memoryError(ZYR_MEMORY_ERR_INVALID_STATE, ZYR_PRI_MISUSE, "heap %d not initialised", heapId);
    return 1;
  }
  const size_t used = heapUsed(h);
  // A stack heap is empty at exactly 0 bytes, while an arena without blocks still counts its
  // closing tags, hence the different limits.
  const bool empty = h.stack ? used == 0 : used <= kEmptyArenaUsed;
  // With refuseIfNotEmpty at 0 the region goes even if blocks are live, and pointers into it
  // become invalid.
  if (empty || !refuseIfNotEmpty) {
    releaseHeap(h);
    return 0;
  }
  // The tags are taken off, so the message counts what the blocks use.
  const size_t shown = h.stack ? used : used - kEmptyArenaUsed;
  if (!(h.flags & HEAP_NO_MSG_ON_FAIL))
    memoryReport("Attempt to destroy non-empty heap %d (%zu bytes used)", heapId, shown);
  memoryError(ZYR_MEMORY_ERR_INVALID_STATE, ZYR_PRI_MISUSE,
              "Attempt to destroy non-empty heap %d (%zu bytes used)", heapId, shown);
  return 1;
}

void* zyrMemoryHeapAddress(int32_t heapId) {
  if (!validHeapId(heapId)) {
    invalidHeapId(heapId);
    return nullptr;
  }
  const Heap& h = g_mem.heaps[heapId];
  if (!h.arena && !h.stack) {
    memoryError(ZYR_MEMORY_ERR_INVALID_STATE, ZYR_PRI_MISUSE, "heap %d not initialised", heapId);
    return nullptr;
  }
  // This is the start of the region, where the allocator's state lies, and not the address of the
  // first block. A heap going to the OS has no region and ends in the error above.
  return h.region;
}
