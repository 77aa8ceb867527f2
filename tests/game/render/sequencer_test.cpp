// The effect sequencer, headless (advancing, firing, sounds and deletion run as on screen): the
// clock of a new instance and its two passes a frame, TIME loops and stopping, an instance that
// follows the camera focus until it is drawn, one-shot and looping sounds over a recording sound
// extension, the instance table's limit and reuse, the instance calls on empty and negative
// indices, targets that were never made, blocks that fire again, and reloading a running script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/game_reset.h"
#include "input/keyboard_state.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "qxcrt/zyr_api.h"
#include "render/sequencer.h"
#include "render/sound.h"
#include "render/sound_ext.h"
#include "render/vfx_draw.h"
#include "sound/sound_slots.h"
#include "support/vfx_world.h"

namespace {

// Stands for the looping kind of sound: after this id is posted the sound stays in the active
// count, so the tests can see whether it was ended.
constexpr uint32_t kLoopEvent = 0x0A7AD6BEu;  // one of the looping events
constexpr uint32_t kStopEvent = 0x5709A11Du;
constexpr uint32_t kOneShotEvent = 0x0B0B0B0Bu;

// ---- a recording sound extension ----

std::vector<std::string>* g_calls = nullptr;
// Calls are dropped while g_calls is null, so the extension functions can still run outside a
// test's body without writing to a log.
void note(const std::string& text) {
  if (g_calls) g_calls->push_back(text);
}
std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}
int32_t recOk() { return 0; }
// The comma expression stores bank id 1 through the pointer and then returns 0.
int32_t recLoadBank(const char*, int32_t, uint32_t* id) { return *id = 1, 0; }
int32_t recRegister(uint32_t, const char*) { return 0; }
int32_t recUnregister(uint32_t) { return 0; }
int32_t recText(const char*) { return 0; }
// The event id is written as eight hex digits right after "Post ", the prefix that posts() counts
// by.
uint32_t recPost(uint32_t event, uint32_t object) {
  note("Post " + hex(event) + " " + std::to_string(object));
  return 1;
}
int32_t recListener(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return 0;
}
// The coordinates arrive as the bit patterns of floats in integer parameters, so they are turned
// back before printing. %g writes whole numbers without decimals, which lets a test search for "
// 101 200 3".
int32_t recPosition(uint32_t object, uint32_t x, uint32_t y, uint32_t z, uint32_t, uint32_t, uint32_t) {
  char text[128];
  std::snprintf(text, sizeof text, "Position %u %g %g %g", object, SoundBitsFloat(x), SoundBitsFloat(y),
                SoundBitsFloat(z));
  note(text);
  return 0;
}
int32_t recThree(uint32_t, uint32_t, uint32_t) { return 0; }
int32_t recTwo(uint32_t, uint32_t) { return 0; }
// This is where a script's sound name gets its behaviour: Loop has a start and a stop event of its
// own, and any other name, such as Bang, becomes the one-shot.
uint32_t recEventId(const char* name) {
  const std::string n = name;
  if (n == "PLAYSOUND_Loop") return kLoopEvent;
  if (n == "STOPSOUND_Loop") return kStopEvent;
  return kOneShotEvent;
}
int32_t recUnused() { return 1; }

// Functions of different signatures share one table type, so an entry must stand in the slot whose
// caller uses that entry's real signature.
#define FN(f) reinterpret_cast<zyrFn>(f)
// The position in the table is the contract: recPost is slot 11, recPosition slot 13 and
// recEventId slot 22. Moving an entry would call a function with another one's arguments.
const zyrFn kSlots[SOUND_SLOT_COUNT] = {
    FN(recOk),       FN(recOk),      FN(recText),     FN(recUnused), FN(recLoadBank),  FN(recUnused), FN(recText),
    FN(recRegister), FN(recUnregister), FN(recUnused), FN(recUnused), FN(recPost),     FN(recListener),
    FN(recPosition), FN(recUnused),  FN(recThree),    FN(recThree),  FN(recUnused),    FN(recTwo),    FN(recUnused),
    FN(recOk),       FN(recOk),      FN(recEventId),  FN(recOk),     FN(recText),
};
#undef FN

