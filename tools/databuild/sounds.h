// The demo's sound files (the WAVs the sound banks name), synthesised from one text description
// ('#' starts a comment):
//   wav NAME RATE CHANNELS BITS SECONDS [loop]    a new file: NAME.wav, RATE Hz, 1 or 2 channels,
//                                                 8 or 16 bits, SECONDS long
//   tone HZ AMPLITUDE [key=value...]              a sine wave added to the last file
//   noise AMPLITUDE [key=value...]                white noise added to the last file
// A part's keys: to=HZ (a tone sweeps to it over the part), start=S and length=S (when it sounds;
// by default the whole file), attack=S (a linear rise), decay=RATE (an exponential fall per second),
// channel=N (only that channel; by default all) and, for noise, seed=N. A part that does not reach
// the file's end fades out over its last 5 ms; a loop's parts are not faded, so a loop should hold
// whole periods. Samples are summed and clipped to the range. Noise comes from a generator seeded
// by the part, so every run writes the same bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace databuild {

struct SoundPart {
  bool noise = false;
  double hz = 0, toHz = 0;  // tones
  double amplitude = 0;
  double start = 0, length = -1;  // length < 0: to the end of the file
  double attack = 0, decay = 0;
  int channel = -1;  // -1: every channel
  uint32_t seed = 1;
};

struct SoundSource {
  std::string name;  // with ".wav"
  int rate = 0, channels = 0, bits = 0;
  double seconds = 0;
  bool loop = false;
  std::vector<SoundPart> parts;
};

// False with "line N: ..." in error; nothing is kept of a faulty description.
bool ParseSounds(const std::string& text, std::vector<SoundSource>& sounds, std::string& error);
// The whole RIFF WAVE file of one sound (PCM).
std::vector<uint8_t> SynthesiseWav(const SoundSource& sound);
// Writes every sound into the folder (made when missing); false with the file that failed in error.
bool WriteSounds(const std::vector<SoundSource>& sounds, const std::string& folder, std::string& error);

}  // namespace databuild
