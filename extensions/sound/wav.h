// WAV files for the stand-in sound engine: RIFF WAVE with PCM samples of 8 or 16 bits, mono or
// stereo, made into the 16-bit mono samples a loader sound channel plays (stereo is averaged).
//
// Outside data: every chunk size is checked against the bytes that remain, so a truncated file or
// a huge size is refused, never read past; other codecs are refused by name of their format tag.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t SOUND_WAV_MAX_RATE = 262144;  // the fastest rate a loader channel takes
constexpr size_t SOUND_WAV_MAX_BYTES = 16u << 20;

struct SoundWav {
  std::vector<int16_t> samples;  // mono
  int32_t rate;
};

// False with the reason in *error (and *out untouched) when the bytes are no playable WAV.
bool SoundWavRead(const uint8_t* data, size_t size, SoundWav* out, std::string* error);
