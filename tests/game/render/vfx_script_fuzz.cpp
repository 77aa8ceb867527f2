// Outside text as an effect script: parsed, then played headless for a few frames and deleted. The
// input is a main script followed by up to four included scripts, each after a line "%%", served
// from memory under the names "a" to "d". Whatever parses must keep its tables bounded and play
// without reading outside them. VfxScriptFuzzOne is the libFuzzer entry when built by hand with
// clang and VARNOK_FUZZ_ONLY; here its corpus, tests/fuzz/corpus/game_render_vfx_script, replays as
// an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/game_reset.h"
#include "frame/world.h"
#include "fuzz_on_files.h"
#include "qxcrt/qxcrt.h"
#include "render/sequencer.h"
#include "render/vfx_script.h"
#include "support/fuzz_world.h"

namespace {

testsupport::TempFolder* g_folder = nullptr;
std::vector<std::string> g_includes;

void check(bool ok) {
  if (!ok) std::abort();
}

void bindOnce() {
  if (g_folder) return;
  g_folder = harness::bindOnFiles();
  QxCrtStart();
}

// "VFX/Scripts/<x>.txt" for x in a..d, from the input; nothing else exists.
char* memoryReader(const char* path, uint32_t* size) {
  static const char kPrefix[] = "VFX/Scripts/";
  if (std::strncmp(path, kPrefix, sizeof kPrefix - 1) != 0) return nullptr;
  const char* name = path + sizeof kPrefix - 1;
  if (name[0] < 'a' || name[0] > 'd' || std::strcmp(name + 1, ".txt") != 0) return nullptr;
  const size_t index = static_cast<size_t>(name[0] - 'a');
  if (index >= g_includes.size()) return nullptr;
  const std::string& text = g_includes[index];
  auto* copy = static_cast<char*>(qxcrt::malloc(text.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = 0;
  if (size) *size = static_cast<uint32_t>(text.size());
  return copy;
}

int vfxScriptFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  testsupport::freshWorld();
  std::vector<std::string> parts(1);
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (parts.size() <= 5) {
    const size_t cut = input.find("\n%%\n", at);
    parts.back() = input.substr(at, cut == std::string::npos ? std::string::npos : cut - at);
    if (cut == std::string::npos) break;
    at = cut + 4;
    parts.emplace_back();
  }
  g_includes.assign(parts.begin() + 1, parts.end());
  SetVfxFileReader(&memoryReader);
  const int32_t script = ParseVfxScript(0xF022, parts[0].c_str());
  const VfxScript* s = GetVfxScript(script);
  if (s) {
    check(s->blockCount >= 0 && s->blockCount < VFX_SCRATCH_BLOCKS);
    for (int32_t i = 0; i < s->blockCount; ++i) check(s->blocks[i].target < i);
    const float at4[4] = {512, 512, 1, 0};
    const int32_t n = GetSequencer().StartInstance(script, at4, nullptr);
    for (int frame = 0; frame < 6; ++frame) UpdateSequencer(0.25f);
    GetSequencer().StopInstance(n);
    VfxDeleteInstance(n);
  }
  SetVfxFileReader(nullptr);
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return vfxScriptFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(VfxScriptFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_render_vfx_script", vfxScriptFuzzOne), 0);
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