// Answers for the sound extension's id and for sizes up to the whole table; anything else gets 1.
// A null target is accepted with 0 and nothing is copied.
int32_t extGetHash(uint32_t hash, void* target, uint32_t size) {
  if (hash != SOUND_EXTENSION_ID || size > sizeof kSlots) return 1;
  if (target) std::memcpy(target, kSlots, size);
  return 0;
}

// Fixture that puts the recording extension under the real sound code. Scripts then run through
// the sequencer as usual, and the tests judge them by the text log in calls_ and by the instances'
// own fields.
class SequencerTest : public testsupport::VfxWorld {
 protected:
  // The order matters: the loader table has to offer the extension before SoundInit looks for it.
  // The log is emptied last, so that what starting up recorded does not count in a test.
  void SetUp() override {
    VfxWorld::SetUp();
    g_calls = &calls_;
    testsupport::TestTable table(false);
    table.set("zyrExtGetHash", &extGetHash);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    ASSERT_EQ(SoundInit("SoundBanks/Windows/"), 0);
    ASSERT_TRUE(WorldCreate());
    calls_.clear();
  }
  void TearDown() override {
    // Detached before the base class tears the world down, so sounds ended there are not recorded.
    g_calls = nullptr;
    VfxWorld::TearDown();
  }
  // Counts log entries that begin with the event's text, whatever object they were posted on;
  // rfind with position 0 is a starts-with test.
  int posts(uint32_t event) const {
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const std::string& c) {
      return c.rfind("Post " + hex(event), 0) == 0;
    }));
  }
  bool sawCall(const std::string& text) const {
    return std::find(calls_.begin(), calls_.end(), text) != calls_.end();
  }
  // Starts a script with no owner at a fixed place, away from the camera focus rule for instances
  // without a position. The result is the instance's index, or -1 when the start is refused.
  int32_t start(int32_t script, float x = 500, float y = 500, float z = 2) {
    const float at[4] = {x, y, z, 0};
    return GetSequencer().StartInstance(script, &at[0], nullptr);
  }
  // Dereferences without a check, so it may be used only while the slot is known to be filled;
  // tests that expect a deletion ask GetSequenceInstance instead.
  static SequenceInstance& instance(int32_t n) { return *GetSequenceInstance(n); }

  std::vector<std::string> calls_;
};

// ---- timing ----

TEST_F(SequencerTest, BlocksAtZeroFireInTheStartAndTheClockRunsTwoPassesAFrame) {
  const int32_t s = parse("@0-9:SHOWFLARE=\n@1-9:SHOWFLARE=\n@1:TIME=5\n");
  const int32_t n = start(s);
  ASSERT_GE(n, 1) << "instance 0 previews the live script";
  EXPECT_EQ(instance(n).active[0], 1u) << "fired inside the start call";
  // The start call itself moves the clock by 0.0001, which is how the blocks at 0 come to fire in
  // it. A frame then adds its step twice: 0.0001 + 2 * 0.25 = 0.5001.
  EXPECT_FLOAT_EQ(instance(n).time, 0.0001f);
  UpdateSequencer(0.25f);
  EXPECT_FLOAT_EQ(instance(n).time, 0.5001f);
  EXPECT_EQ(instance(n).active[1], 0u);
  // The first pass reaches 0.7501 and the second 1.0001, which crosses 1: block 1 fires and the
  // TIME block sets the clock to 5.
  UpdateSequencer(0.25f);
  EXPECT_EQ(instance(n).active[1], 1u);
  // The jump to 5 happened in the frame's second pass: a first-pass jump would read 5.25.
  EXPECT_FLOAT_EQ(instance(n).time, 5.0f);
  EXPECT_FLOAT_EQ(GetSequencer().GetInstanceTime(n), 5.0f);
}

