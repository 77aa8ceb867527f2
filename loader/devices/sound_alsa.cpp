// The platform side of sound: ALSA playback and capture, and the synthetic capture source used
// when no capture device opens.
#include <alsa/asoundlib.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "sound.h"

namespace {

// ALSA reports missing devices on standard error by itself; a missing device is an ordinary
// outcome here (the no-device path), so its reports are dropped.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Opens ALSA's "default" device for playback or capture and wraps it in the interfaces of sound.h,
// with a computed tone as a further capture source. Each opener silences ALSA's messages, opens
// the stream, sets its format through configure and returns null if a step fails. On success the
// returned object owns the stream and closes it when deleted.
void silenceAlsaOnce() {
  static bool done = false;
  if (!done) {
    snd_lib_error_set_handler(quietAlsa);
    done = true;
  }
}

// The chain ends at the first setting the device refuses, and the parameter block is freed either
// way. A bufferFrames of 0 leaves the buffer size to ALSA; otherwise the nearest possible size is
// taken.
bool configure(snd_pcm_t* pcm, unsigned channels, unsigned rate, snd_pcm_uframes_t bufferFrames) {
  snd_pcm_hw_params_t* hw = nullptr;
  if (snd_pcm_hw_params_malloc(&hw) < 0) return false;
  bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0 &&
            snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
            snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE) >= 0 &&
            snd_pcm_hw_params_set_channels(pcm, hw, channels) >= 0 &&
            snd_pcm_hw_params_set_rate(pcm, hw, rate, 0) >= 0;
  if (ok && bufferFrames) {
    snd_pcm_uframes_t frames = bufferFrames;
    ok = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &frames) >= 0;
  }
  ok = ok && snd_pcm_hw_params(pcm, hw) >= 0;
  snd_pcm_hw_params_free(hw);
  return ok;
}

// Has no lock of its own: written_ is shared by start, position and write, so the caller must keep
// them apart, as sound.cpp does with mixLock.
class AlsaOutput : public SoundOutput {
 public:
  AlsaOutput(snd_pcm_t* pcm, bool stereo) : pcm_(pcm), stereo_(stereo) {}
  ~AlsaOutput() override { snd_pcm_close(pcm_); }
  bool stereo() const override { return stereo_; }
  int32_t rate() const override { return SOUND_RATE; }
  void start() override {
    // A dropped stream accepts writes again only after being prepared. Zeroing the count makes
    // position() start from this call.
    snd_pcm_prepare(pcm_);
    written_ = 0;
  }
  // Drops the queued frames instead of playing them out, so the sound ends at once.
  void stop() override { snd_pcm_drop(pcm_); }
  int64_t position() override {
    snd_pcm_sframes_t delay = 0;
    // When the delay cannot be read, as after an underrun, the stream is made ready again and
    // everything written counts as played, so the mixer thread refills its whole lead.
    if (snd_pcm_delay(pcm_, &delay) < 0) {
      snd_pcm_prepare(pcm_);
      delay = 0;
    }
    if (delay < 0) delay = 0;
    // With 10,000 frames written and 4,000 still queued, 6,000 have been heard.
    return written_ - delay;
  }
  void write(const int16_t* frames, int count) override {
    const int width = stereo_ ? 2 : 1;
    int done = 0;
    while (done < count) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, frames + done * width, static_cast<snd_pcm_uframes_t>(count - done));
      // The stream is opened non-blocking, so a full buffer shows up as this code rather than as a
      // wait.
      if (n == -EAGAIN) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (n < 0) {
        // An underrun or a suspend is recovered from and the rest is retried; after any other
        // error the remaining frames are dropped.
        if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) break;
        continue;
      }
      done += static_cast<int>(n);
    }
    // The full count is added even when frames were dropped, which keeps it level with
    // framesWritten in the mixer thread.
    written_ += count;
  }

 private:
  snd_pcm_t* pcm_;
  bool stereo_;
  int64_t written_ = 0;
};

class AlsaCapture : public SoundCapture {
 public:
  explicit AlsaCapture(snd_pcm_t* pcm) : pcm_(pcm) {}
  ~AlsaCapture() override { snd_pcm_close(pcm_); }
  bool read(int16_t* samples, int count) override {
    int done = 0;
    while (done < count) {
      const snd_pcm_sframes_t n = snd_pcm_readi(pcm_, samples + done, static_cast<snd_pcm_uframes_t>(count - done));
      if (n < 0) {
        // Samples read before an overrun are kept and reading goes on after them, so a block can
        // contain a gap.
        if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return false;
        continue;
      }
      done += static_cast<int>(n);
    }
    return true;
  }

 private:
  snd_pcm_t* pcm_;
};

// A quiet 440 Hz tone at the capture rate, delivered no faster than real time.
class SyntheticCapture : public SoundCapture {
 public:
  // A rate of 0 or less is replaced because read() divides by it.
  explicit SyntheticCapture(int32_t rate) : rate_(rate > 0 ? rate : SOUND_RATE), next_(std::chrono::steady_clock::now()) {}
  bool read(int16_t* samples, int count) override {
    // phase_ runs on between calls, so the tone has no jump where blocks meet.
    for (int i = 0; i < count; ++i, ++phase_)
      samples[i] = static_cast<int16_t>(2000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(phase_) / rate_));
    // The deadline grows from the previous one, not from now, so time the caller spends between
    // reads does not slow the stream: 512 samples at 16,000 Hz add 32,000 microseconds.
    next_ += std::chrono::microseconds(static_cast<int64_t>(count) * 1000000 / rate_);
    std::this_thread::sleep_until(next_);
    return true;
  }

 private:
  int32_t rate_;
  int64_t phase_ = 0;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace

SoundOutput* soundAlsaOutput() {
  silenceAlsaOnce();
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
  // The buffer holds more than the write-ahead, so the thread's writes never have to wait.
  for (unsigned channels : {2u, 1u})
    if (configure(pcm, channels, SOUND_RATE, 16384)) return new AlsaOutput(pcm, channels == 2);
  // Reached when both stereo and mono were refused; no AlsaOutput owns the stream yet, so it is
  // closed here.
  snd_pcm_close(pcm);
  return nullptr;
}

SoundCapture* soundAlsaCapture(int32_t rate) {
  silenceAlsaOnce();
  snd_pcm_t* pcm = nullptr;
  // Opened in blocking mode, which is what lets read() wait for its samples.
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_CAPTURE, 0) < 0) return nullptr;
  if (rate <= 0 || !configure(pcm, 1, static_cast<unsigned>(rate), 0)) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return new AlsaCapture(pcm);
}

SoundCapture* soundSyntheticCapture(int32_t rate) { return new SyntheticCapture(rate); }
