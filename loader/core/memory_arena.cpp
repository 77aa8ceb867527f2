// The general allocator of the heaps: boundary-tagged chunks sorted into size classes.
//
// A chunk starts with two words: the size of the previous chunk (valid only while that one is
// free) and its own size, whose bit 0 says whether the previous chunk is in use. The block handed
// out begins 16 bytes in, and an in-use chunk also owns the first word of the next chunk, so a
// request r needs (r + 8) rounded up to 16 bytes, at least 32. Free chunks carry their size at
// their end as well, so that a chunk being freed finds a free neighbour in either direction.
//
// Freed small chunks go to fast lists untouched; everything else is merged with free neighbours
// and put on an unsorted list, which the next allocation sorts into bins while it looks for a
// fit. The last chunk of the current segment, the top, is cut from when nothing else fits.
//
// In front of the merging rules sits a shallow cache of freed chunks just above the fast lists
// (up to 1,040 bytes, a few of each size): a block freed and soon asked for again in the same
// size then costs a push and a pop instead of two boundary-tag visits of random neighbours, which
// is what churn of mixed small blocks mostly paid for. A cached chunk still reads as in use to its
// neighbours, like a fast chunk. Whatever looks at the heap as a whole (the statistics, the last
// try before an allocation fails, growth of the loader heap) merges the cache back first, so no
// request fails and no figure changes because of it.
#include <cstdlib>
#include <cstring>
#include <new>

#include "heap.h"

namespace {

struct Chunk {
  size_t prevSize;
  size_t size;
  Chunk* fd;  // list links, valid while the chunk is free
  Chunk* bk;
};

constexpr size_t kWord = sizeof(size_t);
constexpr size_t kAlign = 16;
constexpr size_t kHeader = 2 * kWord;      // offset of the block within its chunk
constexpr size_t kMinChunk = 32;
constexpr size_t kPrevInUse = 1;
constexpr size_t kSizeMask = ~static_cast<size_t>(kAlign - 1);

constexpr int kFastLists = 10;
constexpr size_t kMaxFast = 80;            // chunks of requests up to 64 bytes
constexpr int kBins = 96;
constexpr int kUnsorted = 1;
constexpr size_t kMinLarge = 512;          // chunks below this have exact bins 2 .. 31
constexpr size_t kConsolidateAt = 131072;  // a freed chunk this large merges the fast lists

// The cache: one LIFO list for each chunk size from the first above the fast lists up to
// kMaxCached, each at most kCacheDepth deep.
constexpr size_t kMaxCached = 1040;  // chunks of requests up to 1,032 bytes
constexpr int kCacheLists = static_cast<int>((kMaxCached - kMaxFast) / kAlign);
constexpr uint16_t kCacheDepth = 16;

// Flag bits kept in the fast limit word.
constexpr size_t kHaveFastChunks = 1;
constexpr size_t kAnyChunks = 2;

struct Segment {
  Segment* next;
  char* end;
};
constexpr size_t kSegmentHeader = 16;
static_assert(sizeof(Segment) <= kSegmentHeader);

}  // namespace

// What a free checks and the fast lists come first, so that a free of a small block touches one
// or two lines of the state.
struct Arena {
  size_t fastLimit;  // largest fast chunk, with the two flag bits above
  Chunk* fast[kFastLists];
  Chunk* top;        // null when the region holds no room at all
  Chunk* cache[kCacheLists];
  uint16_t cacheCount[kCacheLists];
  size_t cached;     // chunks in the cache, all lists together
  // Where the chunks live.
  char* region;
  size_t capacity;
  Segment* segments;  // growth segments, newest first
  Chunk* lastRemainder;
  Chunk bins[kBins];
  uint32_t binmap[3];
  size_t obtained;
  bool growable;
  char* segmentEnd;   // end of the newest segment (or of the region)
};

