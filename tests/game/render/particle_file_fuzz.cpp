// Outside bytes as a particle effect file through the kit: opened, its directory walked, every
// emitter entry and group folder loaded, stepped and destroyed. A refused file must leave nothing
// open; whatever loads must step without reading outside its data. ParticleFileFuzzOne is the
// libFuzzer entry (tools/fuzz.sh builds it); here its corpus, tests/fuzz/corpus/
// game_render_particle_file, replays as an ordinary test, together with writer-made files and
// every cut of one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/game_reset.h"
#include "fuzz_on_files.h"
#include "particles/particle_kit.h"
#include "particles/ptc_file.h"

namespace {

testsupport::TempFolder* g_folder = nullptr;

void check(bool ok) {
  if (!ok) std::abort();
}

void bindOnce() {
  if (g_folder) return;
  g_folder = harness::bindOnFiles();
  QxCrtStart();
  GameResetAll();
}

// Loads every entry of the current folder, entering plain folders as the game's walk does: only by
// a name that leads one level down, so depth is bounded by the reader's own cap.
void loadAll(int32_t file, int depth) {
  check(depth <= ptc::kMaxFolderDepth + 1);
  PtkEntry entry;
  for (int32_t i = 0; PtkFolderEntry(file, i, &entry); ++i) {
    ptc::Name name;
    name.Set(entry.name);
    if (entry.folder && !entry.group) {
      const bool plain = name.text[0] && std::strcmp(name.text, "..") != 0 && !std::strpbrk(name.text, "/\\");
      if (plain && PtkFolderChange(file, name.text)) {
        loadAll(file, depth + 1);
        check(PtkFolderChange(file, ".."));
      }
      continue;
    }
    const uint32_t e = PtkEmitterLoad(file, name.text);
    if (!e) continue;
    const float at[3] = {1, 2, 3};
    PtkEmitterSetPosition(e, at);
    PtkEmitterSetMode(e, 1);
    for (int step = 0; step < 4; ++step) PtkEmitterUpdate(e, 250);
    check(PtkEmitterParticleCount(e) >= 0);
    PtkEmitterDestroy(e);
  }
}

int particleFileFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  // An exact copy, so a read past the input's end is a read past an allocation.
  std::vector<uint8_t> image(data, data + size);
  int32_t file = 0;
  const int32_t result = PtkFileOpen(image.data(), static_cast<uint32_t>(image.size()), nullptr, &file);
  if (result != -1) {
    check(result == -2 || result == -3);
    check(file == 0 && PtkFileFirst() == 0);
    return 0;
  }
  loadAll(file, 0);
  PtkFileClose(file);
  check(PtkFileFirst() == 0);
  PtkShutdown();
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return particleFileFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"
#include "support/particle_files.h"

TEST(ParticleFileFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_render_particle_file", particleFileFuzzOne), 0);
  {
    // Writer-made files whole and cut at every byte; the file goes before the module is unbound.
    const ptc::Vec<uint8_t> demo = ptc::WriteFile(testsupport::DemoTree(), ptc::WriteOptions{0xF00D, 1});
    for (size_t cut = 0; cut <= demo.size(); ++cut) particleFileFuzzOne(demo.data(), cut);
  }
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
