// The resource manager's tests run the engine runtime in-process on the loader's real file device
// ("ram://" in a private folder), with a small resource class of their own and hand-built group
// file bytes for the cases a writer of this version cannot produce.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "loader_side.h"
#include "module_on_files.h"
#include "qxcrt/qxcrt.h"
#include "resources/resmanager.h"
#include "support/temp_folder.h"
#include "util/factory.h"
#include "util/hash.h"
#include "util/serial.h"

namespace restest {

inline int g_rocksAlive = 0;

// A resource with a value, a reference to another rock (stored as a hash until resolved) and
// the last build scale applied to it.
class Rock : public CQxResource {
 public:
  uint32_t value = 0;
  CQxResource* next = nullptr;
  int32_t scale = QX_RES_SCALE_ONE;
  int resolved = 0;
  Rock() { ++g_rocksAlive; }
  ~Rock() override { --g_rocksAlive; }
  const char* GetClassName() const override { return "Rock"; }
  void Serialise() override {
    CQxResource::Serialise();
    QxSerialU32(&value, 1);
    QxSerialManagedHash(reinterpret_cast<CQxManaged**>(&next));
  }
  void Resolve() override {
    ++resolved;
    QxResManagerResolve(&next, "Rock", 0);
  }
  void ApplyBuildScale(int32_t s) override { scale = s; }
};
inline CQxManaged* makeRock() { return new Rock(); }

inline Rock* rock(const char* name, uint32_t value) {
  Rock* r = new Rock();
  r->SetName(name);
  r->value = value;
  return r;
}

// Little-endian bytes of a group file.
struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u8(uint8_t x) {
    v.push_back(x);
    return *this;
  }
  Bytes& u16(uint16_t x) { return u8(x & 0xFF).u8(x >> 8); }
  Bytes& u32(uint32_t x) {
    for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(x >> (8 * i)));
    return *this;
  }
  Bytes& str(const char* s) {
    for (; *s; ++s) u8(static_cast<uint8_t>(*s));
    return u8(0);
  }
  Bytes& raw(const Bytes& other) {
    v.insert(v.end(), other.v.begin(), other.v.end());
    return *this;
  }
  // Header of version major.minor.revision (with the header word from 3.1.2 on).
  Bytes& header(uint8_t major, uint8_t minor, uint8_t revision) {
    u8(0x3D).u8(major).u8(minor).u8(revision);
    if ((major << 16 | minor << 8 | revision) >= 0x030102) u16(0);
    return *this;
  }
  // A block with its true length.
  Bytes& block(const char* name, const Bytes& body) {
    return u32(QxStringHash(name)).u32(static_cast<uint32_t>(body.v.size() + 4)).raw(body);
  }
  Bytes& end() { return u32(0); }
  // A rock's own record: name hash, value, reference hash.
  Bytes& rockRecord(const char* name, uint32_t value, uint32_t next = 0) {
    return u32(QxStringHash(name)).u32(value).u32(next);
  }
};

class Resources : public harness::ModuleOnFiles {
 protected:
  void SetUp() override {
    ModuleOnFiles::SetUp();
    if (HasFatalFailure()) return;
    QxFactoryInit(32);
    QxFactoryRegister("Rock", makeRock, sizeof(Rock));
    g_rocksAlive = 0;
    QxResManagerInit();
    ASSERT_NE(QxResManager(), nullptr);
  }
  void TearDown() override {
    while (QxResManager()) QxResManagerTerminate();
    QxSerialClose();
    QxFactoryReset();
    EXPECT_EQ(g_rocksAlive, 0) << "every rock is deleted with the groups that held it";
    ModuleOnFiles::TearDown();
  }
  CQxResManager& manager() { return *QxResManager(); }
  void writeFile(const std::string& name, const Bytes& bytes) {
    std::ofstream out(ram_.file(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.v.data()), static_cast<std::streamsize>(bytes.v.size()));
  }
  // A group made in memory as a writer would hold it.
  CQxResGroup* makeGroup(const char* name, uint32_t flags = 0) {
    CQxResGroup* group = new CQxResGroup();
    group->SetName(name);
    group->m_debugName = static_cast<char*>(qxcrt::malloc(QX_RES_PATH_SIZE));
    std::snprintf(group->m_debugName, QX_RES_PATH_SIZE, "%s", name);
    std::snprintf(group->m_path, sizeof group->m_path, "%s", name);
    group->m_flags = flags;
    manager().AddGroup(group);
    return group;
  }
  void destroyAll() {
    while (manager().m_groups.Length()) manager().DestroyGroup(manager().m_groups[0]);
  }
  bool reported(const std::string& text) const {
    for (const std::string& event : harness::g_events)
      if (event.find(text) != std::string::npos) return true;
    return false;
  }
  static Rock* asRock(CQxResource* r) { return dynamic_cast<Rock*>(r); }
  static uint32_t h(const char* s) { return QxStringHash(s); }
};

}  // namespace restest