namespace {

inline size_t chunkSize(const Chunk* c) { return c->size & kSizeMask; }
inline bool prevInUse(const Chunk* c) { return (c->size & kPrevInUse) != 0; }
inline Chunk* at(const Chunk* c, size_t offset) {
  return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(const_cast<Chunk*>(c)) + offset);
}
inline Chunk* before(Chunk* c, size_t offset) {
  return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(c) - offset);
}
inline void* blockOf(Chunk* c) { return reinterpret_cast<char*>(c) + kHeader; }
inline Chunk* chunkOf(const void* block) {
  return reinterpret_cast<Chunk*>(static_cast<char*>(const_cast<void*>(block)) - kHeader);
}
inline bool inUseAt(const Chunk* c, size_t offset) { return prevInUse(at(c, offset)); }
inline void setInUseAt(Chunk* c, size_t offset) { at(c, offset)->size |= kPrevInUse; }
inline void clearInUseAt(Chunk* c, size_t offset) { at(c, offset)->size &= ~kPrevInUse; }
inline void setHead(Chunk* c, size_t sizeAndBits) { c->size = sizeAndBits; }
inline void setHeadSize(Chunk* c, size_t size) { c->size = (c->size & kPrevInUse) | size; }
inline void setFoot(Chunk* c, size_t size) { at(c, size)->prevSize = size; }

inline size_t requestSize(size_t request) {
  size_t n = (request + kWord + kAlign - 1) & kSizeMask;
  return n < kMinChunk ? kMinChunk : n;
}

inline bool smallRange(size_t size) { return size < kMinLarge; }
inline int smallIndex(size_t size) { return static_cast<int>(size >> 4); }
inline int largeIndex(size_t size) {
  const size_t steps = size >> 9;  // at least 1 for a large chunk
  int m = 63 - __builtin_clzll(steps);
  int index = 32 + 4 * m + static_cast<int>((size >> (m + 7)) & 3);
  return index < kBins ? index : kBins - 1;
}
inline int binIndex(size_t size) { return smallRange(size) ? smallIndex(size) : largeIndex(size); }
inline int fastIndex(size_t size) { return static_cast<int>(size >> 4) - 2; }
inline int cacheIndex(size_t size) { return static_cast<int>((size - kMaxFast) >> 4) - 1; }
inline bool cachedSize(size_t size) { return size > kMaxFast && size <= kMaxCached; }
// Written into the second link of a chunk on a fast list or in the cache (lists that leave the
// chunk marked in use), so that a second free of it is caught without walking a list for every
// free: only a block that carries the mark is looked for in its list. A stale mark in a block
// handed out again costs that walk and nothing else.
inline Chunk* parkedMark(const Arena* a) { return reinterpret_cast<Chunk*>(const_cast<Arena*>(a)); }

inline Chunk* bin(Arena* a, int i) { return &a->bins[i]; }
inline void markBin(Arena* a, int i) { a->binmap[i >> 5] |= 1u << (i & 31); }

inline size_t maxFast(const Arena* a) { return a->fastLimit & kSizeMask; }
inline bool haveFastChunks(const Arena* a) { return (a->fastLimit & kHaveFastChunks) != 0; }

inline void unlink(Chunk* c) {
  Chunk* fd = c->fd;
  Chunk* bk = c->bk;
  fd->bk = bk;
  bk->fd = fd;
}

inline void insertUnsorted(Arena* a, Chunk* c) {
  Chunk* bck = bin(a, kUnsorted);
  Chunk* fwd = bck->fd;
  c->bk = bck;
  c->fd = fwd;
  bck->fd = c;
  fwd->bk = c;
}

inline size_t topSize(const Arena* a) { return a->top ? chunkSize(a->top) : 0; }

// Closes a segment [base, end): the chunks end 32 bytes early with two tags that say "in use",
// so that a chunk freed at the end of a segment never looks past it.
void closeSegment(char* end) {
  Chunk* fence = reinterpret_cast<Chunk*>(end - ARENA_SEGMENT_RESERVE);
  fence->size = kHeader | kPrevInUse;
  at(fence, kHeader)->size = kHeader | kPrevInUse;
}

// Merges every fast chunk with its free neighbours and puts the results on the unsorted list.
// A free chunk whose earlier neighbour is already merged in: merges the next chunk when it is free
// (or is the top) and files the result. Returns the merged size.
size_t placeFreedChunk(Arena* a, Chunk* p, size_t size, Chunk* next, size_t nextSize) {
  if (next == a->top) {
    size += nextSize;
    setHead(p, size | kPrevInUse);
    a->top = p;
    return size;
  }
  if (!inUseAt(next, nextSize)) {
    unlink(next);
    size += nextSize;
  } else {
    clearInUseAt(next, 0);
  }
  insertUnsorted(a, p);
  setHead(p, size | kPrevInUse);
  setFoot(p, size);
  return size;
}

