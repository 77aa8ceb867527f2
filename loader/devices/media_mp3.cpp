// MP3 decoding for the media back end, by Debian's libmpg123 over the bytes in memory.
#include <mpg123.h>

#include <algorithm>

#include "media.h"

namespace {

// The handle with 16-bit output allowed at every rate the library offers, mono or stereo: the
// stream's own format, which the caller converts to the first frame's when it changes.
struct Mp3Handle {
  mpg123_handle* mh = nullptr;
  Mp3Handle() {
    // Once for the process (a thread-safe static: the loader's code keeps off thread-local state).
    static const bool started = (mpg123_init(), true);
    (void)started;
    int error = MPG123_OK;
    mh = mpg123_new(nullptr, &error);
    if (!mh) return;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(mh) != MPG123_OK) {
      mpg123_delete(mh);
      mh = nullptr;
    }
  }
  ~Mp3Handle() {
    if (mh) mpg123_delete(mh);
  }
  Mp3Handle(const Mp3Handle&) = delete;
  Mp3Handle& operator=(const Mp3Handle&) = delete;
};

// Appends `frames` frames of `from` (at `rate` Hz, `channels` channels) in the output's format:
// channels mixed down or doubled, the rate changed by linear interpolation.
void appendConverted(Mp3Pcm& out, const int16_t* from, size_t frames, long rate, int channels, size_t limitSamples) {
  const int want = out.channels;
  const auto sampleAt = [&](size_t frame, int channel) -> int32_t {
    const int16_t* f = from + frame * static_cast<size_t>(channels);
    if (channels == want) return f[channel];
    if (channels == 2) return (f[0] + f[1]) / 2;  // stereo into mono
    return f[0];                                   // mono into stereo
  };
  if (rate == out.rate) {
    for (size_t i = 0; i < frames && out.samples.size() < limitSamples; ++i)
      for (int c = 0; c < want; ++c) out.samples.push_back(static_cast<int16_t>(sampleAt(i, c)));
    return;
  }
  const size_t made = static_cast<size_t>(static_cast<double>(frames) * out.rate / static_cast<double>(rate));
  for (size_t j = 0; j < made && out.samples.size() < limitSamples; ++j) {
    const double at = static_cast<double>(j) * static_cast<double>(rate) / out.rate;
    const size_t i = static_cast<size_t>(at);
    const double t = at - static_cast<double>(i);
    const size_t next = std::min(i + 1, frames - 1);
    for (int c = 0; c < want; ++c)
      out.samples.push_back(static_cast<int16_t>(sampleAt(i, c) + (sampleAt(next, c) - sampleAt(i, c)) * t));
  }
}

}  // namespace

bool mediaDecodeMp3(const uint8_t* data, size_t size, size_t limitBytes, Mp3Pcm* out) {
  *out = Mp3Pcm{};
  if (!data || size == 0) return false;
  Mp3Handle handle;
  if (!handle.mh) return false;
  const size_t limitSamples = limitBytes / sizeof(int16_t);
  long rate = 0;
  int channels = 0;
  int16_t block[16384];
  // The whole file is fed at once; each call then hands back what one or more frames decode to.
  const unsigned char* in = data;
  size_t inSize = size;
  for (;;) {
    size_t done = 0;
    const int result =
        mpg123_decode(handle.mh, in, inSize, reinterpret_cast<unsigned char*>(block), sizeof block, &done);
    in = nullptr;
    inSize = 0;
    if (result == MPG123_NEW_FORMAT) {
      int encoding = 0;
      if (mpg123_getformat(handle.mh, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_SIGNED_16 ||
          rate <= 0 || (channels != 1 && channels != 2))
        break;
      if (out->rate == 0) {
        out->rate = static_cast<int32_t>(rate);
        out->channels = channels;
      }
    }
    if (done > 0 && out->rate > 0) {
      const size_t frames = done / (sizeof(int16_t) * static_cast<size_t>(channels));
      appendConverted(*out, block, frames, rate, channels, limitSamples);
    }
    if (out->samples.size() >= limitSamples) break;
    if (result == MPG123_NEED_MORE || result == MPG123_DONE) break;
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;  // a stream that breaks ends there
  }
  out->samples.resize(out->samples.size() - out->samples.size() % static_cast<size_t>(std::max(out->channels, 1)));
  return out->rate > 0 && !out->samples.empty();
}