TEST_F(SequencerTest, ATimeBlockLoopsUntilTheInstanceIsStopped) {
  const int32_t s = parse("@0:PLAYSOUND=Bang\n@2:TIME=0\n");
  const int32_t n = start(s);
  // Twelve frames of two 0.25 passes are 6 seconds of clock, about three rounds of the 2-second
  // loop. The limit of 2.6 leaves room for one more pass when the clock lands exactly on 2 and the
  // jump comes a pass later.
  for (int frame = 0; frame < 12; ++frame) {
    UpdateSequencer(0.25f);
    ASSERT_NE(GetSequenceInstance(n), nullptr) << "a clock standing on a block's start still waits for it";
    ASSERT_LT(instance(n).time, 2.6f);
  }
  EXPECT_GE(posts(kOneShotEvent), 3) << "the block at 0 fires again after every jump";
  EXPECT_EQ(GetSequencer().StopInstance(n), 0);
  EXPECT_EQ(instance(n).time, VFX_STOPPED_TIME);
  const int before = posts(kOneShotEvent);
  for (int frame = 0; frame < 12; ++frame) UpdateSequencer(0.25f);
  EXPECT_EQ(posts(kOneShotEvent), before);
  ASSERT_NE(GetSequenceInstance(n), nullptr) << "a stopped instance waits for its owner";
  // Deleting gives -1 for a filled slot as well as for an empty one, so the result does not tell
  // whether anything was deleted.
  EXPECT_EQ(VfxDeleteInstance(n), -1);
  EXPECT_EQ(GetSequenceInstance(n), nullptr);
}

TEST_F(SequencerTest, AnInstanceWithoutAPositionFollowsTheFocusUntilItIsDrawn) {
  world().fakes().answer("GetLandHeight", 3);
  G->cameraFocusX = 100;
  G->cameraFocusY = 200;
  const int32_t s = parse("OFFSET=1,0,0\n@0:PLAYSOUND=Bang\nSHOWFLARE=\n");
  const int32_t n = GetSequencer().StartInstance(s, nullptr, nullptr);
  // An unset position is a large marker value, recognised by comparing with >= rather than for
  // equality.
  EXPECT_GE(instance(n).position[0], VFX_POSITION_UNSET);
  // The sound was placed at the focus plus the script's offset, 100 + 1 and 200, at the land
  // height of 3. The object number before the coordinates is left out of the match.
  EXPECT_TRUE(std::any_of(calls_.begin(), calls_.end(), [](const std::string& c) {
    return c.rfind("Position", 0) == 0 && c.find(" 101 200 3") != std::string::npos;
  }));
  G->cameraFocusX = 150;
  UpdateSequencer(0.1f);
  // The stored position is the focus itself, 150 and not 151: the offset is not folded into it.
  EXPECT_FLOAT_EQ(instance(n).position[0], 150);
  EXPECT_FLOAT_EQ(instance(n).position[1], 200);
  EXPECT_FLOAT_EQ(instance(n).position[2], 3);
  G->cameraFocusX = 300;
  UpdateSequencer(0.1f);
  EXPECT_FLOAT_EQ(instance(n).position[0], 150) << "pinned where the first drawing found it";
}

// ---- sounds ----

TEST_F(SequencerTest, AOneShotSoundIsFreedAtOnceAndKeepsNothingAlive) {
  const int32_t n = start(parse("@0:PLAYSOUND=Bang\n"));
  EXPECT_EQ(posts(kOneShotEvent), 1);
  EXPECT_EQ(GetActiveSoundCount(), 0);
  EXPECT_EQ(instance(n).handles[0], VFX_NO_SOUND);
  UpdateSequencer(0.25f);
  EXPECT_EQ(GetSequenceInstance(n), nullptr) << "finished: deleted automatically";
}