void consolidate(Arena* a) {
  a->fastLimit &= ~kHaveFastChunks;
  for (int i = 0; i < kFastLists; ++i) {
    Chunk* p = a->fast[i];
    a->fast[i] = nullptr;
    while (p) {
      Chunk* nextFast = p->fd;
      size_t size = chunkSize(p);
      Chunk* next = at(p, size);
      size_t nextSize = chunkSize(next);
      if (!prevInUse(p)) {
        size_t prevSize = p->prevSize;
        size += prevSize;
        p = before(p, prevSize);
        unlink(p);
      }
      placeFreedChunk(a, p, size, next, nextSize);
      p = nextFast;
    }
  }
}

size_t mergeFreedChunk(Arena* a, Chunk* p, size_t size, Chunk* next) {
  const size_t nextSize = chunkSize(next);
  if (!prevInUse(p)) {
    const size_t prevSize = p->prevSize;
    size += prevSize;
    p = before(p, prevSize);
    unlink(p);
  }
  return placeFreedChunk(a, p, size, next, nextSize);
}

// Gives every cached chunk to the merging rules.
void flushCache(Arena* a) {
  for (int i = 0; i < kCacheLists && a->cached; ++i) {
    Chunk* p = a->cache[i];
    a->cache[i] = nullptr;
    a->cached -= a->cacheCount[i];
    a->cacheCount[i] = 0;
    while (p) {
      Chunk* next = p->fd;
      const size_t size = chunkSize(p);
      mergeFreedChunk(a, p, size, at(p, size));
      p = next;
    }
  }
}

// Whether a chunk that reads as in use is in fact waiting on a fast list or in the cache.
inline bool isParked(const Arena* a, const Chunk* c) {
  const size_t size = chunkSize(c);
  if (c->bk != parkedMark(a) || size > kMaxCached) return false;
  const Chunk* p = size <= maxFast(a) ? a->fast[fastIndex(size)] : a->cache[cacheIndex(size)];
  for (; p; p = p->fd)
    if (p == c) return true;
  return false;
}

// The top is too small: a growable arena continues in a new segment from the OS heap, after
// giving the old top back as an ordinary free chunk.
void* growAndAllocate(Arena* a, size_t nb) {
  if (!a->growable) return nullptr;
  size_t want = nb + kMinChunk + ARENA_SEGMENT_RESERVE;
  if (want < LOADER_HEAP_SEGMENT) want = LOADER_HEAP_SEGMENT;
  want = (want + kAlign - 1) & kSizeMask;
  char* raw = static_cast<char*>(std::malloc(kSegmentHeader + want));
  if (!raw) return nullptr;
  Segment* segment = reinterpret_cast<Segment*>(raw);
  segment->next = a->segments;
  segment->end = raw + kSegmentHeader + want;
  a->segments = segment;
  a->segmentEnd = segment->end;
  a->obtained += want;
  closeSegment(segment->end);

  if (Chunk* old = a->top) {
    // The old top ends at its segment's closing tags, which read as "in use", so it is freed
    // like any chunk and can only merge backwards.
    a->top = nullptr;
    arenaFree(a, blockOf(old));
  }
  Chunk* top = reinterpret_cast<Chunk*>(raw + kSegmentHeader);
  setHead(top, (want - ARENA_SEGMENT_RESERVE) | kPrevInUse);
  a->top = top;
  Chunk* victim = top;
  size_t size = chunkSize(top);
  Chunk* rest = at(victim, nb);
  setHead(victim, nb | kPrevInUse);
  setHead(rest, (size - nb) | kPrevInUse);
  a->top = rest;
  return blockOf(victim);
}

}  // namespace

size_t arenaStateSize() { return (sizeof(Arena) + kAlign - 1) & kSizeMask; }

Arena* arenaInit(void* state, void* region, size_t capacity, bool growable) {
  Arena* a = new (state) Arena{};
  for (int i = 0; i < kBins; ++i) a->bins[i].fd = a->bins[i].bk = &a->bins[i];
  a->fastLimit = kMaxFast | kAnyChunks;
  a->region = static_cast<char*>(region);
  a->capacity = capacity & kSizeMask;
  a->obtained = a->capacity;
  a->growable = growable;
  a->segmentEnd = a->region + a->capacity;
  if (a->capacity >= ARENA_SEGMENT_RESERVE + kMinChunk) {
    closeSegment(a->segmentEnd);
    a->top = reinterpret_cast<Chunk*>(a->region);
    setHead(a->top, (a->capacity - ARENA_SEGMENT_RESERVE) | kPrevInUse);
  }
  return a;
}

