// The game's sound layer in the test world: without the sound extension (one notice, the failure
// values, the game runs on), and over a recording extension registered under the sound id (start-up
// order and its failures, posting, one-shot objects, the object pool, the per-frame states and the
// listener, the volumes).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "input/camera.h"
#include "online/player_data.h"
#include "qxcrt/zyr_api.h"
#include "render/sound.h"
#include "render/sound_ext.h"
#include "sound/sound_slots.h"
#include "gui/menu_state.h"
#include "support/test_world.h"

namespace {

// ---- a recording sound extension ----------------------------------------------------------------

struct Recorder {
  // One text line for each call, in call order. Tests compare the whole vector, so a missing,
  // extra or reordered call fails just as a wrong argument does.
  std::vector<std::string> calls;
  // Zero is success for the three start-up results. Another value makes SoundInit show its error
  // and return -1.
  int32_t initResult = 0;
  int32_t codecResult = 0;
  int32_t reverbResult = 0;
  // recLoadBank returns 1 for the bank whose name equals this and 0 for the others.
  std::string failingBank;
  // Far from the object ids the tests post on, so a result passed through from the extension can
  // be told from an object id that the layer returns itself.
  uint32_t postResult = 4242;
  // The raw bits of the last parameter set. The text line of recSetParameter leaves the value out,
  // so tests read it here, before another set overwrites it.
  uint32_t parameterBits = 0;
  // The nine words of the last listener call: three of position, three of front, three of top.
  uint32_t listenerBits[9] = {};
  // Counts the calls of recorderExtGetHash, refused ones included, to show that the layer looks
  // its extension up once.
  int lookUps = 0;
};
// The stubs are plain function pointers and carry no context, so they reach the running test's
// recorder through this. It must be set before the layer can call any of them.
Recorder* g_rec = nullptr;

void note(std::string text) { g_rec->calls.push_back(std::move(text)); }
// Fixed width, so 0xAB is written as 000000AB. Eight digits and the terminator fit well inside the
// 16 bytes.
std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// The comma operator runs note first and then yields the result, which lets a stub record and
// return in one expression. The stubs below use the same form.
int32_t recInit() { return note("Init"), g_rec->initResult; }
int32_t recRender() { return note("Render"), 0; }
int32_t recSetBasePath(const char* folder) { return note(std::string("BasePath ") + folder), 0; }
int32_t recLoadBank(const char* name, int32_t pool, uint32_t* id) {
  note(std::string("LoadBank ") + name + " " + std::to_string(pool));
  *id = 1;
  return g_rec->failingBank == name ? 1 : 0;
}
int32_t recSetLanguage(const char* language) { return note(std::string("Language ") + language), 0; }
int32_t recRegisterObject(uint32_t object, const char* name) {
  return note("Register " + std::to_string(object) + " '" + name + "'"), 0;
}
int32_t recUnregisterObject(uint32_t object) { return note("Unregister " + std::to_string(object)), 0; }
// Returns postResult whatever the event. SoundPostEvent drops this value and returns its object,
// while SoundPostEventOnObject hands it back.
uint32_t recPostEvent(uint32_t event, uint32_t object) {
  note("Post " + hex(event) + " " + std::to_string(object));
  return g_rec->postResult;
}
// The floats arrive as raw 32-bit words. Copying them untouched lets a test compare the position
// and both directions exactly, which a printed line would round.
int32_t recSetListener(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g, uint32_t h,
                       uint32_t i) {
  const uint32_t words[9] = {a, b, c, d, e, f, g, h, i};
  std::memcpy(g_rec->listenerBits, words, sizeof words);
  return note("Listener"), 0;
}
int32_t recSetObjectPosition(uint32_t object, uint32_t x, uint32_t y, uint32_t z, uint32_t ox, uint32_t oy,
                             uint32_t oz) {
  // The longest line is 97 characters: 9 for the word and its space, 10 for the id, and six times
  // a space with up to 12 characters of %g. %g prints 10.0 as 10, hence the short numbers in the
  // expected lines.
  char text[160];
  std::snprintf(text, sizeof text, "Position %u %g %g %g %g %g %g", object, SoundBitsFloat(x), SoundBitsFloat(y),
                SoundBitsFloat(z), SoundBitsFloat(ox), SoundBitsFloat(oy), SoundBitsFloat(oz));
  return note(text), 0;
}
// The object is printed as a signed number, so the id 0xFFFFFFFF that the volume setters pass
// reads as -1.
int32_t recSetParameter(uint32_t parameter, uint32_t bits, uint32_t object) {
  g_rec->parameterBits = bits;
  return note("Parameter " + hex(parameter) + " " + std::to_string(static_cast<int32_t>(object))), 0;
}
int32_t recSetSwitch(uint32_t group, uint32_t state, uint32_t object) {
  return note("Switch " + hex(group) + " " + hex(state) + " " + std::to_string(object)), 0;
}
int32_t recSetState(uint32_t group, uint32_t state) { return note("State " + hex(group) + " " + hex(state)), 0; }
int32_t recCodec() { return note("Codec"), g_rec->codecResult; }
int32_t recReverb() { return note("Reverb"), g_rec->reverbResult; }
uint32_t recGetEventId(const char* name) { return note(std::string("EventId ") + name), 77; }
int32_t recBeginLoop() { return note("BeginLoop"), 0; }
int32_t recSetFilePackage(const char* name) { return note(std::string("Package ") + name), 0; }
// Fills the slots that these tests expect to stay uncalled. A call would add an "Unused" line and
// break the comparison of the whole list.
int32_t recUnused() { return note("Unused"), 1; }

// The stubs have different signatures but share one slot type, so each must be called through its
// own signature again.
#define FN(f) reinterpret_cast<zyrFn>(f)
// The position in this array is the slot number. An entry moved by one place would send a call to
// a stub with other arguments.
const zyrFn kRecorderSlots[SOUND_SLOT_COUNT] = {
    FN(recInit),          FN(recRender),         FN(recSetBasePath),    FN(recUnused),
    FN(recLoadBank),      FN(recUnused),         FN(recSetLanguage),    FN(recRegisterObject),
    FN(recUnregisterObject), FN(recUnused),      FN(recUnused),         FN(recPostEvent),
    FN(recSetListener),   FN(recSetObjectPosition), FN(recUnused),      FN(recSetParameter),
    FN(recSetSwitch),     FN(recUnused),         FN(recSetState),       FN(recUnused),
    FN(recCodec),         FN(recReverb),         FN(recGetEventId),     FN(recBeginLoop),
    FN(recSetFilePackage),
};
#undef FN

// Stands in for the loader's lookup. It returns 0 when the id is known and 1 when it refuses; a
// null target asks only whether the extension is there, and nothing is copied.
int32_t recorderExtGetHash(uint32_t hash, void* target, uint32_t size) {
  ++g_rec->lookUps;
  // A request larger than the table is refused, because the copy below would read past its end.
  if (hash != SOUND_EXTENSION_ID || size > sizeof kRecorderSlots) return 1;
  if (target) std::memcpy(target, kRecorderSlots, size);
  return 0;
}

// Counts matches that do not overlap. The part must not be empty, since the search moves on by its
// length.
int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Counts lines, not matches: a line holding the part twice counts once. The match is case
// sensitive, so "Register " does not count an "Unregister" line.
int countOf(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// ---- without the extension ---------------------------------------------------------------------------

class SoundWithoutExtension : public testsupport::GameTest {};

// No sound extension is registered here, so the first call that needs one fails to bind and the
// wrappers give their fixed failure values from then on.
TEST_F(SoundWithoutExtension, OneNoticeFailureValuesAndTheGameRunsOn) {
  EXPECT_EQ(SoundInit("SoundBanks/Windows/"), -1);
  EXPECT_EQ(countOf(harness::g_events, "AssertShow error loading extension: QxWwise"), 1);
  EXPECT_EQ(countOf(harness::g_events, "ErrorShow Could not initialise the audio library!"), 1);

  EXPECT_EQ(SoundPostEvent(0x1234, nullptr, 0, 1, 0), 1u) << "the layer gives its object";
  // Without an extension the wrapper gives 0 where the layer above gives its object id, so the
  // layer's result does not tell whether a sound was posted.
  EXPECT_EQ(QxWwisePostEvent(0x1234, 1), 0u);
  EXPECT_EQ(QxWwiseGetEventId("Play_Chime"), SOUND_INVALID_ID);
  EXPECT_EQ(QxWwiseBeginLoop(), -1);
  EXPECT_EQ(QxWwiseSetFilePackage("Default.pck"), 0);
  const float v[3] = {1, 2, 3};
  uint32_t id = 0;
  // A braced list is evaluated from left to right, so these run in the order written. They share
  // the failure value 1, unlike the four wrappers checked one by one above.
  const int32_t others[] = {QxWwiseInit(),
                            QxWwiseRender(),
                            QxWwiseSetBasePath("x/"),
                            QxWwiseLoadBank("Init.bnk", -1, &id),
                            QxWwiseSetLanguage("English(US)"),
                            QxWwiseRegisterObject(1, ""),
                            QxWwiseUnregisterObject(1),
                            QxWwiseSetListener(v, v, v),
                            QxWwiseSetObjectPosition(1, 1, 2, 3, 0, 0, 1),
                            QxWwiseSetParameter(1, 0.5f, 1),
                            QxWwiseSetSwitch(1, 2, 3),
                            QxWwiseSetState(1, 2),
                            QxWwiseRegisterVorbisCodec(),
                            QxWwiseRegisterReverb()};
  for (int32_t result : others) EXPECT_EQ(result, 1);

  // The remainder takes the category through all 32 mask bits, 0 to 31, about three times over the
  // hundred frames.
  for (int frame = 0; frame < 100; ++frame) {
    SoundFrame();
    SoundPostEvent(0x99, nullptr, frame % 32, SOUND_ONESHOT_OBJECT, 0);
    zyrDeviceYield(0);
  }
  // The events were not cleared since the test began, so this count covers start-up, the direct
  // wrapper calls and all hundred frames.
  EXPECT_EQ(countOf(harness::g_events, "error loading extension"), 1) << "reported once, never tried again";
}

// ---- over a recording extension ---------------------------------------------------------------------------

class SoundLayerTest : public testsupport::GameTest {
 protected:
  void SetUp() override {
    // Set before the loader table is bound, because the lookup stub counts through this pointer.
    g_rec = &rec_;
    testsupport::TestTable table(false);
    table.set("zyrExtGetHash", &recorderExtGetHash);
    // A null result means that the table was accepted.
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    // The log takes seconds, the test clock gives milliseconds. Tests that read logText need the
    // log open.
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());  // the camera the listener follows
  }
  // The recorder belongs to the fixture and goes away with it, so the global must not keep
  // pointing at it.
  void TearDown() override { g_rec = nullptr; }
  // Starts the layer and drops the start-up lines, so a test compares only the calls it causes. A
  // failed ASSERT in here leaves this helper only; the calling test carries on.
  void started() {
    ASSERT_EQ(SoundInit("SoundBanks/Windows/"), 0);
    rec_.calls.clear();
  }
  // Puts the camera's eye and focus where a test wants them, in the camera's own fields.
  void moveCamera(std::array<float, 3> eye, std::array<float, 3> focus) {
    for (int i = 0; i < 3; ++i) G->cameraPosition[i] = eye[i];
    G->cameraFocusX = focus[0];
    G->cameraFocusY = focus[1];
    G->cameraFocusZ = focus[2];
  }
  Recorder rec_;
};

TEST_F(SoundLayerTest, StartUpRegistersEveryObjectThenLoadsTheBanksInOrder) {
  ASSERT_EQ(SoundInit("SoundBanks/Windows/"), 0);
  std::vector<std::string> expected = {"Init", "Codec", "Reverb"};
  // Both ends are included, so 390 objects are registered, each with an empty name, before the
  // base path is set.
  for (int id = 0; id <= 389; ++id) expected.push_back("Register " + std::to_string(id) + " ''");
  for (const char* line : {"BasePath SoundBanks/Windows/", "Language English(US)", "Package Default.pck",
                           "LoadBank Init.bnk -1", "LoadBank test_soundbank.bnk -1"})
    expected.emplace_back(line);
  EXPECT_EQ(rec_.calls, expected);
  EXPECT_EQ(rec_.lookUps, 1) << "bound once";
  // The part "Show" matches both the assert and the error events.
  EXPECT_EQ(countOf(harness::g_events, "Show"), 0) << "nothing shown";
}

TEST_F(SoundLayerTest, StartUpFailuresShowTheirTextAndStop) {
  // One way for start-up to fail: what to change in the recorder, the text that must be shown, and
  // the call that must be the last one made.
  struct Case {
    void (*fail)(Recorder&);
    const char* shown;
    const char* lastCall;
  };
  // The cases follow the start-up order. The reverb case returns 7 to show that a value other than
  // 1 also counts as a failure.
  const Case cases[] = {
      {[](Recorder& r) { r.initResult = 1; }, "ErrorShow Could not initialise the audio library!", "Init"},
      {[](Recorder& r) { r.codecResult = 1; }, "ErrorShow Could not register vorbis codec!", "Codec"},
      {[](Recorder& r) { r.reverbResult = 7; }, "ErrorShow Could not register reverb plugin!", "Reverb"},
      {[](Recorder& r) { r.failingBank = "Init.bnk"; }, "Could not load bank 'Init.bnk'!", "LoadBank Init.bnk -1"},
      {[](Recorder& r) { r.failingBank = "test_soundbank.bnk"; }, "Could not load bank 'test_soundbank.bnk'!",
       "LoadBank test_soundbank.bnk -1"},
  };
  for (const Case& c : cases) {
    // Assigning keeps the address, so g_rec stays valid while the lines and settings of the case
    // before are dropped. Clearing the events does the same for the counts below.
    rec_ = Recorder{};
    harness::g_events.clear();
    c.fail(rec_);
    EXPECT_EQ(SoundInit("SoundBanks/Windows/"), -1) << c.shown;
    EXPECT_EQ(countOf(harness::g_events, c.shown), 1) << c.shown;
    ASSERT_FALSE(rec_.calls.empty());
    // The failing call itself is recorded, so it must be the last line.
    EXPECT_EQ(rec_.calls.back(), c.lastCall) << "nothing after the failure";
  }
}

TEST_F(SoundLayerTest, PostingHonoursTheCategoryMaskAndPlacesTheObject) {
  started();
  // The arguments are event, position, category, object and a flag to keep the object's position.
  // No frame has run yet, so the null position places object 2 at the origin; the last three
  // numbers of its line are the orientation.
  EXPECT_EQ(SoundPostEvent(0xAB, nullptr, 3, 2, 0), 2u);
  const float at[3] = {10, 20, 30};
  EXPECT_EQ(SoundPostEvent(0xAC, at, 4, 3, 1), 3u);  // keeps its position
  EXPECT_EQ(rec_.calls, (std::vector<std::string>{"Position 2 0 0 0 0 0 1", "Post 000000AB 2", "Post 000000AC 3"}));

  // A null position is the listener's, as the last frame set it.
  moveCamera({100, 200, 50}, {100, 210, 0});
  // The listener's position is taken from the camera during a frame, so the move above has no
  // effect on posting until this runs.
  SoundFrame();
  // Drops the frame's own lines, so that the first line left is the placing of object 4.
  rec_.calls.clear();
  SoundPostEvent(0xAD, nullptr, 0, 4, 0);
  EXPECT_EQ(rec_.calls.front(), "Position 4 100 200 50 0 0 1");

  // One bit for each category, so 0 silences all 32.
  SetSoundCategoryMask(0);
  rec_.calls.clear();
  EXPECT_EQ(SoundPostEvent(0xAB, nullptr, 3, 2, 0), 0u);
  int32_t object = 9;
  // A masked category makes this form return the category's bit, not 0: category 3 gives 8 and
  // category 31 gives the top bit.
  EXPECT_EQ(SoundPostEventOnObject(0xAB, nullptr, 3, &object, 0), 1u << 3);
  EXPECT_EQ(SoundPostEventOnObject(0xAB, nullptr, 31, &object, 0), 1u << 31);
  EXPECT_EQ(SoundPostEventWithSwitch(true, 0xAB, nullptr, 3, 2, 0), 0u);
  EXPECT_TRUE(rec_.calls.empty()) << "nothing reaches the extension";
  EXPECT_NE(world().logText().find("Sound: Mask being set to 0 \n"), std::string::npos) << world().logText();

  // Only category 3 is let through. Of the three posts below only the first reaches the extension,
  // as the two recorded lines show; a null object pointer and a category outside the 32 bits both
  // give 0.
  SetSoundCategoryMask(1u << 3);
  EXPECT_EQ(SoundPostEventOnObject(0xAB, at, 3, &object, 0), 4242u) << "the extension's result";
  EXPECT_EQ(SoundPostEventOnObject(0xAB, at, 3, nullptr, 0), 0u);
  EXPECT_EQ(SoundPostEvent(0xAB, nullptr, 40, 2, 0), 0u) << "no category 40";
  EXPECT_EQ(rec_.calls, (std::vector<std::string>{"Position 9 10 20 30 0 0 1", "Post 000000AB 9"}));
}

TEST_F(SoundLayerTest, OneShotObjectsRotateFrom262To389ThenBackTo261) {
  started();
  std::vector<uint32_t> used;
  // The id moves on before it is used. It starts from 261, so the first post gets 262, post 128
  // gets 389, post 129 wraps to 261 and post 130 gets 262 again.
  for (int i = 0; i < 130; ++i) used.push_back(SoundPostEvent(0x1, nullptr, 0, SOUND_ONESHOT_OBJECT, 1));
  EXPECT_EQ(used.front(), 262u);
  EXPECT_EQ(used[127], 389u);
  EXPECT_EQ(used[128], 261u);
  EXPECT_EQ(used[129], 262u);
  EXPECT_EQ(rec_.calls[0], "Post 00000001 262");

  // The tunable sets the rotation's length, within bounds.
  SetConstant("MAX_ONESHOT_DUMMY_SOUND_GAMEOBJECTS", 2);
  // The last id was 262. With a length of 2 the top is 261 + 2 = 263, and the next step wraps to
  // 261.
  EXPECT_EQ(SoundNextOneShotObject(), 263);
  EXPECT_EQ(SoundNextOneShotObject(), 261);
  EXPECT_EQ(SoundNextOneShotObject(), 262);
  SetConstant("MAX_ONESHOT_DUMMY_SOUND_GAMEOBJECTS", 1e9f);
  rec_.calls.clear();
  // Start-up registers ids from 0 to the top of the rotation. The setting of 1e9 is held to
  // SOUND_ONESHOT_MAX, hence the sum below, with 1 added for id 0.
  ASSERT_EQ(SoundInit("SoundBanks/Windows/"), 0);
  EXPECT_EQ(countOf(rec_.calls, "Register "), SOUND_ONESHOT_FIRST + SOUND_ONESHOT_MAX + 1)
      << "a huge setting registers a bounded number of objects";
}

TEST_F(SoundLayerTest, TheSwitchFormSetsTheSwitchOnTheObjectItPostsOnFirst) {
  started();
  // The flag picks one of two states within the same switch group. Object 7 is named outright, so
  // the rotation does not move.
  EXPECT_EQ(SoundPostEventWithSwitch(true, 0xAB, nullptr, 0, 7, 1), 7u);
  // The one-shot id must be picked once and used for both calls: the switch and the post both name
  // 262. Picking it twice would set the switch on one object and play on another.
  EXPECT_EQ(SoundPostEventWithSwitch(false, 0xAB, nullptr, 0, SOUND_ONESHOT_OBJECT, 1), 262u);
  EXPECT_EQ(rec_.calls, (std::vector<std::string>{"Switch E2E30E90 120B6F86 7", "Post 000000AB 7",
                                                  "Switch E2E30E90 F5710259 262", "Post 000000AB 262"}));
}

TEST_F(SoundLayerTest, PoolHands256ObjectsAndQuarantinesSixteenFrees) {
  std::vector<int32_t*> nodes;
  for (int i = 0; i < SOUND_POOL_NODES; ++i) {
    nodes.push_back(SoundAllocGameObject());
    ASSERT_NE(nodes.back(), nullptr);
    // Node i holds id i + 5, so ids 0 to 4 never come from the pool.
    EXPECT_EQ(*nodes.back(), i + 5);
  }
  EXPECT_EQ(SoundAllocGameObject(), nullptr);
  EXPECT_NE(world().logText().find("Sound: ERROR: Could not allocating sound game object, pool full\n"),
            std::string::npos);

  // A freed node is held back, so its id is not handed out again at once. With sixteen held, the
  // pool still has nothing to give.
  for (int i = 0; i < 16; ++i) SoundFreeGameObject(nodes[static_cast<size_t>(i)]);
  EXPECT_EQ(SoundAllocGameObject(), nullptr) << "sixteen frees are all held back";
  // The seventeenth free pushes out the oldest held node, nodes[0], and leaves nodes 1 to 16
  // waiting. That is why one allocation succeeds and the next one fails.
  SoundFreeGameObject(nodes[16]);
  int32_t* again = SoundAllocGameObject();
  ASSERT_EQ(again, nodes[0]) << "the 17th free gives back the first freed";
  EXPECT_EQ(*again, 5);
  EXPECT_EQ(SoundAllocGameObject(), nullptr);

  // What cannot be freed is refused and leaves the pool whole.
  SoundFreeGameObject(nullptr);
  SoundFreeGameObject(nodes[1]);  // already held back
  int32_t outside = 0;
  SoundFreeGameObject(&outside);
  // Three frees were refused above, but only two log lines are expected.
  EXPECT_EQ(occurrences(world().logText(), "Sound: ERROR: Freeing a sound game object that is not in use\n"), 2);
  EXPECT_EQ(SoundAllocGameObject(), nullptr);
}

TEST_F(SoundLayerTest, FrameSetsLevelAndMenuStatesOnChangeAndTheListener) {
  started();
  gMenu.CurrentMenu = MENU_NONE;
  GetPlayerData().worldStage = 0;
  // Seven frames run through three stages and a menu that opens and closes. Just four State lines
  // are expected, two in each group, because a frame that finds nothing changed sends none.
  SoundFrame();
  GetPlayerData().worldStage = 1;
  SoundFrame();
  SoundFrame();
  GetPlayerData().worldStage = 2;
  SoundFrame();
  gMenu.CurrentMenu = MENU_PAUSE_HOME;
  SoundFrame();
  SoundFrame();
  gMenu.CurrentMenu = MENU_NONE;
  SoundFrame();
  std::vector<std::string> states;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  for (const std::string& call : rec_.calls)
    if (call.rfind("State ", 0) == 0) states.push_back(call);
  EXPECT_EQ(states, (std::vector<std::string>{"State 4113685F B8AF1863", "State 4113685F B8AF1860",
                                              "State 399F33CE 78F987C3", "State 399F33CE CAA11EBC"}));
  const std::string log = world().logText();
  EXPECT_EQ(occurrences(log, "Sound: Changing the sound engine state to gamelevel02\n"), 1);
  EXPECT_NE(log.find("Sound: Changing the sound engine state to GAMEMENU_ACTIVETRUE\n"), std::string::npos);
  EXPECT_EQ(countOf(rec_.calls, "Render"), 7);

  // P = the camera's eye, F = its focus - P, top = (0, F.z, -F.y); the floats arrive bit for bit.
  moveCamera({512.25f, 300.5f, 40.125f}, {500, 308.25f, 10.125f});
  SoundFrame();
  // Focus less eye gives the front (-12.25, 7.75, -30), and the top is then (0, -30, -7.75). Their
  // dot product is -232.5 + 232.5 = 0, so the two are at right angles. All inputs are multiples of
  // 1/8, so the subtraction is exact and EXPECT_EQ is fair.
  const float expected[9] = {512.25f, 300.5f, 40.125f, -12.25f, 7.75f, -30.0f, 0.0f, -30.0f, -7.75f};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(SoundBitsFloat(rec_.listenerBits[i]), expected[i]) << i;
}

TEST_F(SoundLayerTest, TheListenerFollowsTheCameraAsItsPlacementMovesIt) {
  started();
  gFrame.ScreenWidth = 1280;
  gFrame.ScreenHeight = 720;
  ResetCameraState();
  // Two focus points, so a listener that kept its first place would fail on the second pass.
  for (float x : {300.0f, 612.5f}) {
    G->cameraFocusX = x;
    G->cameraFocusY = 400;
    // This must run before SoundFrame: it moves the eye to follow the focus, and the frame then
    // reads the eye from the camera's fields.
    UpdateCameraView(0.1f);
    SoundFrame();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(SoundBitsFloat(rec_.listenerBits[i]), G->cameraPosition[i], 1e-4) << i;
    EXPECT_NEAR(SoundBitsFloat(rec_.listenerBits[3]), x - G->cameraPosition[0], 1e-4) << "front x";
  }
  // The recorder's words start at zero, so an eye at the origin would match even if no listener
  // had been sent.
  EXPECT_NE(SoundBitsFloat(rec_.listenerBits[0]), 0.0f) << "the eye is not the origin";
}

TEST_F(SoundLayerTest, VolumesAndPassThroughsReachTheExtensionUnchanged) {
  started();
  // The three volumes go to fixed parameter ids on object -1. The recorder keeps only the last
  // value, so each value is checked before the next is set; the music volume is checked by its
  // line alone.
  SoundSetSfxVolume(0.5f);
  EXPECT_EQ(SoundBitsFloat(rec_.parameterBits), 0.5f);
  SoundSetMusicVolume(1.0f);
  SoundSetDialogVolume(0.2f);
  EXPECT_EQ(SoundBitsFloat(rec_.parameterBits), 0.2f);
  SoundSetParameter(0x1234, 0.75f, 12);
  SoundSetSwitch(1, 2, 3);
  SoundSetState(4, 5);
  SoundRegisterObject(6);
  SoundUnregisterObject(6);
  EXPECT_EQ(SoundGetEventId("PLAYSOUND_Meteor"), 77u);
  EXPECT_EQ(rec_.calls, (std::vector<std::string>{
                            "Parameter 91EA42B5 -1", "Parameter A00BB601 -1", "Parameter EFC7C68A -1",
                            "Parameter 00001234 12", "Switch 00000001 00000002 3", "State 00000004 00000005",
                            "Register 6 ''", "Unregister 6", "EventId PLAYSOUND_Meteor"}));
}

}  // namespace
