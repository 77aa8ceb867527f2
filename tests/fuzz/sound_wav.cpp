// Fuzz target of the stand-in sound engine's WAV reader: any bytes are read as a WAV. Nothing may
// be read outside the input, and a WAV that is taken has samples at a rate a channel plays.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SoundWav wav{};
  std::string error;
  if (SoundWavRead(data, size, &wav, &error)) {
    if (wav.samples.empty() || wav.rate < 1 || wav.rate > SOUND_WAV_MAX_RATE || wav.samples.size() > size) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
