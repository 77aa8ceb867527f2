// The demo's sounds: the builder's synthesis from its text description (what a description asks
// for is what the WAV holds; a faulty line is refused with its number), and the demo's banks and
// WAVs against the game: every WAV decodes, and every event id the game posts is in a bank or on
// the short list of events left silent on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "bank.h"
#include "sounds.h"
#include "wav.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

SoundWav decode(const std::vector<uint8_t>& bytes) {
  SoundWav wav{};
  std::string error;
  EXPECT_TRUE(SoundWavRead(bytes.data(), bytes.size(), &wav, &error)) << error;
  return wav;
}

// Sign changes of the samples: twice the frequency of a plain tone for each second.
int crossings(const std::vector<int16_t>& s, size_t from, size_t to) {
  int n = 0;
  for (size_t i = from + 1; i < to; ++i) n += (s[i - 1] < 0) != (s[i] < 0);
  return n;
}

// ---- synthesis ----------------------------------------------------------------------------------

TEST(SoundSynthesis, AToneHoldsItsFrequencyLengthAndFormat) {
  std::vector<databuild::SoundSource> sounds;
  std::string error;
  ASSERT_TRUE(databuild::ParseSounds("wav beep 22050 1 16 0.5\ntone 441 0.5\n"
                                     "wav wide 11025 2 8 0.2\ntone 100 0.5 channel=1\n",
                                     sounds, error))
      << error;
  ASSERT_EQ(sounds.size(), 2u);
  EXPECT_EQ(sounds[0].name, "beep.wav");
  const SoundWav beep = decode(databuild::SynthesiseWav(sounds[0]));
  EXPECT_EQ(beep.rate, 22050);
  ASSERT_EQ(beep.samples.size(), 11025u);
  EXPECT_NEAR(crossings(beep.samples, 0, beep.samples.size()), 441, 2);
  int16_t peak = 0;
  for (int16_t v : beep.samples) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(v)));
  EXPECT_NEAR(peak, 0.5 * 32767, 40);
  // The faded end of a part that stops inside the file, and a stereo 8-bit file's header.
  const std::vector<uint8_t> wide = databuild::SynthesiseWav(sounds[1]);
  EXPECT_EQ(wide[22] | wide[23] << 8, 2);   // channels
  EXPECT_EQ(wide[34] | wide[35] << 8, 8);   // bits
  EXPECT_EQ(wide.size(), 44u + 2 * 2205u);  // 0.2 s of two one-byte channels
  EXPECT_EQ(wide[44], 128) << "the left channel is silent";
}

TEST(SoundSynthesis, EnvelopesSweepsAndNoiseDoWhatTheyAsk) {
  std::vector<databuild::SoundSource> sounds;
  std::string error;
  ASSERT_TRUE(databuild::ParseSounds("wav a 22050 1 16 1.0\ntone 200 0.8 to=400\n"
                                     "wav b 22050 1 16 1.0\ntone 300 0.8 decay=5 start=0.5\n"
                                     "wav c 22050 1 16 0.5\nnoise 0.5 seed=3\n"
                                     "wav d 22050 1 16 0.5\nnoise 0.5 seed=4\n"
                                     "wav e 22050 1 16 0.5\ntone 200 0.8 length=0.25\n"
                                     "wav f 22050 1 16 1.0 loop\ntone 100 0.8\n",
                                     sounds, error))
      << error;
  const SoundWav sweep = decode(databuild::SynthesiseWav(sounds[0]));
  EXPECT_LT(crossings(sweep.samples, 0, 2205), crossings(sweep.samples, 19845, 22050));
  const SoundWav late = decode(databuild::SynthesiseWav(sounds[1]));
  EXPECT_EQ(crossings(late.samples, 0, 11000), 0) << "nothing sounds before the start";
  auto loudness = [](const std::vector<int16_t>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += std::abs(s[i]);
    return sum / static_cast<double>(to - from);
  };
  EXPECT_GT(loudness(late.samples, 11025, 13230), 4 * loudness(late.samples, 19845, 22050)) << "it decays";
  // Noise: the same seed gives the same bytes, another seed others.
  EXPECT_EQ(databuild::SynthesiseWav(sounds[2]), databuild::SynthesiseWav(sounds[2]));
  EXPECT_NE(databuild::SynthesiseWav(sounds[2]), databuild::SynthesiseWav(sounds[3]));
  // A part that ends inside the file fades to nothing; a loop's part runs to the last sample.
  const SoundWav cut = decode(databuild::SynthesiseWav(sounds[4]));
  EXPECT_LT(std::abs(cut.samples[5512]), 200);
  EXPECT_EQ(loudness(cut.samples, 5600, 11025), 0.0);
  const SoundWav loop = decode(databuild::SynthesiseWav(sounds[5]));
  EXPECT_GT(loudness(loop.samples, 21830, 22050), 0.5 * loudness(loop.samples, 0, 22050));
}

struct BadDescription {
  const char* name;
  const char* text;
  const char* error;
};

class SoundDescriptionRefused : public ::testing::TestWithParam<BadDescription> {};

