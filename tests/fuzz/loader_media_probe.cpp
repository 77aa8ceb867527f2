// Media files come from outside (the game's data, downloads): the audio header detection, the WAV
// header reader, the MP3 decoder and the format probe with its MP4 box walk all read the input.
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
  Mp3Pcm mp3;
  constexpr size_t kLimit = 1u << 20;
  if (mediaDecodeMp3(data, size, kLimit, &mp3)) {
    // What the decoder promises: whole frames of one or two channels at a known rate, within the limit.
    if ((mp3.channels != 1 && mp3.channels != 2) || mp3.rate <= 0 || mp3.samples.size() % mp3.channels != 0 ||
        mp3.samples.size() * sizeof(int16_t) > kLimit)
      __builtin_trap();
  }
  MediaSourceMemory source(data, size);
  MediaProbe probe;
  mediaProbeFormat(source, &probe);
  return 0;
}
