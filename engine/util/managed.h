// Managed objects: every named, loadable engine object. Each carries the hash of its name, reads
// and writes itself through one Serialise for both directions, and can be rebuilt from its
// class-name hash by the class factory. The order of the virtual operations is relied on.
// Objects come from the calling thread's allocator (QxCrtAllocated).
#pragma once
#include <cstdint>

#include "qxcrt/qxcrt.h"
#include "util/array.h"

class CQxTextParser;
class CQxDebugMenu;

class CQxParseable : public QxCrtAllocated {
 public:
  virtual ~CQxParseable() = default;
  virtual void ParseBegin(CQxTextParser* parser) = 0;
  virtual void ParseEnd(CQxTextParser* parser) = 0;
  virtual bool ParseAttribute(CQxTextParser* parser, const char* name) = 0;
};

class CQxManaged : public CQxParseable {
 public:
  uint32_t m_nameHash = 0;
  char* m_debugName = nullptr;  // owned; freed with the runtime's free

  CQxManaged() = default;
  CQxManaged(const CQxManaged& other);
  CQxManaged& operator=(const CQxManaged& other);
  ~CQxManaged() override;

  void ParseBegin(CQxTextParser*) override {}
  void ParseEnd(CQxTextParser*) override {}
  bool ParseAttribute(CQxTextParser*, const char*) override { return false; }
  virtual void Serialise();
  virtual void Resolve() {}
  virtual void ExtensionHook(intptr_t, intptr_t) {}
  virtual bool ExtensionQuery(intptr_t) { return false; }
  virtual void SetName(const char* name);
  virtual const char* GetClassName() const { return "CQxManaged"; }
  virtual void ExtensionHook2() {}
  virtual void AddDebugMenuItems(CQxDebugMenu* menu);
  // Becomes other, at this address, when other is of the same registered class; otherwise
  // other is deleted and this object stays as it was. Either way other is gone afterwards.
  virtual void ReplaceWith(CQxManaged* other);

  void CopyHash(const CQxManaged* other) { m_nameHash = other ? other->m_nameHash : 0; }
};

class CQxManagedRefCount : public CQxManaged {
 public:
  uint16_t m_refCount = 0;
  const char* GetClassName() const override { return "CQxManagedRefCount"; }
  void ReplaceWith(CQxManaged* other) override;
};

class CQxResource : public CQxManagedRefCount {
 public:
  // A stored record that broke its own format marks itself refused while it reads: the group
  // reader then drops it, so references to it resolve to null.
  static constexpr uint16_t kRefused = 0x8000;
  uint16_t m_resFlags = 0;  // bit 0: resolved by its group; kRefused
  const char* GetClassName() const override { return "CQxResource"; }
  virtual void ResourceHook(intptr_t) {}
  // Scale in 12-bit fixed point (4096 = 1.0).
  virtual void ApplyBuildScale(int32_t) {}
};

class CQxManagedList : public CQxArray<CQxManaged*> {
 public:
  bool Append(CQxManaged* object) { return CQxArray<CQxManaged*>::Append(object) >= 0; }
  CQxManaged* FindHashed(uint32_t hash) const;
  CQxManaged* FindNamed(const char* name) const;
  // Only while the serialiser reads.
  void ResolveAll();
  void DeleteAll();
  // The count, then per element its class-name hash and its own data. Reading stops at a class
  // the factory does not know, keeping the elements read; false then.
  bool Serialise();
};