TEST_F(SequencerTest, ALoopingSoundKeepsTheInstanceUntilStoppedOrItsBlockEnds) {
  struct Case {
    const char* script;
    float stopsAt;
  };
  // Two ways to end a loop: a STOPSOUND block that finds the sound by the script's NAME, and the
  // end of the playing block's own time range.
  const Case cases[] = {
      {"NAME=loop\n@0:PLAYSOUND=Loop\n@1:STOPSOUND=loop\n", 1.0f},
      {"@0-1.5:PLAYSOUND=Loop\n", 1.5f},
  };
  for (const Case& c : cases) {
    calls_.clear();
    // The script's text doubles as its name, because parsing under a name already used replaces
    // that script instead of adding one.
    const int32_t n = start(parse(c.script, c.script));
    EXPECT_EQ(posts(kLoopEvent), 1) << c.script;
    EXPECT_EQ(GetActiveSoundCount(), 1);
    // Runs whole frames while the next one would still end before stopsAt. For 1.0 that is one
    // frame, to 0.5001, and for 1.5 two, to 1.0001; the single update after the loop then crosses
    // the stop.
    while (instance(n).time + 0.5f < c.stopsAt) {
      UpdateSequencer(0.25f);
      ASSERT_NE(GetSequenceInstance(n), nullptr) << c.script << " ended early";
    }
    EXPECT_EQ(posts(kStopEvent), 0);
    UpdateSequencer(0.25f);
    EXPECT_EQ(posts(kStopEvent), 1) << c.script;
    EXPECT_EQ(GetActiveSoundCount(), 0);
    EXPECT_EQ(GetSequenceInstance(n), nullptr) << c.script;
  }
  // Without a stop the sound and its instance live on.
  calls_.clear();
  const int32_t n = start(parse("@0:PLAYSOUND=Loop\n", "forever"));
  // Thirty frames are 15 seconds of clock, far beyond the block's start, so it is the live sound
  // that keeps the instance.
  for (int frame = 0; frame < 30; ++frame) UpdateSequencer(0.25f);
  EXPECT_NE(GetSequenceInstance(n), nullptr);
  EXPECT_EQ(VfxDeleteInstance(n), -1);
  EXPECT_EQ(posts(kStopEvent), 1) << "deleting ends the sound";
}

// ---- the instance table ----

TEST_F(SequencerTest, The1025thInstanceIsRefusedAndAFreedSlotIsReused) {
  const int32_t s = parse("SHOWFLARE=\n");
  // Counting starts at 1 because slot 0 belongs to the live script. The check also fixes that free
  // slots are handed out in ascending order.
  for (int i = 1; i < SEQUENCER_INSTANCE_COUNT; ++i) ASSERT_EQ(start(s), i);
  EXPECT_EQ(start(s), -1);
  EXPECT_EQ(GetSequenceInstanceHigh(), SEQUENCER_INSTANCE_COUNT);
  EXPECT_EQ(VfxDeleteInstance(700), -1);
  // With the table full, 700 is the one free slot, so the next start has to land there and the one
  // after it is refused again.
  EXPECT_EQ(start(s), 700);
  EXPECT_EQ(start(s), -1);
  // Refused starts hand out -1, which every call takes.
  EXPECT_EQ(GetSequencer().StopInstance(-1), 0);
  EXPECT_EQ(VfxDeleteInstance(-1), -1);
  EXPECT_EQ(GetSequencer().StartInstance(0, nullptr, nullptr), -1) << "the scratch script runs nowhere";
  EXPECT_EQ(GetSequencer().StartInstance(999, nullptr, nullptr), -1);
}

TEST_F(SequencerTest, CallsOnAnEmptySlotLogAndChangeNothing) {
  Sequencer& q = GetSequencer();
  const float at[4] = {1, 2, 3, 0};
  EXPECT_EQ(q.StopInstance(500), 0);
  EXPECT_EQ(q.DeleteInstance(500), -1);
  EXPECT_EQ(q.GetInstanceTime(500), 0.0f);
  q.SetInstanceTime(500, 3);
  EXPECT_EQ(q.AdjustInstance(500, 1, 1, 0, 0), 0);
  q.SetInstancePosition(500, at);
  for (const char* call : {"StopInstance(S32 n)", "DeleteInstance(S32 n)", "GetInstanceTime(S32 nInstance)",
                           "SetInstanceTime(S32 nInstance, F32 fTime)", "AdjustInstance(S32 n, F32 fWScale"})
    EXPECT_EQ(logCount(std::string("ERROR: sequencer.") + call), 1) << call;
  // Six calls were made on slot 500 but five messages are expected: SetInstancePosition passes
  // over an empty slot without this message.
  EXPECT_EQ(logCount("m_pInstances[500] is null"), 5);
  q.SetInstanceTime(-1, 1);
  EXPECT_EQ(logCount("is null"), 5) << "negative indices say nothing";
}

