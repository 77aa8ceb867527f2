// Outside bytes through the binary serialiser: a managed list whose elements the factory builds
// and which read names, texts, references and compressed vertex channels of their own. Nothing
// may read or write outside its buffers, and a list keeps only elements that were fully built.
// LLVMFuzzerTestOneInput is the libFuzzer entry (tools/fuzz.sh engine_util_serial SECONDS);
// here its corpus, tests/fuzz/corpus/engine_util_serial, replays as an ordinary test.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_on_files.h"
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
  g_folder = harness::bindOnFiles();
  QxFactoryInit(4);
  QxFactoryRegister("FuzzItem", makeItem, sizeof(FuzzItem));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpOnce();
  // Never empty (an empty input reads as one zero byte).
  std::vector<uint8_t> bytes(size ? size : 1, 0);
  std::copy(data, data + size, bytes.begin());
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

#include "support/corpus_replay.h"

TEST(SerialFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("engine_util_serial", LLVMFuzzerTestOneInput), 0);
  QxFactoryReset();
  harness::unbindFromFiles(g_folder);
}
#endif
