// Memory buckets: named pools behind malloc, realloc and free of the thread that starts the
// utility module. A selector picks the bucket for a new block (the current one) and finds the
// owner of a block being freed or resized; blocks never change bucket. "System" forwards to the
// system layer's base heap; a buffer bucket runs a boundary-tag allocator over a fixed buffer.
// The selector and the buckets have no locks: the installing thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "util/array.h"

class CQxMemBucket {
 public:
  explicit CQxMemBucket(const char* name) : m_name(name) {}
  // A bucket that goes away leaves the selector's records, so no lookup reaches it afterwards.
  virtual ~CQxMemBucket();
  virtual void Free(void* block) = 0;
  // A null block allocates.
  virtual void* Realloc(void* block, size_t size) = 0;
  virtual bool OwnsBlock(const void* block) const = 0;
  virtual int32_t Query0() const { return 0; }
  // Usable size of a block; negative when unknown.
  virtual int32_t GetBlockSize(const void* block) const;
  virtual int32_t Query1(int32_t) const { return -1; }
  virtual int32_t GetFreeBytes() const { return -1; }
  virtual int32_t GetUsedBytes() const { return -1; }
  virtual int32_t GetLargestFreeBlock() const { return -1; }
  virtual int32_t Query10() const { return -1; }
  virtual int32_t GetTotalBytes() const { return -1; }
  virtual int32_t Query2(int32_t, int32_t) const { return -1; }
  const char* Name() const { return m_name; }

 protected:
  const char* m_name;
};

class CQxMemBucketSystem : public CQxMemBucket {
 public:
  CQxMemBucketSystem() : CQxMemBucket("System") {}
  void Free(void* block) override;
  void* Realloc(void* block, size_t size) override;
  bool OwnsBlock(const void*) const override { return true; }
  int32_t GetFreeBytes() const override;
  int32_t GetUsedBytes() const override;
  int32_t GetLargestFreeBlock() const override;
  int32_t GetTotalBytes() const override;
};

class CQxMemBucketBuffer : public CQxMemBucket {
 public:
  CQxMemBucketBuffer(void* buffer, size_t size, const char* name);
  bool OwnsBlock(const void* block) const override;
  int32_t GetTotalBytes() const override { return static_cast<int32_t>(m_words * 4); }

 protected:
  uintptr_t m_first;  // buffer start rounded up to a multiple of 4
  size_t m_words;
};

// Chunks carry a size word with flag bits and the previous chunk's size; payloads are 16-byte
// aligned like every block of the runtime; free chunks are coalesced with their neighbours and
// kept on one list (first fit).
class CQxMemBucketDLBuffer : public CQxMemBucketBuffer {
 public:
  CQxMemBucketDLBuffer(void* buffer, size_t size, const char* name);
  void Free(void* block) override;
  void* Realloc(void* block, size_t size) override;
  int32_t GetBlockSize(const void*) const override { return 0; }
  int32_t Query1(int32_t) const override { return 0; }
  int32_t GetFreeBytes() const override;
  int32_t GetUsedBytes() const override;
  int32_t GetLargestFreeBlock() const override;

 private:
  struct FreeLinks {
    uint8_t* next;
    uint8_t* previous;
  };
  uint8_t* chunkOf(const void* block) const;
  void unlink(uint8_t* chunk);
  void link(uint8_t* chunk);
  void setChunk(uint8_t* chunk, uint32_t size, bool inUse);
  void* allocate(size_t size);
  void release(uint8_t* chunk);
  uint8_t* m_base = nullptr;  // first chunk
  uint8_t* m_end = nullptr;   // the end marker chunk
  uint8_t* m_free = nullptr;  // free list head
};

class CQxMemBucketSelector {
 public:
  virtual ~CQxMemBucketSelector() = default;
  virtual CQxMemBucket* FindOwner(const void* block) = 0;
  virtual CQxMemBucket* GetCurrent(size_t size) = 0;
  virtual CQxMemBucket* GetReallocTarget(CQxMemBucket* owner, const void* block, size_t size) = 0;
};

class QxMemorySelector : public CQxMemBucketSelector {
 public:
  struct Record {
    CQxMemBucket* bucket;
    char name[20];
  };
  // Records come from the system layer's base heap; `count` below 1 is taken as 1 ("System").
  explicit QxMemorySelector(int count);
  ~QxMemorySelector() override;
  CQxMemBucket* FindOwner(const void* block) override;
  CQxMemBucket* GetCurrent(size_t) override { return m_current; }
  CQxMemBucket* GetReallocTarget(CQxMemBucket* owner, const void*, size_t) override {
    return owner;
  }
  int RecordCount() const { return m_count; }
  const Record* RecordAt(int number) const;
  // False when the number is out of range or the table cannot grow.
  bool Register(int number, CQxMemBucket* bucket);
  bool Unregister(int number);
  // Removes the bucket from every record that holds it.
  void Forget(const CQxMemBucket* bucket);
  bool Select(int number);
  int CurrentNumber() const { return m_currentNumber; }
  CQxMemBucket* Current() const { return m_current; }

 private:
  Record* m_records = nullptr;
  int m_count = 0;
  CQxArray<CQxMemBucket*> m_registered;
  CQxMemBucket* m_current = nullptr;
  int m_currentNumber = 0;
};

void QxMemMgrInit(int bucketCount);
// Removes the selector and gives the calling thread its default allocator back (a new run of the
// module). Blocks still held in buffer buckets must not be freed afterwards.
void QxMemMgrStop();
void QxMemInstallBucketAllocator();
CQxMemBucketSelector* QxMemGetSelector();
CQxMemBucket* QxMemSystemBucket();
int QxMemBucketGetID();
// An out-of-range number is reported and refused (false); the current bucket stays.
bool QxMemBucketSet(int number);
// Puts a bucket under a number (record name taken from the bucket, cut to 19 characters).
bool QxMemBucketRegister(int number, CQxMemBucket* bucket);
bool QxMemBucketUnregister(int number);
void* QxMemMalloc(size_t size);
void* QxMemRealloc(void* block, size_t size);
void QxMemFree(void* block);
void* QxMemBucketAlloc(CQxMemBucket* bucket, void* block, size_t size);
void QxMemBucketFree(CQxMemBucket* bucket, void* block);
