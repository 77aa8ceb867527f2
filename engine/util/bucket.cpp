/*
 * Serves the engine's allocations from numbered buckets: the base heap behind "System", or fixed
 * buffers cut into chunks with headers and a linked free list. Calls to QxMemMalloc, QxMemRealloc
 * and QxMemFree pass through the shared selector, which sends a new block to the current bucket
 * and an existing one to the bucket whose address range holds it. Until QxMemMgrInit has built the
 * selector, and again after QxMemMgrStop, everything goes to "System". A bucket has to stay
 * registered while its blocks live, because ownership is worked out from addresses among the
 * registered buckets.
 */
#include "util/bucket.h"

#include <cstring>
#include <new>

#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

// zyrMemoryGetInt properties of the base heap.
constexpr int32_t kHeapSize = 1;
constexpr int32_t kHeapFree = 2;
constexpr int32_t kHeapUsed = 3;
constexpr int32_t kHeapLargestFree = 4;

// Chunk layout: previous chunk's size (valid while that chunk is free), then size | flags, then
// the payload. The free list's links live in a free chunk's payload.
constexpr uint32_t kInUse = 1;
constexpr uint32_t kPrevInUse = 2;
// Chunk sizes are multiples of 16, so the low bits of the size word are free to carry flags and
// are masked off to read the size.
constexpr uint32_t kFlags = 7;
constexpr uint32_t kHeader = 8;
// A free chunk must hold the 8-byte header and two list links; with 64-bit pointers that is 24
// bytes, rounded up to the 16-byte step.
constexpr uint32_t kMinChunk = 32;
constexpr uintptr_t kAlign = 16;
// Keeps a request plus header and rounding within 32 bits, the width of the size word.
constexpr size_t kMaxRequest = 0x7FFFFF00u;

uint32_t& prevSize(uint8_t* chunk) { return *reinterpret_cast<uint32_t*>(chunk); }
uint32_t& sizeWord(uint8_t* chunk) { return *reinterpret_cast<uint32_t*>(chunk + 4); }
uint32_t sizeOf(uint8_t* chunk) { return sizeWord(chunk) & ~kFlags; }
bool inUse(uint8_t* chunk) { return sizeWord(chunk) & kInUse; }

// Static storage lets the bucket exist before any heap call. It is never destroyed, so late frees
// still find it.
alignas(CQxMemBucketSystem) unsigned char g_systemStorage[sizeof(CQxMemBucketSystem)];
CQxMemBucketSystem* g_system = nullptr;
QxMemorySelector* g_selector = nullptr;

// The breakpoint instruction would end a process that has no debugger attached, hence the test
// first.
void breakIntoDebugger() {
  if (zyrDebugIsDebuggerPresent()) asm volatile("int3");
}

CQxMemBucket* systemBucket() {
  if (!g_system) g_system = new (g_systemStorage) CQxMemBucketSystem();
  return g_system;
}

}  // namespace

// ---- base and "System" -------------------------------------------------------------------------

CQxMemBucket::~CQxMemBucket() {
  if (g_selector) g_selector->Forget(this);
}

// -1 means the size is unknown; QxMemRealloc then refuses to move the block to another bucket.
int32_t CQxMemBucket::GetBlockSize(const void*) const { return -1; }

void CQxMemBucketSystem::Free(void* block) { zyrFreeBase(block); }
void* CQxMemBucketSystem::Realloc(void* block, size_t size) { return zyrReallocBase(block, size); }
int32_t CQxMemBucketSystem::GetFreeBytes() const { return zyrMemoryGetInt(kHeapFree); }
int32_t CQxMemBucketSystem::GetUsedBytes() const { return zyrMemoryGetInt(kHeapUsed); }
int32_t CQxMemBucketSystem::GetLargestFreeBlock() const {
  return zyrMemoryGetInt(kHeapLargestFree);
}
int32_t CQxMemBucketSystem::GetTotalBytes() const { return zyrMemoryGetInt(kHeapSize); }

// ---- buffer buckets ----------------------------------------------------------------------------

CQxMemBucketBuffer::CQxMemBucketBuffer(void* buffer, size_t size, const char* name)
    : CQxMemBucket(name) {
  // The start is rounded up to 4 bytes and only whole words count: a buffer at 0x1002 of 11 bytes
  // gives m_first 0x1004 and, with its end at 0x100D, 2 words. A null buffer gives 0 words and so
  // owns nothing.
  const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
  m_first = (start + 3) & ~uintptr_t{3};
  m_words = (!buffer || start + size < m_first) ? 0 : (start + size - m_first) / 4;
}

