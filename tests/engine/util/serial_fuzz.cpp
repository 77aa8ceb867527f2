// Outside bytes through the binary serialiser: a managed list whose elements the factory builds
// and which read names, texts, references and compressed vertex channels of their own. Nothing
// may read or write outside its buffers, and a list keeps only elements that were fully built.
// LLVMFuzzerTestOneInput is the libFuzzer entry (built by hand with clang and VARNOK_FUZZ_ONLY);
// here its corpus, tests/fuzz/corpus/engine_util_serial, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "harness.h"
#include "loader_side.h"
#include "support/temp_folder.h"
#include "util/factory.h"
#include "util/managed.h"
#include "util/serial.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct FuzzVertex {
  int16_t s[2];
  uint8_t colour[4];
  float position[3];
};

class FuzzItem : public CQxResource {
 public:
  char text[16] = {};
  CQxManaged* reference = nullptr;
  int32_t small[3] = {};
  FuzzVertex vertices[4] = {};
  const char* GetClassName() const override { return "FuzzItem"; }
  void Serialise() override {
    CQxResource::Serialise();
    QxSerialString(text, sizeof text);
    check(std::memchr(text, 0, sizeof text) != nullptr);
    QxSerialManagedHash(&reference);
    QxSerialS32(small, 3, 19, 4);
    // Formats come from the readers' code, never from the file; the file picks one.
    static const uint16_t formats[][4] = {{5 | (2 << 6), 1 | (4 << 6), 9 | (3 << 6), 0},
                                          {3 | (4 << 6), 4 | (4 << 6), 0, 0},
                                          {7 | (2 << 6), 8 | (1 << 6), 9 | (3 << 6), 0},
                                          {2, 6 | 0x10 | (2 << 6), 10 | (2 << 6), 0}};
    uint8_t pick = 0;
    QxSerialU8(&pick, 1);
    QxSerialCompressed(formats[pick % 4], vertices, 4, sizeof(FuzzVertex));
    reference = nullptr;
  }
};
CQxManaged* makeItem() { return new FuzzItem(); }

testsupport::TempFolder* g_folder;

void setUpOnce() {
  if (g_folder) return;
  harness::resetModule();
  g_folder = new testsupport::TempFolder();
  check(loaderside::startFiles(g_folder->path()));
  testsupport::TestTable table = harness::fakeTable();
  loaderside::addFileEntries(table);
  check(QxAppBindLoaderTable(table.table()) == nullptr);
  QxFactoryInit(4);
  QxFactoryRegister("FuzzItem", makeItem, sizeof(FuzzItem));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpOnce();
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.empty()) bytes.push_back(0);
  QxSerialMemoryOpen(bytes.data(), static_cast<uint32_t>(bytes.size()), 1);
  CQxManagedList list;
  list.Serialise();
  check(list.Length() >= 0 && list.Length() <= list.Capacity());
  for (int i = 0; i < list.Length(); ++i) check(list[i] != nullptr);
  list.DeleteAll();
  QxSerialClose();
  harness::g_events.clear();
  return 0;
}

#ifndef VARNOK_FUZZ_ONLY
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

TEST(SerialFuzzCorpus, ReplaysWithoutAFault) {
  const std::filesystem::path folder =
      std::filesystem::path(VARNOK_SOURCE_DIR) / "tests/fuzz/corpus/engine_util_serial";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++files;
  }
  EXPECT_GT(files, 0);
  QxFactoryReset();
  loaderside::stopFiles();
  delete g_folder;
  g_folder = nullptr;
  harness::resetModule();
}
#endif
