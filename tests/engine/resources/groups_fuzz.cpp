// Outside bytes as a group file: loaded from a file (so that child paths may name the same file
// again, loaded or mounted) and from memory, then searched across every group, which reads
// mounted resources on demand, then destroyed. Nothing may read or write outside its buffers,
// every listed resource holds a reference, and destroying the groups leaves no open stream.
// LLVMFuzzerTestOneInput is the libFuzzer entry (tools/fuzz.sh engine_resources_groups SECONDS);
// here its corpus, tests/fuzz/corpus/engine_resources_groups, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_player.h"
#include "fuzz_on_files.h"
#include "graphics/model.h"
#include "gx/gx_shader.h"
#include "harness.h"
#include "loader_side.h"
#include "resources/resmanager.h"
#include "support/temp_folder.h"
#include "util/factory.h"
#include "util/hash.h"
#include "util/managed.h"
#include "util/serial.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

class FuzzRock : public CQxResource {
 public:
  char text[12] = {};
  CQxResource* next = nullptr;
  int32_t small = 0;
  const char* GetClassName() const override { return "FuzzRock"; }
  void Serialise() override {
    CQxResource::Serialise();
    QxSerialString(text, sizeof text);
    check(std::memchr(text, 0, sizeof text) != nullptr);
    QxSerialManagedHash(reinterpret_cast<CQxManaged**>(&next));
    QxSerialS32(&small, 1, 19, 4);
  }
  // A reference may name a resource of a mounted child, read on demand from inside this resolve.
  void Resolve() override { QxResManagerResolve(&next, "FuzzRock", 0); }
};
CQxManaged* makeRock() { return new FuzzRock(); }

testsupport::TempFolder* g_folder;

void setUpOnce() {
  if (g_folder) return;
  g_folder = harness::bindOnFiles();
  QxFactoryInit(8);
  QxFactoryRegister("FuzzRock", makeRock, sizeof(FuzzRock));
  // Shader technique records read too (without GL, so no program is built), and models with
  // every block and extension kind (without the graphics module, so nothing is uploaded).
  QxGxRegisterShaderTechnique();
  QxGraphicsInit();
  // Skeletons, animations and skins, which look up models and skeletons while they read.
  QxAnimInit();
  // Animation players are no resources, but a game may keep them in lists of its own: registered
  // here, a group that names one reads it (and refuses it as no resource), so its reader is fuzzed.
  QxFactoryRegister("CQxAnimPlayer", &QxFactoryCreateOf<CQxAnimPlayer>, sizeof(CQxAnimPlayer));
  QxResManagerInit();
}

void checkGroups() {
  CQxResManager* m = QxResManager();
  for (int i = 0; i < m->m_groups.Length(); ++i) {
    CQxResGroup* group = m->m_groups[i];
    check(group != nullptr);
    for (int l = 0; l < group->m_lists.Length(); ++l) {
      CQxResList* list = group->m_lists[l];
      for (int r = 0; r < list->m_resources.Length(); ++r)
        check(list->m_resources[r] && list->m_resources[r]->m_refCount > 0);
    }
  }
}

void searchAndDestroy(const uint8_t* data, size_t size) {
  CQxResManager* m = QxResManager();
  checkGroups();
  // Hashes taken from the input itself, so that the fuzzer can name its own resources.
  for (size_t i = 0; i + 4 <= size && i < 32; i += 4) {
    uint32_t hash;
    std::memcpy(&hash, data + i, 4);
    m->GetResHashed(hash, nullptr, QX_RES_ALL_GROUPS);
    m->GetResHashed(hash, "FuzzRock", 0);
    // A model found is drawn nowhere (no graphics module) but is searched like a game would.
    if (CQxModel* model = dynamic_cast<CQxModel*>(m->GetResHashed(hash, "CQxModel", QX_RES_ALL_GROUPS)))
      check(model->FindBlock(hash) == nullptr || model->vertexCount >= model->uniqueVertexCount);
  }
  checkGroups();
  while (m->m_groups.Length()) m->DestroyGroup(m->m_groups[m->m_groups.Length() - 1]);
  check(QxSerial.handle == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpOnce();
  {
    std::ofstream out(g_folder->file("fz.bin"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  QxResManager()->LoadGroup("fz", false);
  searchAndDestroy(data, size);
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.empty()) bytes.push_back(0);
  QxResManager()->LoadGroupFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
  searchAndDestroy(data, size);
  // Every record the harness keeps goes between inputs: kept, they grow with each input and the
  // fuzzer, seeing memory that is never freed, turns its leak check off.
  harness::g_events.clear();
  harness::g_output.clear();
  harness::g_settingReads.clear();
  loaderside::openModes().clear();
  return 0;
}

#ifndef VARNOK_FUZZ_ONLY
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(GroupsFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("engine_resources_groups", LLVMFuzzerTestOneInput), 0);
  QxResManagerTerminate();
  QxGraphicsTerminate();
  QxGxUnregisterShaderTechnique();
  QxFactoryReset();
  harness::unbindFromFiles(g_folder);
}
#endif
