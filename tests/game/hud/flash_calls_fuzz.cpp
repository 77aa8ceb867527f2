// Outside bytes as the movie's ExternalInterface calls: each call takes a name (one of the names
// the HUD knows, or raw bytes) and up to eight arguments of any kind (commands the panels know,
// raw text, numbers, booleans, null, undefined, and the clips of a small movie), and a frame of the
// HUD follows every call. Whatever arrives, the manager reads no argument that was not sent, never
// applies anything to a root the movie did not register, and every panel it marks registered holds
// a clip.
// FlashCallsFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_hud_flash_calls, replays as an ordinary test.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/game_reset.h"
#include "game/online/fuzz_runtime.h"
#include "hud/hud_manager.h"
#include "flash/movie.h"

namespace {

using onlinefuzz::check;

const char* kMovieText = R"(movie 1
stage 640 480
clip root.mov_A x=10 y=10 w=50 h=50
clip root.mov_A.mov_B
text root.txt_C w=40 h=20
)";

const char* const kNames[] = {"OBJ_HUD",    "TESTCALL",       "OBJ_MPSettings", "OBJ_MPSmallPanels", "OBJ_MPResults",
                              "OBJ_Scrapbook", "OBJ_CardGet", "OBJ_Store",      "OBJ_Population",    "OBJ_TinyCard",
                              "OBJ_Gems",   "OBJ_BattleBar",  "OBJ_CardInfo",   "obj_hud",           ""};
const char* const kCommands[] = {"Register", "Load_Complete", "Register_MPSettings", "Register_MPSmallPanels",
                                 "ClickEvent", "Cancel", "OK_TL", "Rewards Clicked", "register", ""};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
constexpr size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

struct Reader {
  const uint8_t* data;
  size_t size;
  uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::string text() {
    const size_t n = byte() % 24;
    std::string out;
    for (size_t i = 0; i < n && size > 0; ++i) out += static_cast<char>(byte());
    return out;
  }
};

movie::Value argument(Reader& in, movie::Movie* m, std::vector<std::string>& texts) {
  const uint8_t kind = in.byte();
  switch (kind % 8) {
    case 0:
      return movie::Value(kCommands[in.byte() % kCommandCount]);
    case 1:
      texts.push_back(in.text());
      return movie::Value(texts.back().c_str());
    case 2:
      return movie::Value(static_cast<double>(static_cast<int8_t>(in.byte())) / 4.0);
    case 3:
      return movie::Value((in.byte() & 1) != 0);
    case 4:
      return movie::Value::MakeNull();
    case 5: {
      static const char* const kPaths[] = {"root", "root.mov_A", "root.mov_A.mov_B", "root.txt_C"};
      movie::Value clip;
      m->GetVariable(&clip, kPaths[in.byte() % 4]);
      return clip;
    }
    case 6:
      return m->CreateObject();
    default:
      return movie::Value();
  }
}

void checkPanel(const HudPanel& panel) { check(!panel.registered || panel.clip.IsDisplayObject()); }

int flashCallsFuzzOne(const uint8_t* data, size_t size) {
  onlinefuzz::bindOnce();
  if (size > 4096) return 0;
  GameResetAll();
  movie::MovieDesc desc;
  movie::MovieFileError error;
  check(movie::ReadMovieFile(reinterpret_cast<const uint8_t*>(kMovieText), std::strlen(kMovieText), &desc, &error));
  movie::Ptr<movie::MovieDef> def(new movie::MovieDef(static_cast<movie::MovieDesc&&>(desc), "fuzz", nullptr, nullptr));
  movie::Ptr<movie::Movie> m(def->CreateInstance(movie::MovieDef::MemoryParams{}, false));
  check(m.Get() != nullptr);
  {
    HudManager hud;
    Reader in{data, size};
    while (in.size > 0) {
      const uint8_t head = in.byte();
      std::string raw;
      const char* name = nullptr;
      if (head % 4 != 3) name = kNames[in.byte() % kNameCount];
      else {
        raw = in.text();
        name = raw.c_str();
      }
      const uint32_t count = in.byte() % 9;
      std::vector<std::string> texts;
      texts.reserve(count);
      std::vector<movie::Value> args;
      for (uint32_t i = 0; i < count; ++i) args.push_back(argument(in, m.Get(), texts));
      // The count the movie reports may also run past what it sent when the array is absent.
      const bool noArray = (head & 0x40) != 0;
      hud.OnFlashCallback(m.Get(), (head & 0x80) != 0 && head % 4 == 3 ? nullptr : name, noArray ? nullptr : args.data(),
                          noArray ? count : static_cast<uint32_t>(args.size()));
      hud.Update(static_cast<float>(in.byte()) / 64.0f);
      check(!hud.layoutReady || hud.root.IsDisplayObject());
      check(hud.root.IsUndefined() || hud.root.IsDisplayObject());
      for (const HudPanel* panel : std::initializer_list<const HudPanel*>{
               &hud.scrapbook, &hud.multiplayer, &hud.results, &hud.store, &hud.cardInfo, &hud.populationBar,
               &hud.gemsCounter, &hud.battleBar})
        checkPanel(*panel);
    }
  }
  GameResetAll();
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return flashCallsFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(FlashCallsFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_hud_flash_calls", flashCallsFuzzOne), 0);
  onlinefuzz::unbind();
}
#endif