TEST_P(SoundDescriptionRefused, WithItsLineAndNothingKept) {
  std::vector<databuild::SoundSource> sounds(1);
  sounds[0].name = "kept.wav";
  std::string error;
  EXPECT_FALSE(databuild::ParseSounds(GetParam().text, sounds, error));
  EXPECT_EQ(error, GetParam().error);
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].name, "kept.wav");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundDescriptionRefused,
    ::testing::Values(
        BadDescription{"PartBeforeFile", "tone 440 0.5\n", "line 1: \"tone\" before the first wav"},
        BadDescription{"UnknownLine", "wav a 22050 1 16 1\nsquare 440 0.5\n", "line 2: unknown line \"square\""},
        BadDescription{"BadRate", "wav a 100 1 16 1\n", "line 1: the rate is 8000 to 48000 Hz"},
        BadDescription{"BadBits", "# a comment\nwav a 22050 1 24 1\n", "line 2: 8 or 16 bits"},
        BadDescription{"TooLong", "wav a 22050 1 16 60\n", "line 1: a sound lasts more than 0 and at most 10 seconds"},
        BadDescription{"PathInName", "wav ../a 22050 1 16 1\n", "line 1: a sound's name is letters, digits, '_' and '-'"},
        BadDescription{"Twice", "wav a 22050 1 16 1\ntone 1 1\nwav a 22050 1 16 1\n", "line 3: a.wav is described twice"},
        BadDescription{"ToneAboveHalfTheRate", "wav a 8000 1 16 1\ntone 4000 0.5\n",
                       "line 2: a tone's frequency is above 0 and below half the rate"},
        BadDescription{"LoudAmplitude", "wav a 22050 1 16 1\nnoise 2\n", "line 2: the amplitude is above 0 and at most 1"},
        BadDescription{"MissingChannel", "wav a 22050 1 16 1\ntone 440 0.5 channel=1\n",
                       "line 2: bad setting \"channel=1\""},
        BadDescription{"NotANumber", "wav a 22050 1 16 1\ntone 440 0.5 decay=fast\n", "line 2: bad setting \"decay=fast\""},
        BadDescription{"StartAfterEnd", "wav a 22050 1 16 1\ntone 440 0.5 start=2\n",
                       "line 2: the part starts after the file's end"},
        BadDescription{"Empty", "wav a 22050 1 16 1\n", "a.wav has no tone or noise"}),
    [](const ::testing::TestParamInfo<BadDescription>& info) { return std::string(info.param.name); });

// ---- the demo's banks against the game --------------------------------------------------------

const fs::path kBankFolder = fs::path(VARNOK_SOURCE_DIR) / "data/soundbanks/windows";
const fs::path kWavFolder = fs::path(VARNOK_GENERATED_DATA_DIR) / "soundbanks/windows";

// Events the game posts that the demo leaves silent on purpose.
const std::map<uint32_t, const char*> kSilentOnPurpose = {
    {0x07295B9D, "the ambience above the influence is silence"},
    {0x0341AB1E, "sculpting pauses: the stand-in engine has no pause, the rumble plays on"},
    {0x40872FDF, "sculpting resumes"},
    {0x64AA5C58, "the elastic line pauses"},
    {0x7DA6D7B3, "the elastic line resumes"},
    {0xF178637A, "the belief collection's sound resets"},
};
// Sound-named constants of the game that are no events.
const std::set<std::string> kNotEvents = {"VFX_NO_SOUND"};

struct DemoBanks {
  std::map<uint32_t, std::string> events;  // id -> the bank line's key
  std::set<std::string> wavs;
};

DemoBanks readBanks() {
  DemoBanks banks;
  for (const char* name : {"init.bnk", "test_soundbank.bnk"}) {
    const std::string text = readText(kBankFolder / name);
    SoundBankText bank;
    std::string error;
    EXPECT_TRUE(SoundBankParse(text.data(), text.size(), &bank, &error)) << name << ": " << error;
    for (const SoundBankEntry& e : bank.entries) {
      EXPECT_TRUE(banks.events.emplace(e.id, e.key).second) << e.key << " is in two banks";
      if (!e.stop) banks.wavs.insert(e.wav);
    }
  }
  return banks;
}

