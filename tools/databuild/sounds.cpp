/*
 * Turns a text description into WAV files. ParseSounds walks the lines and builds a list of
 * sounds, where a tone or noise line joins the wav line read last, so the order of the text
 * matters. SynthesiseWav mixes one sound's parts as doubles, then converts the sum to samples
 * behind a RIFF header, and WriteSounds saves the result of that for each sound. The synthesis
 * does not check rates, channel counts or bit depths itself; it relies on the limits the parser
 * enforced.
 */
#include "sounds.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "source_lines.h"

namespace databuild {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFadeSeconds = 0.005;
// The longest file the description may ask for: the data folder stays small.
constexpr double kMaxSeconds = 10.0;

// Accepts a word only when the whole of it is one finite number, so "12x" fails on the leftover
// "x". The stream is tested before peek, because peek on a stream already at its end sets the fail
// bit.
bool number(const std::string& text, double& out) {
  std::istringstream in(text);
  in >> out;
  return in && in.peek() == std::char_traits<char>::eof() && std::isfinite(out);
}

// Reads through number, so "1e3" and "16.0" pass as 1000 and 16 while "1.5" fails. The magnitude
// limit is the largest uint32_t, which keeps both the cast here and the later cast of a seed in
// range.
bool wholeNumber(const std::string& text, long long& out) {
  double v = 0;
  if (!number(text, v) || v != std::floor(v) || std::fabs(v) > 4294967295.0) return false;
  out = static_cast<long long>(v);
  return true;
}

// Allowing neither dots nor slashes makes NAME a plain file name, so the file lands directly in
// the output folder. The 64 characters are counted before ".wav" is added.
bool fileName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

// Applies the key=value words in any order; a repeated key keeps its last value. A known key whose
// value is out of range fails its condition and falls through the chain to the "bad setting"
// fault, as does a key of the wrong kind, such as seed on a tone.
bool parsePart(std::istringstream& words, const SoundSource& sound, SoundPart& part, std::string& fault) {
  std::string word;
  while (words >> word) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos) return (fault = "\"" + word + "\" is not key=value", false);
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    double v = 0;
    long long whole = 0;
    if (key == "to" && !part.noise && number(value, v) && v > 0) part.toHz = v;
    else if (key == "start" && number(value, v) && v >= 0) part.start = v;
    else if (key == "length" && number(value, v) && v > 0) part.length = v;
    else if (key == "attack" && number(value, v) && v >= 0) part.attack = v;
    else if (key == "decay" && number(value, v) && v >= 0) part.decay = v;
    else if (key == "channel" && wholeNumber(value, whole) && whole >= 0 && whole < sound.channels)
      part.channel = static_cast<int>(whole);
    else if (key == "seed" && part.noise && wholeNumber(value, whole) && whole > 0)
      part.seed = static_cast<uint32_t>(whole);
    else return (fault = "bad setting \"" + word + "\"", false);
  }
  // Checked after the loop because start may stand anywhere among the keys. It also guarantees
  // that the part's end lies after its start, so the synthesis gets a span above zero.
  if (part.start >= sound.seconds) return (fault = "the part starts after the file's end", false);
  return true;
}

// Writes the low byte first, as RIFF wants whatever the host's byte order: 0x1234 becomes 34 12.
// Higher bits of v are dropped.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void putTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

}  // namespace

bool ParseSounds(const std::string& text, std::vector<SoundSource>& sounds, std::string& error) {
  // Sounds are gathered here and moved to the caller only after the last check, so a fault leaves
  // the caller's list as it was.
  std::vector<SoundSource> read;
  const bool ok = ForEachSourceLine(text, error, [&](int, const std::string& line, std::string& fault) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "wav") {
      SoundSource s;
      std::string rate, channels, bits, seconds, option;
      long long r = 0, c = 0, b = 0;
      double secs = 0;
      if (!(words >> s.name >> rate >> channels >> bits >> seconds))
        return (fault = "wav NAME RATE CHANNELS BITS SECONDS [loop]", false);
      if (!fileName(s.name)) return (fault = "a sound's name is letters, digits, '_' and '-'", false);
      if (!wholeNumber(rate, r) || r < 8000 || r > 48000) return (fault = "the rate is 8000 to 48000 Hz", false);
      if (!wholeNumber(channels, c) || c < 1 || c > 2) return (fault = "1 or 2 channels", false);
      if (!wholeNumber(bits, b) || (b != 8 && b != 16)) return (fault = "8 or 16 bits", false);
      if (!number(seconds, secs) || secs <= 0 || secs > kMaxSeconds)
        return (fault = "a sound lasts more than 0 and at most 10 seconds", false);
      if (words >> option) {
        if (option != "loop") return (fault = "unknown option \"" + option + "\"", false);
        s.loop = true;
      }
      s.name += ".wav";
      for (const SoundSource& other : read)
        if (other.name == s.name) return (fault = s.name + " is described twice", false);
      s.rate = static_cast<int>(r);
      s.channels = static_cast<int>(c);
      s.bits = static_cast<int>(b);
      s.seconds = secs;
      read.push_back(s);
      return true;
    }
    if (kind != "tone" && kind != "noise") return (fault = "unknown line \"" + kind + "\"", false);
    if (read.empty()) return (fault = "\"" + kind + "\" before the first wav", false);
    SoundPart part;
    part.noise = kind == "noise";
    std::string value;
    if (!part.noise) {
      // The upper bound is half the sampling rate, beyond which a sine would alias: at 22050 Hz a
      // tone must stay below 11025.
      if (!(words >> value) || !number(value, part.hz) || part.hz <= 0 || part.hz >= read.back().rate / 2.0)
        return (fault = "a tone's frequency is above 0 and below half the rate", false);
      // Without a to= key both ends of the sweep are equal, so the frequency stays constant.
      part.toHz = part.hz;
    }
    if (!(words >> value) || !number(value, part.amplitude) || part.amplitude <= 0 || part.amplitude > 1)
      return (fault = "the amplitude is above 0 and at most 1", false);
    if (!parsePart(words, read.back(), part, fault)) return false;
    read.back().parts.push_back(part);
    return true;
  });
  if (!ok) return false;
  // This can only be checked once the walk is over, since parts follow their wav line; the error
  // therefore names the sound and no line number.
  for (const SoundSource& s : read)
    if (s.parts.empty()) {
      error = s.name + " has no tone or noise";
      return false;
    }
  sounds = std::move(read);
  return true;
}

