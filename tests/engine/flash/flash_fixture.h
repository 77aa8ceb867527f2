// The movie player and the movie runtime in-process: the module bound to recording fakes of the
// pointer, keyboard, surface, sound and device entries, a stepped millisecond clock, and the
// loader's real file device on a private data folder (movie files and font lists are real files).
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "flash/scaleform_player.h"
#include "harness.h"
#include "loader_side.h"
#include "qxcrt/bind.h"
#include "support/temp_folder.h"

namespace flashtest {

// All state is static because the loader entries are plain function pointers with no object to
// reach. It would carry over from one test to the next, so the fixture's SetUp resets it.
struct World {
  static inline std::vector<std::string> calls;  // registrations, keyboard and sound settings
  static inline int64_t nowMs = 0;
  // Counts timerGetMs calls only; timerGetUST returns the same clock without counting.
  static inline int timerReads = 0;
  static inline int32_t surfaceWidth = 640, surfaceHeight = 480, orientation = 0;
  static inline int32_t multiTouch = 0;
  static inline int32_t osId = 3;
  static inline int32_t soundVolume = 256;
  static inline int32_t debugger = 0;

  static void reset() {
    calls.clear();
    nowMs = 1000;
    timerReads = 0;
    surfaceWidth = 640, surfaceHeight = 480, orientation = 0;
    multiTouch = 0;
    osId = 3;
    soundVolume = 256;
  }

  // The log notes whether a user pointer came along, for example "PointerRegister 3 player" for id
  // 3, or "none" for null. The callback isn't stored, so this fake never delivers an event.
  static int32_t pointerRegister(int32_t id, zyrCallback cb, void* user) {
    calls.push_back("PointerRegister " + std::to_string(id) + (user ? " player" : " none"));
    return 0;
  }
  static int32_t pointerUnRegister(int32_t id, zyrCallback) {
    calls.push_back("PointerUnRegister " + std::to_string(id));
    return 0;
  }
  static int32_t keyboardRegister(int32_t id, zyrCallback cb, void* user) {
    calls.push_back("KeyboardRegister " + std::to_string(id) + (user ? " player" : " none"));
    return 0;
  }
  static int32_t keyboardUnRegister(int32_t id, zyrCallback) {
    calls.push_back("KeyboardUnRegister " + std::to_string(id));
    return 0;
  }
  static int32_t keyboardSetInt(int32_t property, int32_t value) {
    calls.push_back("KeyboardSetInt " + std::to_string(property) + " " + std::to_string(value));
    return 0;
  }
  static int32_t pointerGetInt(int32_t property) { return property == 4 ? multiTouch : 0; }
  static int32_t deviceGetInt(int32_t property) { return property == 0 ? osId : 0; }
  // Properties 0, 1 and 8 answer width, height and orientation; anything else reads as 0.
  static int32_t surfaceGetInt(int32_t property) {
    return property == 0 ? surfaceWidth : property == 1 ? surfaceHeight : property == 8 ? orientation : 0;
  }
  // The clock stands still until a test changes nowMs, so elapsed time is exactly what the test
  // sets.
  static int64_t timerGetMs() {
    ++timerReads;
    return nowMs;
  }
  static int64_t timerGetUST() { return nowMs; }
  static int32_t soundGetInt(int32_t property) { return property == 0 ? soundVolume : 0; }
  // Property 0 is stored, so a later soundGetInt(0) reads back what the module set. Other
  // properties are only logged.
  static int32_t soundSetInt(int32_t property, int32_t value) {
    if (property == 0) soundVolume = value;
    calls.push_back("SoundSetInt " + std::to_string(property) + " " + std::to_string(value));
    return 0;
  }
  static int32_t debuggerPresent() { return debugger; }

