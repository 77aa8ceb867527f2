// The software mixer behind the sound device: 24 channels of 16-bit PCM owned by the application,
// a fixed ring of command words between the application and whoever mixes, and one plain mixing
// function that renders any number of frames into a caller's buffer. Nothing here knows about
// threads, output devices or the loader lock, so a test can run the mixer offline: queue
// commands, call mixerMix, look at the samples.
//
// The ring carries words: a header (command << 16 | channel), the arguments, the end marker.
// Pointers travel as two words (low, high). One producer at a time writes (mixerSend serialises
// producers); one consumer processes (whoever holds the mixing side, see sound.h).
//
// Reads no settings (the caller passes the fade length).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "zyr/zyr_types.h"

constexpr int MIXER_CHANNEL_SLOTS = 32;     // room in the table; MIXER_CHANNELS are made
constexpr int MIXER_CHANNELS = 24;
constexpr int MIXER_RING_WORDS = 256;
constexpr uint32_t MIXER_END_MARKER = 0x12345678;
constexpr int32_t MIXER_MAX_RATE = 262144;
constexpr int32_t MIXER_START_RATE = 11000;
constexpr int MIXER_FADE_STEP_FRAMES = 20;  // frames a fade step lasts
constexpr int MIXER_DEFAULT_FADE_STEPS = 15;

enum MixerCommand : uint32_t {
  MIXER_PLAY = 0,            // start(2), end(2), repeats, loop start(2)
  MIXER_STOP = 1,
  MIXER_STOP_ALL = 2,
  MIXER_SET_VOLUME = 3,      // value
  MIXER_RETAKE_VOLUMES = 4,  // after a master-volume change
  MIXER_IGNORED = 5,         // two words, read and ignored
  MIXER_PAUSE = 6,
  MIXER_RESUME = 7,
  MIXER_PAUSE_ALL = 8,
  MIXER_RESUME_ALL = 9,
  MIXER_SET_RATE = 10,       // value
  MIXER_SAMPLE_END_FN = 11,  // function(2), user data(2); a null function clears it
  MIXER_MONO_GEN_FN = 12,
  MIXER_STEREO_GEN_FN = 13,
  MIXER_STOP_FN = 14,
  MIXER_CLEAR_CALLBACKS = 18,  // sample-end, mono generator and stop of every channel
};

struct MixerChannel {
  zyrCallback sampleEndFn;
  void* sampleEndUser;
  zyrCallback monoGenFn;
  void* monoGenUser;
  zyrCallback stereoGenFn;
  void* stereoGenUser;
  zyrCallback stopFn;
  void* stopUser;
  int32_t publicVolume;   // as last set by the application
  int32_t number;
  int32_t playVolume;     // taken as the effective volume at the next play
  const int16_t* current;  // null: idle
  const int16_t* loopStart;
  const int16_t* end;
  int32_t repeatsLeft;    // -1: without end
  uint32_t fraction;      // 1/4096 of a sample
  uint16_t step;          // 4096: one input sample per output sample
  int16_t volume;         // effective, 0..256
  int16_t held;           // last sample of the previous pass, while hasHeld
  bool hasHeld;
  bool paused;
  int32_t appValue;       // stored and read back only
  int32_t rate;           // Hz
  int32_t fadeCounter;    // frames since the fade began
  int16_t fadeStepsLeft;
  bool fadeActive;
  bool fadeIn;            // else out
  bool stopRequested;
  bool repeatForever;
};

// How the mixer calls application code: generator calls are marked (the caller makes the thread
// a loader worker around them), sample-end and stop calls are not.
using MixerCallFn = int32_t (*)(zyrCallback fn, void* data, void* user, bool generator);
// Something else mixed into the output after the channels and before the master volume (the
// media player's PCM tracks). frames of interleaved stereo, or mono, samples; add with saturation.
using MixerExtraFn = void (*)(int16_t* out, int frames, bool stereo, int outputRate, void* user);
// Called once when a producer has waited a second for room in the ring.
using MixerReportFn = void (*)(const char* text);

struct Mixer {
  MixerChannel* channels[MIXER_CHANNEL_SLOTS];
  std::atomic<uint32_t> usedMask;     // playing
  std::atomic<uint32_t> pendingMask;  // play queued, not yet taken
  std::atomic<int32_t> masterVolume;  // 0..256
  int32_t rateFactor;                 // floor(1048576 / output rate)
  int32_t outputRate;
  int32_t channelCount;
  zyrCallback stereoGenerator;        // last registered on any channel
  zyrCallback monoGenerator;
  int32_t defaultRate;
  int16_t* monoScratch;
  size_t monoScratchBytes;
  uint32_t ring[MIXER_RING_WORDS];
  std::atomic<uint32_t> writeIndex;
  std::atomic<uint32_t> readIndex;
  // Beyond the ring: how this mixer renders and calls out.
  bool stereo;
  int32_t fadeSteps;                  // fade length in steps; 0: no fades
  int16_t* channelScratch;            // one channel's samples before its gain
  size_t channelScratchSamples;
  MixerCallFn call;
  MixerExtraFn extra;
  void* extraUser;
  MixerReportFn report;
  std::mutex sendLock;                // one producer writes at a time
};

// Fade length in steps from the "SoundFadingDuration" value (milliseconds; <0: the default).
int32_t mixerFadeStepsFor(int32_t durationMs);

// A mixer with 24 idle channels at the start rate, master volume 255, callbacks called directly.
Mixer* mixerCreate(int32_t outputRate, bool stereo, int32_t fadeSteps);
void mixerDestroy(Mixer* mixer);
// The step of a channel at rate on this mixer's output.
uint16_t mixerStepFor(const Mixer& mixer, int32_t rate);

// Words free in the ring.
int mixerRingFree(const Mixer& mixer);
// Writes one command when the ring has room for it: false when it has not (nothing written).
bool mixerTryQueue(Mixer& mixer, uint32_t command, int32_t channel, const uint32_t* args, int count);
// Writes one command, waiting while the ring is full: wait(context) is called between looks (it
// should give the mixing side a chance to run), and after a second of waiting the report is made
// once. Never drops the command, unless abandon(context) says the mixer is going away.
using MixerWaitFn = void (*)(void* context);
using MixerAbandonFn = bool (*)(void* context);
void mixerSend(Mixer& mixer, uint32_t command, int32_t channel, const uint32_t* args, int count,
               MixerWaitFn wait, MixerAbandonFn abandon, void* context);
// Argument words of a pointer.
inline void mixerPutPointer(uint32_t* words, const void* pointer) {
  const auto value = reinterpret_cast<uintptr_t>(pointer);
  words[0] = static_cast<uint32_t>(value);
  words[1] = static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32);
}

// Mixing side. Processes every queued command.
void mixerProcessCommands(Mixer& mixer);
// Processes the queue, then renders frames (stereo: interleaved pairs) into out.
void mixerMix(Mixer& mixer, int16_t* out, int frames);