std::vector<uint8_t> SynthesiseWav(const SoundSource& sound) {
  const size_t frames = static_cast<size_t>(std::lround(sound.seconds * sound.rate));
  const size_t channels = static_cast<size_t>(sound.channels);
  // Samples are interleaved by frame: in stereo, frame 3 has its left sample at index 6 and its
  // right one at 7.
  std::vector<double> mix(frames * channels, 0.0);
  for (const SoundPart& p : sound.parts) {
    // A part running past the file's end is cut there, and its sweep is fitted to the shortened
    // span, so it still reaches toHz at the end.
    const double end = p.length < 0 ? sound.seconds : std::min(sound.seconds, p.start + p.length);
    const size_t first = static_cast<size_t>(std::lround(p.start * sound.rate));
    const size_t last = std::min(frames, static_cast<size_t>(std::lround(end * sound.rate)));
    // The fade avoids a click where a part stops and silence follows. A part that lasts to the
    // final frame is not faded.
    const bool fadeOut = !sound.loop && last < frames;
    const double span = end - p.start;
    uint32_t state = p.seed;
    double phase = 0;
    for (size_t i = first; i < last; ++i) {
      const double t = static_cast<double>(i - first) / sound.rate;
      // The decay is exponential from the part's own start: with decay=5 the gain is down to about
      // 0.37 of the amplitude after 0.2 s.
      double gain = p.amplitude * std::exp(-p.decay * t);
      if (p.attack > 0 && t < p.attack) gain *= t / p.attack;
      const double left = span - t;
      if (fadeOut && left < kFadeSeconds) gain *= left / kFadeSeconds;
      double v;
      if (p.noise) {
        // A linear congruential step that relies on unsigned wraparound at 32 bits. The top 24
        // bits, 0 to 16777215, are then mapped to the range from -1 up to just below 1.
        state = state * 1664525u + 1013904223u;
        v = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
      } else {
        const double hz = p.hz + (p.toHz - p.hz) * (span > 0 ? t / span : 0);
        v = std::sin(phase);
        // The phase is accumulated step by step because the frequency may change with each sample;
        // computing the sine from hz * t would give a sweep the wrong pitch.
        phase += 2 * kPi * hz / sound.rate;
        if (phase > 2 * kPi) phase -= 2 * kPi;
      }
      for (size_t c = 0; c < channels; ++c)
        if (p.channel < 0 || static_cast<size_t>(p.channel) == c) mix[i * channels + c] += gain * v;
    }
  }
  std::vector<uint8_t> data;
  for (double v : mix) {
    v = std::max(-1.0, std::min(1.0, v));
    // 8-bit WAV samples are unsigned with silence at 128, so -1, 0 and 1 become 1, 128 and 255;
    // 16-bit ones are signed, from -32767 to 32767.
    if (sound.bits == 8) data.push_back(static_cast<uint8_t>(std::lround(128 + v * 127)));
    else put16(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
  }
  const uint32_t bytesPerFrame = static_cast<uint32_t>(sound.channels * sound.bits / 8);
  std::vector<uint8_t> out;
  putTag(out, "RIFF");
  // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for the
  // data chunk's header make 36, plus the samples.
  put32(out, static_cast<uint32_t>(36 + data.size()));
  putTag(out, "WAVE");
  putTag(out, "fmt ");
  put32(out, 16);
  put16(out, 1);
  put16(out, static_cast<uint32_t>(sound.channels));
  put32(out, static_cast<uint32_t>(sound.rate));
  put32(out, static_cast<uint32_t>(sound.rate) * bytesPerFrame);
  put16(out, bytesPerFrame);
  put16(out, static_cast<uint32_t>(sound.bits));
  putTag(out, "data");
  put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

bool WriteSounds(const std::vector<SoundSource>& sounds, const std::string& folder, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = "cannot make " + folder + " (" + ec.message() + ")";
    return false;
  }
  for (const SoundSource& s : sounds) {
    const std::vector<uint8_t> bytes = SynthesiseWav(s);
    const std::string path = folder + "/" + s.name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffer, so a full disk is noticed as well as a failed
    // open or write. Files written before the failure stay in the folder.
    out.close();
    if (!out) {
      error = "cannot write " + path;
      return false;
    }
  }
  return true;
}

}  // namespace databuild