bool CQxMemBucketBuffer::OwnsBlock(const void* block) const {
  const uintptr_t address = reinterpret_cast<uintptr_t>(block);
  return m_words && address >= m_first && address < m_first + 4 * m_words;
}

CQxMemBucketDLBuffer::CQxMemBucketDLBuffer(void* buffer, size_t size, const char* name)
    : CQxMemBucketBuffer(buffer, size, name) {
  // Chunks start 8 bytes before a 16-byte boundary and are multiples of 16 long, so every
  // payload has the 16-byte alignment the runtime promises for its blocks.
  const uintptr_t base = ((m_first + kHeader + kAlign - 1) & ~(kAlign - 1)) - kHeader;
  const uintptr_t end = m_first + 4 * m_words;
  // Room for one minimal chunk and the end marker, else the bucket serves nothing.
  if (!m_words || end < base + kMinChunk + kHeader || end - base > 0xFFFFFFF0u) return;
  // With m_first 0x1004 the base becomes 0x1008, so the first payload is at 0x1010. If the buffer
  // ends at 0x1100, m_end is 0x10F8, leaving exactly 8 bytes for the end marker.
  m_base = reinterpret_cast<uint8_t*>(base);
  m_end = m_base + ((end - kHeader - base) & ~(kAlign - 1));
  sizeWord(m_end) = kInUse;  // size 0, never freed or merged
  prevSize(m_end) = 0;
  setChunk(m_base, static_cast<uint32_t>(m_end - m_base), false);
  // Nothing precedes the first chunk. The bit stops release from stepping back in front of the
  // buffer, and setting it here overrides whatever the raw memory held.
  sizeWord(m_base) |= kPrevInUse;
  link(m_base);
}

// Writes the size and state of a chunk and mirrors the state into the following header, which
// release relies on to find a free predecessor. The chunk's own previous-in-use bit is kept, so it
// must be valid before the call.
void CQxMemBucketDLBuffer::setChunk(uint8_t* chunk, uint32_t size, bool used) {
  sizeWord(chunk) = size | (sizeWord(chunk) & kPrevInUse) | (used ? kInUse : 0);
  uint8_t* next = chunk + size;
  if (used) {
    sizeWord(next) |= kPrevInUse;
  } else {
    sizeWord(next) &= ~kPrevInUse;
    prevSize(next) = size;
  }
}

// Pushes the chunk at the head of the list, so the most recently freed chunk is tried first.
void CQxMemBucketDLBuffer::link(uint8_t* chunk) {
  FreeLinks links{m_free, nullptr};
  std::memcpy(chunk + kHeader, &links, sizeof links);
  if (m_free) std::memcpy(m_free + kHeader + offsetof(FreeLinks, previous), &chunk, sizeof chunk);
  m_free = chunk;
}

// The chunk must be on the free list. A null previous link marks the head, in which case m_free
// itself moves on. The header is left alone; callers follow up with setChunk or merge the chunk
// into another.
void CQxMemBucketDLBuffer::unlink(uint8_t* chunk) {
  FreeLinks links;
  std::memcpy(&links, chunk + kHeader, sizeof links);
  if (links.previous)
    std::memcpy(links.previous + kHeader + offsetof(FreeLinks, next), &links.next, sizeof links.next);
  else
    m_free = links.next;
  if (links.next)
    std::memcpy(links.next + kHeader + offsetof(FreeLinks, previous), &links.previous,
                sizeof links.previous);
}

// Payloads lie on 16-byte boundaries between m_base + 8 and m_end; other addresses give null
// before any header is read.
uint8_t* CQxMemBucketDLBuffer::chunkOf(const void* block) const {
  const uintptr_t address = reinterpret_cast<uintptr_t>(block);
  if (!m_base || (address & (kAlign - 1)) || address < reinterpret_cast<uintptr_t>(m_base) + kHeader ||
      address >= reinterpret_cast<uintptr_t>(m_end))
    return nullptr;
  uint8_t* chunk = reinterpret_cast<uint8_t*>(address - kHeader);
  return inUse(chunk) ? chunk : nullptr;
}

