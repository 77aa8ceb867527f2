// Memory routing: every allocation of the module goes to the calling thread's allocator record,
// which starts as the system layer's base heap functions and can be replaced per thread (the
// engine's memory buckets do). The runtime's own bookkeeping lives on heap 7.
#include <cstring>

#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

constexpr QxCrtAllocatorRecord kDefaultRecord = {zyrMallocBase, zyrReallocBase, zyrFreeBase};
constexpr int32_t kCrtHeap = 7;
constexpr int32_t kPropertyCurrentHeap = 0;

// The start-up arena serves the 520-byte requests made while the module's statics are built.
constexpr size_t kArenaSize = 5000;
constexpr size_t kArenaRequest = 520;
// The header holds the request's size in its first 32-bit word; a 16-byte header and blocks padded
// to 16 bytes keep every block 16-byte aligned like any other allocation. Nine blocks fit.
constexpr size_t kArenaHeader = 16;
constexpr size_t kArenaBlock = kArenaHeader + (kArenaRequest + 15) / 16 * 16;
static_assert(kArenaSize / kArenaBlock == 9, "nine start-up blocks");

struct MemoryState {
  alignas(16) unsigned char arena[kArenaSize];
  size_t arenaCount;  // bytes handed out; grows past the end once a request fails
  // The thread that starts the module keeps its record here, so the start-up needs no allocation.
  QxCrtAllocatorRecord mainRecord;
  bool mainRecordTaken;
  CQxDefaultMallocRouter* router;
};
constinit MemoryState g_memory{};
thread_local QxCrtAllocatorRecord* t_record;

bool inArena(const void* pointer) {
  const auto* p = static_cast<const unsigned char*>(pointer);
  return p >= g_memory.arena && p < g_memory.arena + kArenaSize;
}

// Gives an arena block back when it is the last one handed out; any other stays taken.
void arenaRelease(void* pointer) {
  unsigned char* block = static_cast<unsigned char*>(pointer) - kArenaHeader;
  if (block + kArenaBlock == g_memory.arena + g_memory.arenaCount) g_memory.arenaCount -= kArenaBlock;
}

void breakIntoDebugger() {
  if (zyrDebugIsDebuggerPresent()) asm volatile("int3");
}

}  // namespace

QxCrtAllocatorRecord* QxCrtThreadAllocator() {
  if (t_record) return t_record;
  QxCrtAllocatorRecord* record = &g_memory.mainRecord;
  const bool first = !g_memory.mainRecordTaken;
  if (!first) {
    record = static_cast<QxCrtAllocatorRecord*>(QxCrtHeapAlloc(sizeof(QxCrtAllocatorRecord)));
    if (!record) return nullptr;
  }
  g_memory.mainRecordTaken = true;
  // Found before it is filled, so that an allocation made while registering finds it.
  t_record = record;
  *record = kDefaultRecord;
  if (!first && QxCrtAllocatorKey()) qxcrt::pthread_setspecific(QxCrtAllocatorKey(), record);
  // The system layer's own zyrMalloc family on this thread lands in the same record.
  const zyrUserMemMgr manager = {QxCrtThreadMalloc, QxCrtThreadRealloc, QxCrtThreadFree};
  zyrMemorySetUserMemMgr(&manager);
  QxCrtSetThreadAllocator(nullptr);
  return record;
}

void QxCrtAllocatorRecordRelease(void* record) {
  if (t_record == record) t_record = nullptr;
  zyrFreeBase(record);
}

void* QxCrtThreadMalloc(size_t size) {
  QxCrtAllocatorRecord* record = QxCrtThreadAllocator();
  return record ? record->allocate(size) : nullptr;
}

void* QxCrtThreadRealloc(void* pointer, size_t size) {
  QxCrtAllocatorRecord* record = QxCrtThreadAllocator();
  return record ? record->reallocate(pointer, size) : nullptr;
}

void QxCrtThreadFree(void* pointer) {
  if (QxCrtAllocatorRecord* record = QxCrtThreadAllocator()) record->free(pointer);
}

int QxCrtSetThreadAllocator(const QxCrtAllocatorRecord* record) {
  if (QxCrtAllocatorRecord* own = t_record ? t_record : QxCrtThreadAllocator())
    *own = record ? *record : kDefaultRecord;
  return 0;
}

int QxCrtGetThreadAllocator(QxCrtAllocatorRecord* out) {
  if (out) {
    const QxCrtAllocatorRecord* own = QxCrtThreadAllocator();
    *out = own ? *own : kDefaultRecord;
  }
  return 0;
}