// An owner that kept the index of an effect that ran out (an abode's 2.5-s dust, whose collapse
// goes on) finds it is no longer its own, also once the slot went to another owner's effect: the
// stop it then leaves out says nothing and stops nothing of the other's.
TEST_F(SequencerTest, AnInstanceThatRanOutIsNoLongerItsOwnersEvenWhenItsSlotIsTakenAgain) {
  Sequencer& q = GetSequencer();
  const int32_t bang = parse("@0:PLAYSOUND=Bang\n");
  const int32_t ribbon = parse("SHOWRIBBON=\n", "other");
  // The two ints serve only by their addresses, which identify the owners; their values are not
  // used.
  int mine = 0, theirs = 0;
  const float at[4] = {500, 500, 2, 0};
  const int32_t n = q.StartInstance(bang, at, &mine);
  ASSERT_GE(n, 0);
  // Slot, owner and script must all match, and the two checks below change one of them at a time.
  EXPECT_TRUE(q.IsInstanceOf(n, &mine, bang));
  EXPECT_FALSE(q.IsInstanceOf(n, &theirs, bang));
  EXPECT_FALSE(q.IsInstanceOf(n, &mine, ribbon));
  UpdateSequencer(0.25f);
  ASSERT_EQ(GetSequenceInstance(n), nullptr) << "ran out: freed";
  EXPECT_FALSE(q.IsInstanceOf(n, &mine, bang));
  const int32_t other = q.StartInstance(ribbon, at, &theirs);
  // The rest of the test depends on this reuse: the old index now names a live instance, and only
  // owner and script tell the two apart.
  ASSERT_EQ(other, n) << "the freed slot is handed out again";
  EXPECT_FALSE(q.IsInstanceOf(n, &mine, bang));
  EXPECT_TRUE(q.IsInstanceOf(n, &theirs, ribbon));
  EXPECT_FALSE(q.IsInstanceOf(-1, &mine, bang));
  EXPECT_FALSE(q.IsInstanceOf(SEQUENCER_INSTANCE_COUNT, &mine, bang));
  EXPECT_FALSE(q.IsInstanceOf(n, nullptr, ribbon)) << "an instance started for nobody is nobody's to ask about";
  EXPECT_EQ(logCount("is null"), 0) << "asking says nothing";
}

TEST_F(SequencerTest, SetInstanceTimeAndPositionReachTheInstance) {
  const int32_t n = start(parse("SHOWRIBBON=\n"));
  GetSequencer().SetInstanceTime(n, 2.0f);
  // Setting the time leaves the clock 0.1 before the requested value. The subtraction is in the
  // setter, since GetInstanceTime returned the plain clock after the jump to 5 in the timing test.
  EXPECT_FLOAT_EQ(GetSequencer().GetInstanceTime(n), 1.9f);
  const float moved[4] = {10, 20, 30, 0};
  GetSequencer().SetInstancePosition(n, moved);
  // For a ribbon block the handle is an effect shape's index. The pointer is kept to show that
  // position, fade and colour reach the shape at once, with no update in between.
  const EffectShape* ribbon = GetEffectShape(static_cast<int32_t>(instance(n).handles[0]));
  ASSERT_NE(ribbon, nullptr);
  EXPECT_FLOAT_EQ(ribbon->position[2], 30);
  GetSequencer().AdjustInstance(n, 0.5f, 2.0f, 0x80FFFFFFu, 0);
  EXPECT_FLOAT_EQ(ribbon->fadeA, 0.5f);
  EXPECT_EQ(ribbon->colour, 0x80FFFFFFu);
}

// ---- targets and repeats ----

TEST_F(SequencerTest, ActionsOnTargetsThatWereNeverMadeDoNothing) {
  const int32_t other = start(parse("SHOWRIBBON=\n", "other"));
  const uint32_t ribbon = instance(other).handles[0];
  ASSERT_NE(ribbon, VFX_NO_RIBBON);
  // The named ribbon starts only at 5: at 0 its stop finds nothing of its own to free.
  const int32_t n = start(parse("NAME=late\n@5:SHOWRIBBON=\n@0:STOPRIBBON=late\n@0:STOPSOUND=late\n"
                                "@0:STOPRIBBON=nobody\n@0:SETSP=nobody:x=1\n@0:STOPPTC=nobody\n"));
  ASSERT_GE(n, 0);
  // A name that matches nothing in the script resolves to the target -1, which the block must pass
  // over when it fires.
  EXPECT_EQ(block(instance(n).scriptIndex, 4).target, -1);
  UpdateSequencer(0.25f);
  EXPECT_NE(GetEffectShape(static_cast<int32_t>(ribbon)), nullptr) << "another instance's ribbon survives";
  EXPECT_EQ(GetActiveSoundCount(), 0);
}