// First fit: takes the first free chunk that is large enough, not the closest in size.
void* CQxMemBucketDLBuffer::allocate(size_t size) {
  if (size > kMaxRequest) return nullptr;
  // A request of 100 bytes needs a chunk of 112 (100 + 8, rounded up to 16); a request of 1 byte
  // gives 16 and is raised to 32.
  uint32_t need = static_cast<uint32_t>((size + kHeader + kAlign - 1) & ~size_t{kAlign - 1});
  if (need < kMinChunk) need = kMinChunk;
  for (uint8_t* chunk = m_free; chunk;) {
    FreeLinks links;
    std::memcpy(&links, chunk + kHeader, sizeof links);
    const uint32_t have = sizeOf(chunk);
    if (have >= need) {
      unlink(chunk);
      // Splits only when the rest can stand as a chunk. For a need of 112, a chunk of 144 leaves a
      // free 32, while one of 128 is handed out whole.
      if (have - need >= kMinChunk) {
        setChunk(chunk, need, true);
        uint8_t* rest = chunk + need;
        // This header lies in old payload bytes, and setChunk would keep a stray previous-in-use
        // bit from them, so the word is set first. The chunk before it has just been handed out.
        sizeWord(rest) = kPrevInUse;
        setChunk(rest, have - need, false);
        link(rest);
      } else {
        setChunk(chunk, have, true);
      }
      return chunk + kHeader;
    }
    chunk = links.next;
  }
  return nullptr;
}

// Merges with free neighbours on both sides, so two free chunks never lie next to each other.
// Neighbours leave the list before merging, since their links would otherwise point into the
// middle of a larger chunk.
void CQxMemBucketDLBuffer::release(uint8_t* chunk) {
  uint32_t size = sizeOf(chunk);
  uint8_t* next = chunk + size;
  if (!inUse(next)) {
    unlink(next);
    size += sizeOf(next);
  }
  if (!(sizeWord(chunk) & kPrevInUse)) {
    uint8_t* previous = chunk - prevSize(chunk);
    unlink(previous);
    size += sizeOf(previous);
    chunk = previous;
  }
  setChunk(chunk, size, false);
  link(chunk);
}

void CQxMemBucketDLBuffer::Free(void* block) {
  // A block that is not a live chunk of this buffer (a double free, a stray pointer) is ignored
  // rather than corrupting the chunk list.
  if (uint8_t* chunk = chunkOf(block)) release(chunk);
}

void* CQxMemBucketDLBuffer::Realloc(void* block, size_t size) {
  if (!block) return allocate(size);
  uint8_t* chunk = chunkOf(block);
  if (!chunk || size > kMaxRequest) return nullptr;
  const uint32_t have = sizeOf(chunk) - kHeader;
  // A shrinking block keeps its whole chunk, so even size 0 returns the same block and frees
  // nothing.
  if (size <= have) return block;
  uint8_t* next = chunk + sizeOf(chunk);
  // Grows in place by taking the whole following free chunk, without splitting it: a chunk of 48
  // followed by a free 64 becomes 112, enough for 100 bytes plus the header.
  if (!inUse(next) && sizeOf(chunk) + sizeOf(next) >= size + kHeader) {
    unlink(next);
    setChunk(chunk, sizeOf(chunk) + sizeOf(next), true);
    return block;
  }
  // The old chunk is released only after the copy, because link overwrites the start of its
  // payload. When no space is found, the old block stays valid.
  void* moved = allocate(size);
  if (!moved) return nullptr;
  std::memcpy(moved, block, have);
  release(chunk);
  return moved;
}

int32_t CQxMemBucketDLBuffer::GetFreeBytes() const {
  int64_t bytes = 0;
  for (uint8_t* chunk = m_free; chunk;) {
    bytes += sizeOf(chunk) - kHeader;
    FreeLinks links;
    std::memcpy(&links, chunk + kHeader, sizeof links);
    chunk = links.next;
  }
  return static_cast<int32_t>(bytes);
}

// Walks all chunks by size up to the end marker. Headers are included here, while GetFreeBytes
// counts payload only.
int32_t CQxMemBucketDLBuffer::GetUsedBytes() const {
  if (!m_base) return 0;
  int64_t bytes = 0;
  for (uint8_t* chunk = m_base; chunk < m_end; chunk += sizeOf(chunk))
    if (inUse(chunk)) bytes += sizeOf(chunk);
  return static_cast<int32_t>(bytes);
}

