/*
 * Turns the bytes of a WAV file into 16-bit mono samples and their rate. SoundWavRead walks the
 * RIFF chunks in file order. A format chunk must pass checkFormat before a data chunk is accepted,
 * because the sample width and frame size come from it. The first data chunk ends the walk, so
 * what follows it is not looked at. Refusals leave through fail, which stores the reason.
 */
#include "wav.h"

#include <cstring>

namespace {

constexpr uint16_t kFormatPcm = 1;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift; as a plain int, a top byte of 128 or more shifted by 24
// would not fit.
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

struct Format {
  uint16_t tag;
  uint16_t channels;
  uint32_t rate;
  uint16_t blockAlign;
  uint16_t bits;
};

// The result is false in each case, so a caller can set the reason and return in one statement.
bool fail(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

bool checkFormat(const Format& f, std::string* error) {
  if (f.tag != kFormatPcm)
    return fail(error, "format tag " + std::to_string(f.tag) + " is not PCM; only PCM WAVs play");
  if (f.channels != 1 && f.channels != 2)
    return fail(error, std::to_string(f.channels) + " channels; only mono and stereo play");
  if (f.bits != 8 && f.bits != 16) return fail(error, std::to_string(f.bits) + "-bit samples; only 8 and 16 play");
  if (f.rate == 0 || f.rate > static_cast<uint32_t>(SOUND_WAV_MAX_RATE))
    return fail(error, "rate " + std::to_string(f.rate) + " Hz is outside 1 to " + std::to_string(SOUND_WAV_MAX_RATE));
  // 16-bit stereo needs 2 * 16 / 8 = 4. Passing this also proves blockAlign is at least 1, so
  // SoundWavRead can divide by it.
  if (f.blockAlign != f.channels * f.bits / 8)
    return fail(error, "block size " + std::to_string(f.blockAlign) + " does not match the format");
  return true;
}

// 8-bit WAV samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0 and 255
// becomes 32512. 16-bit samples are already signed.
int16_t sampleAt(const uint8_t* p, uint16_t bits) {
  if (bits == 8) return static_cast<int16_t>((static_cast<int32_t>(p[0]) - 128) * 256);
  return static_cast<int16_t>(u16(p));
}

}  // namespace

bool SoundWavRead(const uint8_t* data, size_t size, SoundWav* out, std::string* error) {
  if (size > SOUND_WAV_MAX_BYTES) return fail(error, "larger than " + std::to_string(SOUND_WAV_MAX_BYTES) + " bytes");
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
    return fail(error, "not a RIFF WAVE file");
  Format format{};
  bool haveFormat = false;
  size_t at = 12;
  while (at < size) {
    if (size - at < 8) return fail(error, "truncated chunk header");
    const uint8_t* header = data + at;
    const uint32_t length = u32(header + 4);
    at += 8;
    // Compared with the bytes left rather than added to the position, so a huge length cannot wrap
    // round.
    if (length > size - at) {
      return fail(error, "chunk '" + std::string(reinterpret_cast<const char*>(header), 4) + "' of " +
                             std::to_string(length) + " bytes runs past the end of the file (" +
                             std::to_string(size - at) + " left)");
    }
    const uint8_t* body = data + at;
    if (std::memcmp(header, "fmt ", 4) == 0) {
      if (length < 16) return fail(error, "format chunk of " + std::to_string(length) + " bytes is too short");
      format = {u16(body), u16(body + 2), u32(body + 4), u16(body + 12), u16(body + 14)};
      if (!checkFormat(format, error)) return false;
      haveFormat = true;
    } else if (std::memcmp(header, "data", 4) == 0) {
      if (!haveFormat) return fail(error, "data chunk before the format chunk");
      // A partial last frame is dropped: 10 bytes in blocks of 4 give 2 frames.
      const size_t frames = length / format.blockAlign;
      if (frames == 0) return fail(error, "no samples");
      // Filled locally and moved at the end, so *out changes only on success.
      SoundWav wav;
      wav.rate = static_cast<int32_t>(format.rate);
      wav.samples.resize(frames);
      const size_t width = format.bits / 8;
      for (size_t f = 0; f < frames; ++f) {
        const uint8_t* frame = body + f * format.blockAlign;
        int32_t value = sampleAt(frame, format.bits);
        // The sum is taken in 32 bits, where two samples of -32768 still fit, and the average fits
        // 16 bits again.
        if (format.channels == 2) value = (value + sampleAt(frame + width, format.bits)) / 2;
        wav.samples[f] = static_cast<int16_t>(value);
      }
      *out = std::move(wav);
      return true;
    }
    // A 5-byte chunk advances 6. If the file ends without the pad byte, the position lands one
    // past the size and the loop simply ends.
    at += length + (length & 1);  // chunks are padded to even sizes
  }
  return fail(error, haveFormat ? "no data chunk" : "no format chunk");
}