void* QxCrtHeapAlloc(size_t size) {
  const int32_t previous = zyrMemoryGetInt(kPropertyCurrentHeap);
  zyrMemorySetInt(kPropertyCurrentHeap, kCrtHeap);
  void* block = zyrMallocBase(size);
  if (!block) {
    QxCrtErrorShow("CRT out of memory (%d)", static_cast<int>(size));
    breakIntoDebugger();
  }
  zyrMemorySetInt(kPropertyCurrentHeap, previous);
  return block;
}

void* QxCrtHeapRealloc(void* pointer, size_t size) {
  const int32_t previous = zyrMemoryGetInt(kPropertyCurrentHeap);
  zyrMemorySetInt(kPropertyCurrentHeap, kCrtHeap);
  void* block = zyrReallocBase(pointer, size);
  if (!block) {
    QxCrtErrorShow("CRT out of memory (%d)", static_cast<int>(size));
    breakIntoDebugger();
  }
  zyrMemorySetInt(kPropertyCurrentHeap, previous);
  return block;
}

void* QxCrtArenaAlloc(size_t size) {
  const size_t start = g_memory.arenaCount;
  // The count grows whether or not the request succeeds (it stops at the end rather than wrap).
  g_memory.arenaCount = size < kArenaSize - start ? start + size : kArenaSize;
  if (g_memory.arenaCount >= kArenaSize) return nullptr;
  return g_memory.arena + start;
}

void QxCrtArenaReset() { g_memory.arenaCount = 0; }

// ---- the array router -------------------------------------------------------------------------

CQxDefaultMallocRouter::~CQxDefaultMallocRouter() {
  if (g_memory.router == this) g_memory.router = nullptr;
}
void* CQxDefaultMallocRouter::Allocate(size_t size, size_t) { return QxCrtThreadMalloc(size); }
void CQxDefaultMallocRouter::Free(void* pointer, size_t) {
  if (pointer) QxCrtThreadFree(pointer);
}
void* CQxDefaultMallocRouter::Reallocate(void* pointer, size_t size, size_t) {
  return QxCrtThreadRealloc(pointer, size);
}

CQxDefaultMallocRouter* QxCrtDefaultMalloc() {
  if (!g_memory.router) g_memory.router = new CQxDefaultMallocRouter;
  return g_memory.router;
}

void QxCrtDefaultMallocRelease() { delete g_memory.router; }

void* QxCrtRouterRealloc(void* pointer, size_t size, size_t elementSize) {
  CQxDefaultMallocRouter* router = QxCrtDefaultMalloc();
  return router ? router->Reallocate(pointer, size, elementSize) : nullptr;
}

void QxCrtRouterFree(void* pointer, size_t elementSize) {
  if (CQxDefaultMallocRouter* router = QxCrtDefaultMalloc()) router->Free(pointer, elementSize);
}

namespace qxcrt {

void* malloc(size_t size) {
  if (size == kArenaRequest && !QxCrtIsAttached()) {
    if (unsigned char* block = static_cast<unsigned char*>(QxCrtArenaAlloc(kArenaBlock))) {
      const uint32_t sizeWord = kArenaRequest;
      std::memcpy(block, &sizeWord, sizeof sizeWord);
      return block + kArenaHeader;
    }
  }
  return QxCrtThreadMalloc(size);
}

void* realloc(void* pointer, size_t size) {
  if (!inArena(pointer)) return QxCrtThreadRealloc(pointer, size);
  // An arena block moves to the thread's record: the arena cannot resize in place.
  void* moved = QxCrtThreadMalloc(size);
  if (!moved) return nullptr;
  std::memcpy(moved, pointer, size < kArenaRequest ? size : kArenaRequest);
  arenaRelease(pointer);
  return moved;
}

void* calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* block = QxCrtThreadMalloc(count * size);
  if (block) std::memset(block, 0, count * size);
  return block;
}

void free(void* pointer) {
  if (!pointer) return;
  if (inArena(pointer)) {
    arenaRelease(pointer);
    return;
  }
  QxCrtThreadFree(pointer);
}

char* strdup(const char* text) {
  if (!text) return nullptr;
  const size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(QxCrtThreadMalloc(size));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

void ContainerOutOfMemory() {
  puts("out of memory\n");
  exit(1);
  // Only a system layer that lets the application go on after its exit comes here; a container
  // must not go on without its storage.
  __builtin_trap();
}

}  // namespace qxcrt