int32_t CQxMemBucketDLBuffer::GetLargestFreeBlock() const {
  uint32_t largest = 0;
  for (uint8_t* chunk = m_free; chunk;) {
    if (sizeOf(chunk) - kHeader > largest) largest = sizeOf(chunk) - kHeader;
    FreeLinks links;
    std::memcpy(&links, chunk + kHeader, sizeof links);
    chunk = links.next;
  }
  return static_cast<int32_t>(largest);
}

// ---- the selector ------------------------------------------------------------------------------

QxMemorySelector::QxMemorySelector(int count) {
  // At least one record is needed, because number 0 is given to "System".
  if (count < 1) count = 1;
  m_records = static_cast<Record*>(zyrReallocBase(nullptr, sizeof(Record) * count));
  if (!m_records) return;
  std::memset(m_records, 0, sizeof(Record) * count);
  m_count = count;
  // Each number has at most one entry in this list, so room for count entries is enough for later
  // registrations.
  m_registered.SetCapacity(count);
  Register(0, systemBucket());
  m_current = systemBucket();
}

QxMemorySelector::~QxMemorySelector() {
  if (m_records) zyrFreeBase(m_records);
}

const QxMemorySelector::Record* QxMemorySelector::RecordAt(int number) const {
  return number >= 0 && number < m_count ? &m_records[number] : nullptr;
}

bool QxMemorySelector::Register(int number, CQxMemBucket* bucket) {
  if (number < 0 || number >= m_count || !bucket) return false;
  // Replacing the bucket in use leaves m_current null until the next Select.
  if (m_records[number].bucket) Unregister(number);
  if (m_registered.Append(bucket) < 0) return false;
  m_records[number].bucket = bucket;
  qxcrt::strlcpy(m_records[number].name, bucket->Name() ? bucket->Name() : "",
                 sizeof m_records[number].name);
  return true;
}

bool QxMemorySelector::Unregister(int number) {
  if (number < 0 || number >= m_count || !m_records[number].bucket) return false;
  CQxMemBucket* bucket = m_records[number].bucket;
  m_registered.FindAndErase(bucket);
  m_records[number].bucket = nullptr;
  m_records[number].name[0] = 0;
  // A bucket that is going away must not remain the target of new allocations.
  if (m_current == bucket) m_current = nullptr;
  return true;
}

void QxMemorySelector::Forget(const CQxMemBucket* bucket) {
  // One bucket may be registered under several numbers, so the loop does not stop at the first
  // match.
  for (int i = 0; i < m_count; ++i)
    if (m_records[i].bucket == bucket) Unregister(i);
}

// A number without a bucket is accepted too and leaves m_current null.
bool QxMemorySelector::Select(int number) {
  if (number < 0 || number >= m_count) return false;
  m_currentNumber = number;
  m_current = m_records[number].bucket;
  return true;
}

CQxMemBucket* QxMemorySelector::FindOwner(const void* block) {
  // "System" claims every block, so it may only answer after the buffer buckets have declined:
  // taking it as the owner while current would hand a buffer bucket's block to the base heap.
  if (m_current && m_current != g_system && m_current->OwnsBlock(block)) return m_current;
  // Newest first, so the "System" bucket registered by the constructor is asked after the buckets
  // added later.
  for (int i = m_registered.Length() - 1; i >= 0; --i)
    if (m_registered[i]->OwnsBlock(block)) return m_registered[i];
  return nullptr;
}

// ---- the routed allocator ----------------------------------------------------------------------

void QxMemInstallBucketAllocator() {
  systemBucket();
  const QxCrtAllocatorRecord record{QxMemMalloc, QxMemRealloc, QxMemFree};
  QxCrtSetThreadAllocator(&record);
}

void QxMemMgrInit(int bucketCount) {
  int32_t warning = 1;  // "MemMgrMaxAllocWarning": nothing consults it
  if (zyrConfigGetInt("Util", "MemMgrMaxAllocWarning", &warning) != 0) warning = 1;
  QxMemInstallBucketAllocator();
  // A repeated call keeps the existing selector and its record count, whatever bucketCount says.
  if (g_selector) return;
  // The records come from the base heap so that the selector exists before it routes anything.
  void* storage = zyrReallocBase(nullptr, sizeof(QxMemorySelector));
  if (!storage) return;
  // g_selector is still null while the constructor runs, so allocations routed here in the
  // meantime go to "System".
  g_selector = new (storage) QxMemorySelector(bucketCount);
}

