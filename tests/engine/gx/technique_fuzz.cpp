// Outside text as a shader technique's attributes, then the technique as a stored record written
// and read back. Nothing may read past the text or write past a parameter's values; every name
// and source comes back terminated with its stated length, and the record reads back whole.
// TechniqueFuzzOne is the libFuzzer entry's body (tools/fuzz.sh engine_gx_technique SECONDS);
// here its corpus, tests/fuzz/corpus/engine_gx_technique, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_on_files.h"
#include "gx/gx_shader.h"
#include "util/serial.h"
#include "technique_text.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

testsupport::TempFolder* g_folder;

void checkTechnique(const CQxGxShaderTechnique& t) {
  for (int stage = 0; stage < 2; ++stage)
    if (t.sources[stage]) check(static_cast<int32_t>(std::strlen(t.sources[stage])) <= t.sourceLengths[stage]);
  for (int32_t i = 0; i < t.params.Length(); ++i) {
    const CQxGxShaderParam& p = t.params[i];
    check(p.name != nullptr);
    check(p.count > 0 || (p.paramFlags & QX_PARAM_INSTANCE) || p.count == 0);
    check((p.paramFlags & QX_PARAM_INSTANCE) ? p.values == nullptr : p.values != nullptr || p.count == 0);
  }
}

size_t recordBytes(const CQxGxShaderTechnique& t) {
  size_t bytes = 64 + static_cast<size_t>(t.sourceLengths[0]) + static_cast<size_t>(t.sourceLengths[1]);
  for (int32_t i = 0; i < t.params.Length(); ++i)
    bytes += 32 + std::strlen(t.params[i].name) + static_cast<size_t>(t.params[i].count) * 64;
  return bytes;
}

}  // namespace

int TechniqueFuzzOne(const uint8_t* data, size_t size) {
  if (!g_folder) g_folder = harness::bindOnFiles();
  std::vector<char> text(data, data + size);
  text.push_back(0);
  CQxGxShaderTechnique t;
  gxtest::parseTechniqueText(t, text.data(), 64);
  checkTechnique(t);
  std::vector<uint8_t> block(recordBytes(t));
  QxSerialMemoryOpen(block.data(), static_cast<uint32_t>(block.size()), 0);
  t.Serialise();
  QxSerialClose();
  CQxGxShaderTechnique back;
  QxSerialMemoryOpen(block.data(), static_cast<uint32_t>(block.size()), 1);
  back.Serialise();
  QxSerialClose();
  checkTechnique(back);
  check(!(back.m_resFlags & CQxResource::kRefused));
  check(back.params.Length() == t.params.Length());
  harness::g_events.clear();
  harness::g_output.clear();
  return 0;
}

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return TechniqueFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(TechniqueFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("engine_gx_technique", TechniqueFuzzOne), 0);
  harness::unbindFromFiles(g_folder);
}
#endif