void arenaReleaseSegments(Arena* a) {
  Segment* s = a->segments;
  while (s) {
    Segment* next = s->next;
    std::free(s);
    s = next;
  }
  a->segments = nullptr;
}

namespace {

// Everything but a hit in the request's fast list or exact small bin (which the caller has
// found empty): kept out of line so that a hit saves no registers.
__attribute__((noinline)) void* mallocFromBins(Arena* a, size_t nb) {
  int index;
  if (smallRange(nb)) {
    index = smallIndex(nb);
  } else {
    index = largeIndex(nb);
    if (haveFastChunks(a)) consolidate(a);
  }

  for (;;) {
    // Sort the unsorted chunks, taking an exact fit (or the last remainder for a small request).
    Chunk* unsorted = bin(a, kUnsorted);
    Chunk* victim;
    while ((victim = unsorted->bk) != unsorted) {
      Chunk* bck = victim->bk;
      const size_t size = chunkSize(victim);
      if (smallRange(nb) && bck == unsorted && victim == a->lastRemainder &&
          size > nb + kMinChunk) {
        const size_t rest = size - nb;
        Chunk* remainder = at(victim, nb);
        unsorted->bk = unsorted->fd = remainder;
        remainder->bk = remainder->fd = unsorted;
        a->lastRemainder = remainder;
        setHead(victim, nb | kPrevInUse);
        setHead(remainder, rest | kPrevInUse);
        setFoot(remainder, rest);
        return blockOf(victim);
      }
      unsorted->bk = bck;
      bck->fd = unsorted;
      if (size == nb) {
        setInUseAt(victim, size);
        return blockOf(victim);
      }
      const int victimIndex = binIndex(size);
      Chunk* fwd;
      bck = bin(a, victimIndex);
      fwd = bck->fd;
      if (!smallRange(size) && fwd != bck) {
        // Large bins are kept largest first.
        if (size < chunkSize(bck->bk)) {
          fwd = bck;
          bck = bck->bk;
        } else {
          while (size < chunkSize(fwd)) fwd = fwd->fd;
          bck = fwd->bk;
        }
      }
      markBin(a, victimIndex);
      victim->bk = bck;
      victim->fd = fwd;
      fwd->bk = victim;
      bck->fd = victim;
    }

    // The smallest chunk of the request's own large bin that fits.
    if (!smallRange(nb)) {
      Chunk* b = bin(a, index);
      if ((victim = b->fd) != b && chunkSize(victim) >= nb) {
        victim = b->bk;
        while (chunkSize(victim) < nb) victim = victim->bk;
        const size_t size = chunkSize(victim);
        const size_t rest = size - nb;
        unlink(victim);
        if (rest < kMinChunk) {
          setInUseAt(victim, size);
        } else {
          Chunk* remainder = at(victim, nb);
          insertUnsorted(a, remainder);
          setHead(victim, nb | kPrevInUse);
          setHead(remainder, rest | kPrevInUse);
          setFoot(remainder, rest);
        }
        return blockOf(victim);
      }
    }

    // The next non-empty bin above, found through the bitmap; stale bits are cleared on the way.
    int i = index + 1;
    while (i < kBins) {
      uint32_t word = a->binmap[i >> 5] >> (i & 31);
      if (word == 0) {
        i = (i | 31) + 1;
        continue;
      }
      i += __builtin_ctz(word);
      Chunk* b = bin(a, i);
      victim = b->bk;
      if (victim == b) {
        a->binmap[i >> 5] &= ~(1u << (i & 31));
        ++i;
        continue;
      }
      const size_t size = chunkSize(victim);
      const size_t rest = size - nb;
      unlink(victim);
      if (rest < kMinChunk) {
        setInUseAt(victim, size);
      } else {
        Chunk* remainder = at(victim, nb);
        insertUnsorted(a, remainder);
        if (smallRange(nb)) a->lastRemainder = remainder;
        setHead(victim, nb | kPrevInUse);
        setHead(remainder, rest | kPrevInUse);
        setFoot(remainder, rest);
      }
      return blockOf(victim);
    }

    // The top.
    const size_t size = topSize(a);
    if (a->top && size >= nb + kMinChunk) {
      victim = a->top;
      Chunk* rest = at(victim, nb);
      a->top = rest;
      setHead(victim, nb | kPrevInUse);
      setHead(rest, (size - nb) | kPrevInUse);
      return blockOf(victim);
    }
    if (haveFastChunks(a) || a->cached) {
      flushCache(a);
      if (haveFastChunks(a)) consolidate(a);
      index = binIndex(nb);
      continue;
    }
    return growAndAllocate(a, nb);
  }
}

inline void pushFast(Arena* a, Chunk* p, size_t size) {
  a->fastLimit |= kHaveFastChunks;
  Chunk*& list = a->fast[fastIndex(size)];
  p->fd = list;
  p->bk = parkedMark(a);
  list = p;
}

// Frees a chunk too large for the fast lists, whose successor is next: keeps it in the cache
// while its list has room, else merges it with free neighbours.
inline bool pushCache(Arena* a, Chunk* p, size_t size) {
  if (!cachedSize(size)) return false;
  const int i = cacheIndex(size);
  if (a->cacheCount[i] >= kCacheDepth) return false;
  ++a->cacheCount[i];
  ++a->cached;
  p->fd = a->cache[i];
  p->bk = parkedMark(a);
  a->cache[i] = p;
  return true;
}

__attribute__((noinline)) void freeMerging(Arena* a, Chunk* p, size_t size, Chunk* next) {
  size = mergeFreedChunk(a, p, size, next);
  if (size >= kConsolidateAt && haveFastChunks(a)) consolidate(a);
}

}  // namespace