// Every event id the game's sources post: the constants named for sounds or events (minus the
// states, switches and parameters, and those that are set with SoundSet* calls), and the
// constants posted directly by SoundPost* calls; then the effect scripts' PLAYSOUND names.
std::map<uint32_t, std::string> postedEvents() {
  static const std::regex kConstant(R"((?:constexpr|const)\s+uint32_t\s+(\w+)\s*(?:\[[^\]]*\])?\s*=\s*(\{[^}]*\}|0[xX][0-9A-Fa-f]+))");
  static const std::regex kHex(R"(0[xX]([0-9A-Fa-f]+))");
  static const std::regex kSetCall(R"(\bSoundSet(?:Parameter|Switch|State)\s*\(([^;]*)\)\s*;)");
  static const std::regex kPostCall(R"(\bSoundPostEvent(WithSwitch)?(?:OnObject)?\s*\(([^;]*)\)\s*;)");
  static const std::regex kIdentifier(R"([A-Za-z_]\w*)");
  static const std::regex kSoundName("sound|event", std::regex::icase);
  static const std::regex kNotEventName("state|switch|param", std::regex::icase);
  std::map<std::string, std::vector<uint32_t>> constants;
  std::set<std::string> setArguments, posted;
  auto identifiers = [](const std::string& text, std::set<std::string>& into) {
    for (std::sregex_iterator i(text.begin(), text.end(), kIdentifier), end; i != end; ++i) into.insert(i->str());
  };
  for (const auto& e : fs::recursive_directory_iterator(fs::path(VARNOK_SOURCE_DIR) / "game")) {
    const std::string ext = e.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    // Statement by statement, and only those that can hold a match: the patterns stay cheap.
    const std::string file = readText(e.path());
    for (size_t from = 0; from < file.size();) {
      const size_t to = std::min(file.find(';', from), file.size() - 1);
      const std::string text = file.substr(from, to + 1 - from);
      from = to + 1;
      if (text.find("uint32_t") == std::string::npos && text.find("SoundSet") == std::string::npos &&
          text.find("SoundPost") == std::string::npos)
        continue;
      for (std::sregex_iterator i(text.begin(), text.end(), kConstant), end; i != end; ++i) {
        const std::string values = (*i)[2].str();
        for (std::sregex_iterator h(values.begin(), values.end(), kHex), hend; h != hend; ++h)
          constants[(*i)[1].str()].push_back(static_cast<uint32_t>(std::stoul((*h)[1], nullptr, 16)));
      }
      for (std::sregex_iterator i(text.begin(), text.end(), kSetCall), end; i != end; ++i)
        identifiers((*i)[1].str(), setArguments);
      for (std::sregex_iterator i(text.begin(), text.end(), kPostCall), end; i != end; ++i) {
        // The event is the first argument (the second with a switch).
        std::string args = (*i)[2].str();
        if ((*i)[1].matched) args = args.substr(args.find(',') + 1);
        identifiers(args.substr(0, args.find(',')), posted);
      }
    }
  }
  std::map<uint32_t, std::string> events;
  for (const auto& [name, ids] : constants) {
    const bool named = std::regex_search(name, kSoundName) && !std::regex_search(name, kNotEventName);
    if (kNotEvents.count(name) || setArguments.count(name) || (!named && !posted.count(name))) continue;
    for (uint32_t id : ids) events.emplace(id, name);
  }
  static const std::regex kPlaySound(R"(PLAYSOUND=(\w+))");
  for (const auto& e : fs::directory_iterator(fs::path(VARNOK_SOURCE_DIR) / "data/vfx/scripts")) {
    const std::string text = readText(e.path());
    for (std::sregex_iterator i(text.begin(), text.end(), kPlaySound), end; i != end; ++i)
      events.emplace(SoundNameId("PLAYSOUND_" + (*i)[1].str()), e.path().filename().string() + " " + i->str());
  }
  return events;
}

std::string hex(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", id);
  return text;
}

TEST(DemoSounds, EveryWavTheBanksNameDecodes) {
  const DemoBanks banks = readBanks();
  EXPECT_GT(banks.wavs.size(), 20u);
  for (const std::string& wav : banks.wavs) {
    const std::string text = readText(kWavFolder / wav);
    ASSERT_FALSE(text.empty()) << wav << " was not made";
    SoundWav decoded{};
    std::string error;
    EXPECT_TRUE(SoundWavRead(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &decoded, &error))
        << wav << ": " << error;
    EXPECT_GT(decoded.samples.size(), 100u) << wav;
  }
  // And the builder makes no WAV that no bank plays.
  for (const auto& e : fs::directory_iterator(kWavFolder)) {
    if (e.path().extension() == ".wav") {
      EXPECT_TRUE(banks.wavs.count(e.path().filename().string())) << e.path();
    }
  }
}

TEST(DemoSounds, EveryEventTheGamePostsIsInABankOrSilentOnPurpose) {
  const DemoBanks banks = readBanks();
  const std::map<uint32_t, std::string> posted = postedEvents();
  // The scan finds the game's sounds at all: the level start, a menu click, the sculpting rumble.
  for (uint32_t known : {0x82C590CBu, 0x417707B0u, 0x08A07C60u}) EXPECT_TRUE(posted.count(known)) << hex(known);
  for (const auto& [id, source] : posted)
    EXPECT_TRUE(banks.events.count(id) || kSilentOnPurpose.count(id))
        << source << " posts " << hex(id)
        << ": give it a line in data/soundbanks/windows/test_soundbank.bnk (or init.bnk), or list it as silent";
  for (const auto& [id, why] : kSilentOnPurpose) {
    EXPECT_TRUE(posted.count(id)) << hex(id) << " (" << why << ") is no longer posted";
    EXPECT_FALSE(banks.events.count(id)) << hex(id) << " (" << why << ") is silent and in a bank";
  }
}

}  // namespace