void QxMemMgrStop() {
  QxCrtSetThreadAllocator(nullptr);
  if (g_selector) {
    QxMemorySelector* selector = g_selector;
    // Cleared before the destructor runs, so frees made during destruction do not consult a
    // selector that is being taken apart.
    g_selector = nullptr;
    selector->~QxMemorySelector();
    zyrFreeBase(selector);
  }
}

CQxMemBucketSelector* QxMemGetSelector() { return g_selector; }
CQxMemBucket* QxMemSystemBucket() { return systemBucket(); }

int QxMemBucketGetID() { return g_selector ? g_selector->CurrentNumber() : 0; }

bool QxMemBucketSet(int number) {
  // Without a selector only "System" exists, and it has number 0.
  if (!g_selector) return number == 0;
  if (number < 0 || number >= g_selector->RecordCount()) {
    QxCrtErrorShow("Bucket number %d out of range (%d buckets)", number, g_selector->RecordCount());
    breakIntoDebugger();
    return false;
  }
  if (number == 1) {
    QxCrtErrorShow("Can never set bucket 1 in release builds - it represents the system debug heap");
    breakIntoDebugger();
  }
  return g_selector->Select(number);
}

bool QxMemBucketRegister(int number, CQxMemBucket* bucket) {
  if (!g_selector) return false;
  if (number < 0 || number >= g_selector->RecordCount()) {
    QxCrtErrorShow("Bucket number %d out of range (%d buckets)", number, g_selector->RecordCount());
    return false;
  }
  return g_selector->Register(number, bucket);
}

bool QxMemBucketUnregister(int number) {
  return g_selector && number != 0 && g_selector->Unregister(number);
}

// Running out of memory is reported here but still returned as null, so callers must check the
// result.
void* QxMemBucketAlloc(CQxMemBucket* bucket, void* block, size_t size) {
  void* result = bucket->Realloc(block, size);
  if (!result) {
    QxCrtErrorShow("Bucket '%s' out of memory. Allocating %d bytes but only %d available (%d LFB)",
                   bucket->Name(), static_cast<int>(size), bucket->GetFreeBytes(),
                   bucket->GetLargestFreeBlock());
    breakIntoDebugger();
  }
  return result;
}

void QxMemBucketFree(CQxMemBucket* bucket, void* block) { bucket->Free(block); }

void* QxMemRealloc(void* block, size_t size) {
  if (!g_selector) return QxMemBucketAlloc(systemBucket(), block, size);
  // An existing block goes to its owner, whichever bucket is selected now; only a new block
  // follows the selection.
  CQxMemBucket* bucket = block ? g_selector->FindOwner(block) : g_selector->GetCurrent(size);
  if (!bucket) bucket = systemBucket();
  if (block) {
    CQxMemBucket* target = g_selector->GetReallocTarget(bucket, block, size);
    if (target && target != bucket) {
      // The old size is needed for the copy, so it is asked for before anything is allocated. On
      // either failure the original block is untouched.
      const int32_t old = bucket->GetBlockSize(block);
      if (old < 0) return nullptr;
      void* moved = QxMemBucketAlloc(target, nullptr, size);
      if (!moved) return nullptr;
      // Copies the smaller of the two sizes: from 48 to 20 bytes copies 20, from 48 to 100 copies
      // 48.
      std::memcpy(moved, block, static_cast<size_t>(old) < size ? static_cast<size_t>(old) : size);
      QxMemBucketFree(bucket, block);
      return moved;
    }
  }
  return QxMemBucketAlloc(bucket, block, size);
}

void* QxMemMalloc(size_t size) {
  if (g_selector) return QxMemRealloc(nullptr, size);
  return QxMemBucketAlloc(systemBucket(), nullptr, size);
}

void QxMemFree(void* block) {
  if (!block) return;
  // The owner is looked up at the time of the free, so changing the selection after allocating
  // does no harm. A block no bucket claims goes to the base heap.
  CQxMemBucket* bucket = g_selector ? g_selector->FindOwner(block) : nullptr;
  QxMemBucketFree(bucket ? bucket : systemBucket(), block);
}
