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

// The thread that starts the module keeps its record here, so the start-up needs no allocation.
constinit QxCrtAllocatorRecord g_mainRecord{};
thread_local QxCrtAllocatorRecord* t_record;

}  // namespace

QxCrtAllocatorRecord* QxCrtThreadAllocator() {
  if (t_record) return t_record;
  QxCrtAllocatorRecord* record = &g_mainRecord;
  static bool mainTaken = false;
  if (mainTaken) {
    record = static_cast<QxCrtAllocatorRecord*>(QxCrtHeapAlloc(sizeof(QxCrtAllocatorRecord)));
    if (!record) return nullptr;
  }
  mainTaken = true;
  t_record = record;
  *record = kDefaultRecord;
  // The system layer's own zyrMalloc family on this thread lands in the same record.
  const zyrUserMemMgr manager = {QxCrtThreadMalloc, QxCrtThreadRealloc, QxCrtThreadFree};
  zyrMemorySetUserMemMgr(&manager);
  QxCrtSetThreadAllocator(nullptr);
  return record;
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
  if (!block) QxCrtErrorShow("CRT out of memory (%d)", static_cast<int>(size));
  zyrMemorySetInt(kPropertyCurrentHeap, previous);
  return block;
}

namespace qxcrt {

void* malloc(size_t size) { return QxCrtThreadMalloc(size); }
void* realloc(void* pointer, size_t size) { return QxCrtThreadRealloc(pointer, size); }

void* calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* block = QxCrtThreadMalloc(count * size);
  if (block) std::memset(block, 0, count * size);
  return block;
}

void free(void* pointer) {
  if (pointer) QxCrtThreadFree(pointer);
}

char* strdup(const char* text) {
  if (!text) return nullptr;
  const size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(QxCrtThreadMalloc(size));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

}  // namespace qxcrt
