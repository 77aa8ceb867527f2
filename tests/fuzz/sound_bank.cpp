// Fuzz target of the stand-in sound engine's bank reader: any bytes are read as a bank. A bad bank
// must be refused with a reason and nothing kept; a good one must hold only keys, names and
// options the reader checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bank.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SoundBankText bank;
  std::string error;
  const bool ok = SoundBankParse(reinterpret_cast<const char*>(data), size, &bank, &error);
  if (!ok && (error.empty() || !bank.entries.empty())) std::abort();
  for (const SoundBankEntry& entry : bank.entries) {
    std::string why;
    if (!entry.stop && !SoundDataPathOk(entry.wav, &why)) std::abort();
    if (entry.bus >= SOUND_BUS_COUNT) std::abort();
  }
  return 0;
}