  // Each name must be paired with a function of the signature its caller expects, and the entries
  // must be in the table before it is bound.
  static void addEntries(testsupport::TestTable& table) {
    table.set("zyrPointerRegister", &pointerRegister)
        .set("zyrPointerUnRegister", &pointerUnRegister)
        .set("zyrKeyboardRegister", &keyboardRegister)
        .set("zyrKeyboardUnRegister", &keyboardUnRegister)
        .set("zyrKeyboardSetInt", &keyboardSetInt)
        .set("zyrPointerGetInt", &pointerGetInt)
        .set("zyrDeviceGetInt", &deviceGetInt)
        .set("zyrSurfaceGetInt", &surfaceGetInt)
        .set("zyrTimerGetMs", &timerGetMs)
        .set("zyrTimerGetUST", &timerGetUST)
        .set("zyrSoundGetInt", &soundGetInt)
        .set("zyrSoundSetInt", &soundSetInt)
        .set("zyrDebugIsDebuggerPresent", &debuggerPresent);
  }
};

// The error reports ("ErrorShow <text>") in order.
inline std::vector<std::string> errorReports() {
  std::vector<std::string> out;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // 10 dropped characters are "ErrorShow" and its space.
  for (const std::string& e : harness::g_events)
    if (e.rfind("ErrorShow ", 0) == 0) out.push_back(e.substr(10));
  return out;
}

// Console lines that hold the text.
inline int outputLinesWith(const std::string& text) {
  // Counts lines, not occurrences: a line that holds the text twice adds one.
  int n = 0;
  for (const std::string& line : harness::g_output) n += line.find(text) != std::string::npos;
  return n;
}

// A small movie: a root with a gems panel (clip with labels, a text field, members, functions)
// and a button with a click reaction; the load hand-shake as reactions.
inline const char* kTestMovie = R"(movie 1
# the HUD's load hand-shake
stage 640 480
clip root.mov_Gems x=20 y=10 w=200 h=60 colour=3366cc alpha=0.5 labels=FRAME_ON,FRAME_OFF
text root.mov_Gems.txt_GemsCount x=10 y=5 w=100 h=30 font="Test Sans" size=20 colour=ffffff text="0"
clip root.btn_Buy x=300 y=300 w=100 h=50 colour=00ff00
member root.mov_Gems content number=3
member root.mov_Gems title string="Gems \"big\""
member root.mov_Gems open bool=true
function root.mov_Gems GetCount returns=number value=42
function root.mov_Gems FETCH_GlobalCoords returns=coords
function root.mov_Gems Where returns=object x=1.5 y=-2
function root StartLoadStep
on advance call=OBJ_HUD string=Register clip=root
on invoke root StartLoadStep call=OBJ_HUD string=Load_Complete
on click root.btn_Buy call=OBJ_Store string=OK_TL number=2 bool=false
)";

// The ExternalInterface calls the game received: "name(arg, arg)".
struct Received {
  // Static for the same reason as World: the callback is a plain function and gets no user
  // pointer.
  static inline std::vector<std::string> calls;
  static inline movie::Value lastFirstArg;
  static inline movie::Value lastSecondArg;
  static int32_t callback(movie::Movie*, const char* name, const movie::Value* args, uint32_t count) {
    std::string text = std::string(name) + "(";
    // Arguments are joined with a comma and a space, so two give "name(a, b)" and none gives
    // "name()".
    for (uint32_t i = 0; i < count; ++i) text += (i ? ", " : "") + std::string(args[i].Describe().c_str());
    calls.push_back(text + ")");
    // An argument that wasn't passed becomes a default Value, so nothing from an earlier call can
    // be mistaken for this one's.
    lastFirstArg = count > 0 ? args[0] : movie::Value();
    lastSecondArg = count > 1 ? args[1] : movie::Value();
    return 0;
  }
  static void reset() {
    calls.clear();
    lastFirstArg = movie::Value();
    lastSecondArg = movie::Value();
  }
};

// Each test gets a freshly bound module, a private data folder and emptied recorders. Players are
// made on request by makePlayer.
class Flash : public ::testing::Test {
 protected:
  // The file device starts on the folder first, then the table is filled with the general fakes,
  // the file entries and World's, and bound; a null result means success. QxCrtStart comes last
  // because it runs on the bound entries.
  void SetUp() override {
    harness::resetModule();
    World::reset();
    Received::reset();
    ASSERT_TRUE(loaderside::startFiles(folder_.path()));
    table_ = harness::fakeTable();
    loaderside::addFileEntries(table_);
    World::addEntries(table_);
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
    QxCrtStart();
  }
  // Undoes SetUp in reverse. The recorded Values are dropped first, since as statics they would
  // otherwise outlive the module stopped next.
  void TearDown() override {
    Received::reset();
    QxCrtStop();
    loaderside::stopFiles();
    harness::resetModule();
  }

  // A player with the callback set, loading the movie text (written as "hud.swf") when given.
  CQxScaleformPlayer* makePlayer(const char* movieText = kTestMovie, const char* path = "scaleform/hud.swf") {
    // The fixture keeps no record of the player, so the caller owns it and must release it before
    // TearDown stops the module.
    auto* player = new CQxScaleformPlayer();
    // Set before Init, so that calls the movie makes while it loads are recorded too.
    player->SetExternalInterfaceCallback(&Received::callback);
    // Passing null for the text gives a player that has its callback but was never initialised.
    if (movieText) {
      folder_.write(path, movieText);
      // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
      // returns a value; the player is returned even when Init fails.
      EXPECT_EQ(player->Init(path), 0);
    }
    return player;
  }

  testsupport::TempFolder folder_;
  // A member rather than a local of SetUp, so that the table lives as long as the module is bound
  // to it.
  testsupport::TestTable table_;
};

}  // namespace flashtest