TEST_F(SequencerTest, ABlockFiringAgainInALoopReplacesWhatItMade) {
  const int32_t n = start(parse("@0:SHOWRIBBON=\n@0:PLAYSOUND=Loop\n@1:TIME=0\n"));
  // Twenty frames are 10 seconds of clock over a 1-second loop. Each time round, the old sound is
  // stopped before its successor counts, hence many stop events but one active sound.
  for (int frame = 0; frame < 20; ++frame) UpdateSequencer(0.25f);
  EXPECT_LE(GetEffectShapeSlotsUsed(), 2) << "one ribbon at a time, not one a loop";
  EXPECT_EQ(GetActiveSoundCount(), 1);
  EXPECT_GE(posts(kStopEvent), 5);
  GetSequencer().StopInstance(n);
  EXPECT_EQ(GetActiveSoundCount(), 0);
  // Stopping keeps the slot, so the handle can still be read here and shows that the ribbon was
  // released.
  EXPECT_EQ(instance(n).handles[0], VFX_NO_RIBBON);
}

// Ctrl+R replays the live script from its start, with the development setting on; without it the
// keys are the player's.
TEST_F(SequencerTest, CtrlRReplaysTheLiveScriptOnlyWithTheDevelopmentSetting) {
  constexpr int32_t kKeyCtrl = 6, kKeyR = 40;
  for (const bool development : {false, true}) {
    SCOPED_TRACE(development);
    // Resets and recreates the world for each case, so that the clock, the keys and the setting of
    // one do not carry into the other.
    GameResetAll();
    ASSERT_TRUE(WorldCreate());
    if (development) world().setSetting("ZYR", "DevLinkHost", "127.0.0.1");
    InitKeyboardState();
    ParseVfxScript(SEQUENCER_LIVE_SCRIPT, "@0-9:SHOWFLARE=\n");
    UpdateSequencer(0.25f);
    // The live script needs no start call: once parsed it runs in instance 0.
    ASSERT_NEAR(instance(0).time, 0.5f, 1e-3);
    world().setKey(kKeyCtrl, 3);
    world().setKey(kKeyR, 3);
    UpdateSequencer(0.25f);
    world().setKey(kKeyCtrl, 0);
    world().setKey(kKeyR, 0);
    // A replay puts the clock back first and the frame's two passes bring it to 0.5; otherwise
    // they add to the earlier 0.5 and give 1.0. The tolerance absorbs the 0.0001 of a start.
    EXPECT_NEAR(instance(0).time, development ? 0.5f : 1.0f, 1e-3) << "replayed before the frame's passes";
  }
}

TEST_F(SequencerTest, ReloadingARunningScriptKeepsTheInstanceOnTheNewBlocks) {
  const int32_t s = parse("@0-9:SHOWFLARE=\n", "reloaded");
  const int32_t n = start(s);
  EXPECT_EQ(parse("@0-9:SHOWFLARE=\n@0-9:SHOWFLARE=\n@0-9:SHOWFLARE=\n", "reloaded"), s);
  EXPECT_GE(instance(n).position[0], VFX_POSITION_UNSET) << "rewound, position cleared";
  // Exactly 0, not the 0.0001 of a start: reloading rewinds the instance but fires nothing until
  // the next update.
  EXPECT_EQ(instance(n).time, 0.0f);
  UpdateSequencer(0.25f);
  // The instance was made for one block; by the end of this update it has room for three, and the
  // third has fired.
  EXPECT_EQ(instance(n).blocksAllocated, 3);
  EXPECT_EQ(instance(n).active[2], 1u);
}

}  // namespace
