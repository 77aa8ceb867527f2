// Memory of the loader: the application's eight numbered heaps (fixed regions that never grow),
// the loader's own growable heap, plain OS allocations and guarded allocations (regions with an
// inaccessible page on either side, for the heaps and the application stacks).
// Every block handed out is 16-byte aligned.
// Settings read when the Memory subsystem starts: [ZYR] MemNoMsgOnFail, and from [ZYR] or else
// [CORE]: MemSize, MemSize0 .. MemSize7, MemFlags0 .. MemFlags7.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zyr/zyr_types.h"

constexpr int HEAP_COUNT = 8;

enum HeapFlag : uint32_t {
  HEAP_NO_MSG_ON_FAIL = 1,       // failures set the error slot but show no report
  HEAP_USE_STACK_ALLOCATOR = 2,  // a stack allocator instead of the general allocator
  HEAP_INACTIVE = 4,             // not created, or destroyed
  HEAP_OS_DIRECT = 8,            // no region: allocations go straight to the OS heap
};

// ---- OS and guarded allocations --------------------------------------------------------------

// The process heap. A failure sets the loader's out-of-memory flag and, with report, shows the
// loader error report.
void* zyrMallocOS(size_t size, bool report);
void* zyrReallocOS(void* ptr, size_t size, bool report);
void zyrFreeOS(void* ptr);

// Protection modes of guardedProtect. Nothing is ever made executable: the read-and-execute
// modes give read access only (this loader generates no code).
enum GuardedMode : int {
  GUARDED_READ = 1,
  GUARDED_READ_WRITE = 3,
  GUARDED_READ_EXECUTE = 5,
  GUARDED_READ_WRITE_EXECUTE = 7,
};

// A readable and writable region with a no-access page before and after it. The block ends at
// most 15 bytes before the trailing guard page (16-byte alignment). Both guard modes, 1 (a guard
// that faults once) and 0 (no access), make the leading page no-access.
void* zyrMallocOSGuarded(size_t size, const char* label, bool report, int guardMode);
void guardedFree(void* ptr);
// 0 on success; oldMode (may be null) receives the mode the range had.
int guardedProtect(void* address, size_t size, int mode, int* oldMode);

struct GuardedRegion {
  char* start;     // the leading guard page
  size_t size;     // total, both guard pages included
  char label[32];  // "heap%d", "Dynamic Funcs", ...
  int mode;        // the mode last set with guardedProtect, or GUARDED_READ_WRITE
  GuardedRegion* next;
};
// The region whose extent, widened by 4,096 bytes on either side, holds the address; or null.
const GuardedRegion* guardedFind(const void* address);

// ---- the loader's own heap ---------------------------------------------------------------------

constexpr size_t LOADER_HEAP_REGION = 30000;   // the first region; growth comes in segments
constexpr size_t LOADER_HEAP_SEGMENT = 32768;  // smallest growth segment

// The loader heap lives from the loader's first step to its last. Alloc starts it when needed.
int loaderHeapStart();
void loaderHeapStop();
// Zero-filled; null (after the report) when the OS gives no more memory.
void* loaderHeapAlloc(size_t size);
// Only for blocks of the loader heap; null for any other pointer, the old block then stays.
void* loaderHeapRealloc(void* ptr, size_t size);
// Blocks that are not the loader heap's are ignored.
void loaderHeapFree(void* ptr);

// ---- per-thread state ---------------------------------------------------------------------------

// One per thread: the heap that zyrMallocBase uses and the manager behind zyrMalloc.
struct zyrThreadMemory {
  int32_t heapId;
  zyrUserMemMgr manager;
  bool custom;  // false: the manager is the loader's own base functions
};

// Made for the calling thread when it attaches to the thread core (and for the thread that starts
// the Memory subsystem); 1 when the OS has no memory for it.
int threadMemoryAttach();
void threadMemoryDetach();
zyrThreadMemory* threadMemoryCurrent();

// ---- the numbered heaps ---------------------------------------------------------------------------

struct HeapStatus {
  int32_t size;        // configured size, rounded up to 4; 0 when not configured
  uint32_t flags;
  void* region;        // the guarded allocation, or null
  int32_t freeBytes;
  int32_t usedBytes;
  int32_t largestFree; // the largest request that would succeed now
};
// 1 for an id outside 0 to 7.
int heapStatus(int32_t heapId, HeapStatus* out);
// Sum of the sizes of the created heaps.
int64_t heapTotalSize();

// ---- the general allocator ----------------------------------------------------------------------
// Boundary tags with size classes: 10 fast lists for chunks up to 80 bytes (requests up to 64),
// one unsorted list, 30 exact small bins (chunk sizes 32 to 496), 64 sorted large bins, a bitmap
// of non-empty bins and a top chunk. Chunk sizes are multiples of 16 with an 8-byte header
// visible to the block, so a request r takes max(32, (r + 8) rounded up to 16) bytes.

struct Arena;

constexpr size_t ARENA_MAX_REQUEST = 0xFFFFFFE0u;  // requests of this size or more fail
constexpr size_t ARENA_SEGMENT_RESERVE = 32;        // closing tags at the end of every segment

size_t arenaStateSize();
// Sets an arena up in state (arenaStateSize bytes, 16-byte aligned) over [region, region +
// capacity); region must be 16-byte aligned. A growable arena takes growth segments from the OS
// heap when its region is used up.
Arena* arenaInit(void* state, void* region, size_t capacity, bool growable);
void arenaReleaseSegments(Arena* arena);
void* arenaMalloc(Arena* arena, size_t size);
void* arenaRealloc(Arena* arena, void* ptr, size_t size);
void arenaFree(Arena* arena, void* ptr);
// Within the region or one of the growth segments.
bool arenaContains(const Arena* arena, const void* ptr);
// A block that the arena handed out and that is in use (aligned, inside, marked in use).
bool arenaIsLiveBlock(const Arena* arena, const void* ptr);
// Frees the block when it is one; false, touching nothing, when it is not.
bool arenaFreeLiveBlock(Arena* arena, void* ptr);
// Bytes the block can hold.
size_t arenaUsableSize(const void* ptr);

struct ArenaStats {
  size_t obtained;     // bytes of the region and the growth segments
  size_t freeBytes;
  size_t freeBlocks;
  size_t largestFree;  // the largest request that would succeed now
};
// Consolidates the fast lists first.
void arenaStats(Arena* arena, ArenaStats* out);
