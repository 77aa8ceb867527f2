// Writes the demo data's WAV files, made from formulas so that no binary is committed: a short
// click, a two-tone chime (stereo) and a soft one-second loop (8-bit). Usage: make_sound_wavs <folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// frames: interleaved channel values from -1 to 1.
bool writeWav(const std::string& path, int rate, int channels, int bits, const std::vector<double>& values) {
  std::vector<uint8_t> data;
  for (double v : values) {
    if (v > 1) v = 1;
    if (v < -1) v = -1;
    if (bits == 8) data.push_back(static_cast<uint8_t>(std::lround(128 + v * 127)));
    else put16(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
  }
  std::vector<uint8_t> out;
  putTag(out, "RIFF");
  put32(out, static_cast<uint32_t>(36 + data.size()));
  putTag(out, "WAVE");
  putTag(out, "fmt ");
  put32(out, 16);
  put16(out, 1);
  put16(out, static_cast<uint32_t>(channels));
  put32(out, static_cast<uint32_t>(rate));
  put32(out, static_cast<uint32_t>(rate * channels * bits / 8));
  put16(out, static_cast<uint32_t>(channels * bits / 8));
  put16(out, static_cast<uint32_t>(bits));
  putTag(out, "data");
  put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<double> click(int rate) {
  std::vector<double> v;
  const int frames = rate / 10;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    v.push_back(0.6 * std::sin(2 * kPi * 1200 * t) * std::exp(-t * 40));
  }
  return v;
}

std::vector<double> chime(int rate) {
  std::vector<double> v;
  const int frames = rate * 3 / 10;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double fade = std::exp(-t * 8);
    v.push_back(0.5 * std::sin(2 * kPi * 660 * t) * fade);
    v.push_back(0.5 * std::sin(2 * kPi * 880 * t) * fade);
  }
  return v;
}

// Whole periods of both tones in one second, so the loop joins without a click.
std::vector<double> ambience(int rate) {
  std::vector<double> v;
  for (int i = 0; i < rate; ++i) {
    const double t = static_cast<double>(i) / rate;
    v.push_back(0.2 * std::sin(2 * kPi * 110 * t) + 0.1 * std::sin(2 * kPi * 165 * t));
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sound_wavs <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const bool ok = writeWav(folder + "/click.wav", 22050, 1, 16, click(22050)) &&
                  writeWav(folder + "/chime.wav", 22050, 2, 16, chime(22050)) &&
                  writeWav(folder + "/ambience_loop.wav", 11025, 1, 8, ambience(11025));
  if (!ok) std::fprintf(stderr, "make_sound_wavs: cannot write into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