void* arenaMalloc(Arena* a, size_t bytes) {
  if (bytes >= ARENA_MAX_REQUEST) [[unlikely]] return nullptr;
  const size_t nb = requestSize(bytes);
  if (nb <= maxFast(a)) {
    Chunk*& list = a->fast[fastIndex(nb)];
    if (Chunk* victim = list) {
      list = victim->fd;
      victim->bk = nullptr;  // the block no longer carries the mark of a parked chunk
      return blockOf(victim);
    }
  } else if (nb <= kMaxCached) {
    const int i = cacheIndex(nb);
    if (Chunk* victim = a->cache[i]) {
      a->cache[i] = victim->fd;
      --a->cacheCount[i];
      --a->cached;
      victim->bk = nullptr;
      return blockOf(victim);
    }
  }
  if (smallRange(nb)) {
    Chunk* b = bin(a, smallIndex(nb));
    Chunk* victim = b->bk;
    if (victim != b) {
      unlink(victim);
      setInUseAt(victim, nb);
      return blockOf(victim);
    }
  }
  return mallocFromBins(a, nb);
}

void arenaFree(Arena* a, void* block) {
  if (!block) return;
  Chunk* p = chunkOf(block);
  const size_t size = chunkSize(p);
  if (size <= maxFast(a)) {
    pushFast(a, p, size);
    return;
  }
  if (pushCache(a, p, size)) return;
  freeMerging(a, p, size, at(p, size));
}

void* arenaRealloc(Arena* a, void* block, size_t bytes) {
  if (!block) return arenaMalloc(a, bytes);
  if (bytes >= ARENA_MAX_REQUEST) return nullptr;
  const size_t nb = requestSize(bytes);
  Chunk* oldp = chunkOf(block);
  const size_t oldSize = chunkSize(oldp);
  Chunk* newp = oldp;
  size_t newSize = oldSize;

  if (oldSize < nb) {
    Chunk* next = at(oldp, oldSize);
    if (next == a->top && oldSize + chunkSize(next) >= nb + kMinChunk) {
      const size_t total = oldSize + chunkSize(next);
      setHeadSize(oldp, nb);
      a->top = at(oldp, nb);
      setHead(a->top, (total - nb) | kPrevInUse);
      return block;
    }
    if (next != a->top && !inUseAt(next, chunkSize(next)) && oldSize + chunkSize(next) >= nb) {
      newSize = oldSize + chunkSize(next);
      unlink(next);
    } else {
      void* moved = arenaMalloc(a, bytes);
      if (!moved) return nullptr;
      std::memcpy(moved, block, oldSize - kWord);
      arenaFree(a, block);
      return moved;
    }
  }

  const size_t rest = newSize - nb;
  if (rest < kMinChunk) {
    setHeadSize(newp, newSize);
    setInUseAt(newp, newSize);
  } else {
    Chunk* remainder = at(newp, nb);
    setHeadSize(newp, nb);
    setHead(remainder, rest | kPrevInUse);
    setInUseAt(remainder, rest);
    arenaFree(a, blockOf(remainder));
  }
  return blockOf(newp);
}

