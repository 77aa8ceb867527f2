// The sound device (device 11): the mixer of mixer.h behind the zyrSound entries, a mixer thread
// that keeps an output stream 5,292 frames (120 ms) ahead of what is heard, the silent advance
// from the yield when no output runs, the master volume, the application pause, and the built-in
// extension "zyrSoundRecord" (16-bit mono capture in two alternating buffers of 512 and 640
// samples).
//
// Output: ALSA's "default" device at 44,100 Hz, 16-bit, stereo (mono when stereo is refused), when
// it opens; otherwise no output, and the mixer is advanced silently at 22,050 Hz so that sounds
// still end and their callbacks still fire. Capture: ALSA's "default" capture device when it
// opens, else a synthetic source that delivers a quiet tone in real time.
//
// Settings read: [ZYR] SoundVolDefault, SoundFadingDuration, AudioAllowBackground, SoundLogChannels
// (a line for every channel started, for tests).
#pragma once
#include <cstdint>

#include "mixer.h"

// A looping output that reports how far it has played. position() counts frames played since
// start(), continuously; write() appends frames (interleaved when stereo).
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  virtual bool stereo() const = 0;
  virtual int32_t rate() const = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual int64_t position() = 0;
  virtual void write(const int16_t* frames, int count) = 0;
};

// Where the output comes from: null (the default) opens ALSA; a factory that returns null gives
// the no-device path. Takes effect at the next start of the Sound subsystem.
using SoundOutputFactory = SoundOutput* (*)();
void soundSetOutputFactory(SoundOutputFactory factory);

// A capture source: read() blocks until count samples are captured; false when it failed.
class SoundCapture {
 public:
  virtual ~SoundCapture() = default;
  virtual bool read(int16_t* samples, int count) = 0;
};
// null (the default): ALSA capture, else the synthetic source; a factory returning null makes
// recording fail to open its device.
using SoundCaptureFactory = SoundCapture* (*)(int32_t rate);
void soundSetCaptureFactory(SoundCaptureFactory factory);
// The synthetic source on its own (tests wrap it).
SoundCapture* soundSyntheticCapture(int32_t rate);

// Frames kept written ahead of the output's position.
constexpr int SOUND_WRITE_AHEAD = 5292;
constexpr int32_t SOUND_RATE = 44100;
constexpr int32_t SOUND_RATE_NO_DEVICE = 22050;

// The mixer while the subsystem runs, else null.
Mixer* soundMixer();
bool soundOutputRunning();

// What the media player mixes into the output besides the channels (null: nothing).
void soundSetExtraMix(MixerExtraFn fn, void* user);
// Asks for the output on behalf of someone other than a channel (a PCM track): the next yield
// starts it as a play would. Safe to call from any thread and under any lock.
void soundOutputWanted();

// Loader-side operations.
void soundOnPause();
void soundOnResume();
void soundOutputStop();  // the application ended
void soundUpdate(int64_t nowMs);

// The recording extension: registered by the subsystem start, stopped at the loader's end.
void soundRecordRegister();
void soundRecordStop();

// What the recording callback receives.
struct zyrSoundRecordInfo {
  const int16_t* samples;
  int32_t count;
  int32_t reserved;
};
static_assert(sizeof(zyrSoundRecordInfo) == 16);

// The recording extension's functions, in its table's order.
const char* zyrSoundRecordGetErrorString();
uint32_t zyrSoundRecordGetError();
int32_t zyrSoundRecordGetInt(int32_t property);
int32_t zyrSoundRecordSetInt(int32_t property, int32_t value);
int32_t zyrSoundRecordStart(zyrCallback callback, void* userData);
int32_t zyrSoundRecordStop();
