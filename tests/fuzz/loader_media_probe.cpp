// Media files come from outside (the game's data, downloads): the audio header detection, the WAV
// header reader, the MP3 duration and the format probe with its MP4 box walk all read the input.
#include <cstddef>
#include <cstdint>

#include "devices/media.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mediaDetectAudioHeader(data, size);
  WavFormat wav;
  if (mediaParseWav(data, size, &wav)) {
    // What the reader promises: whole frames inside the input.
    if (wav.dataOffset < 0 || wav.dataBytes < 0 || static_cast<size_t>(wav.dataOffset + wav.dataBytes) > size)
      __builtin_trap();
  }
  mediaMp3DurationMs(data, size);
  MediaSourceMemory source(data, size);
  MediaProbe probe;
  mediaProbeFormat(source, &probe);
  return 0;
}