bool arenaContains(const Arena* a, const void* ptr) {
  const char* p = static_cast<const char*>(ptr);
  if (p >= a->region && p < a->region + a->capacity) return true;
  for (const Segment* s = a->segments; s; s = s->next) {
    const char* base = reinterpret_cast<const char*>(s) + kSegmentHeader;
    if (p >= base && p < s->end) return true;
  }
  return false;
}

bool arenaIsLiveBlock(const Arena* a, const void* ptr) {
  if (reinterpret_cast<uintptr_t>(ptr) % kAlign != 0 || !arenaContains(a, ptr)) return false;
  const Chunk* c = chunkOf(ptr);
  if (!arenaContains(a, c) || c == a->top) return false;
  const size_t size = chunkSize(c);
  if (size < kMinChunk) return false;
  // The chunk and its successor's header must lie in the same piece of memory.
  const char* end = reinterpret_cast<const char*>(c) + size;
  if (!arenaContains(a, end)) return false;
  if (!inUseAt(c, size)) return false;
  return !isParked(a, c);
}

// Every free of a numbered heap comes through here, so the checks of arenaIsLiveBlock are made
// with one range test (a region without growth segments is one piece of memory) and the loads
// the free needs anyway. A chunk waiting on a fast list or in the cache is already free: freeing
// it again would make its list a loop and hand the block out twice.
bool arenaFreeLiveBlock(Arena* a, void* ptr) {
  if (a->segments) [[unlikely]] {
    if (!arenaIsLiveBlock(a, ptr)) return false;
    arenaFree(a, ptr);
    return true;
  }
  // An aligned block inside the region has its chunk header at least 32 bytes before the
  // region's end; the chunk's size must then leave its successor's header inside the region.
  const uintptr_t offset = reinterpret_cast<uintptr_t>(ptr) - reinterpret_cast<uintptr_t>(a->region);
  if ((offset < kHeader) | (offset >= a->capacity) | (offset % kAlign != 0)) return false;
  Chunk* p = chunkOf(ptr);
  const size_t size = chunkSize(p);
  const size_t room = reinterpret_cast<uintptr_t>(a->region) + a->capacity - reinterpret_cast<uintptr_t>(p);
  if ((p == a->top) | (size - kMinChunk >= room - kMinChunk)) return false;
  Chunk* next = at(p, size);
  if (!prevInUse(next) || isParked(a, p)) return false;
  if (size <= maxFast(a)) {
    pushFast(a, p, size);
    return true;
  }
  if (pushCache(a, p, size)) return true;
  freeMerging(a, p, size, next);
  return true;
}

size_t arenaUsableSize(const void* ptr) { return chunkSize(chunkOf(ptr)) - kWord; }

void arenaStats(Arena* a, ArenaStats* out) {
  flushCache(a);
  if (haveFastChunks(a)) consolidate(a);
  size_t freeBytes = topSize(a);
  size_t blocks = a->top ? 1 : 0;
  size_t largestChunk = 0;
  for (int i = 0; i < kFastLists; ++i)
    for (Chunk* c = a->fast[i]; c; c = c->fd) {
      freeBytes += chunkSize(c);
      ++blocks;
      if (chunkSize(c) > largestChunk) largestChunk = chunkSize(c);
    }
  for (int i = 1; i < kBins; ++i) {
    Chunk* b = bin(a, i);
    for (Chunk* c = b->fd; c != b; c = c->fd) {
      freeBytes += chunkSize(c);
      ++blocks;
      if (chunkSize(c) > largestChunk) largestChunk = chunkSize(c);
    }
  }
  size_t fromTop = topSize(a) >= kMinChunk ? topSize(a) - kMinChunk : 0;
  size_t largest = fromTop > largestChunk ? fromTop : largestChunk;
  out->obtained = a->obtained;
  out->freeBytes = freeBytes;
  out->freeBlocks = blocks;
  out->largestFree = largest > kWord ? largest - kWord : 0;
}
