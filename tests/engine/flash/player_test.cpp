// The movie player: its callbacks' life, input turned into the movie's events, the load with two
// attempts, the first advance by the clock, orientation matrices, and the ExternalInterface bridge.
#include "flash_fixture.h"

namespace {

using flashtest::Flash;
using flashtest::World;

// Copies the log into a vector before clearing it, so the returned events stay valid and each call
// yields just what arrived since the one before. The movie is dereferenced without a check, so the
// player must already have loaded one.
std::vector<movie::RecordedEvent> takeEvents(CQxScaleformPlayer* p) {
  std::vector<movie::RecordedEvent> out(p->GetMovie()->GetEventLog().begin(), p->GetMovie()->GetEventLog().end());
  p->GetMovie()->ClearEventLog();
  return out;
}

// Both comparisons are of whole vectors, so order counts as well as content: the constructor
// registers pointer callbacks 0 to 3 and then the two keyboard ones, while the destructor drops
// pointer callbacks 2 and 3 before 0 and 1.
TEST_F(Flash, ThePlayerRegistersItsSixCallbacksAndTheDestructorUnregistersThemAll) {
  auto* player = new CQxScaleformPlayer();
  EXPECT_EQ(World::calls, (std::vector<std::string>{"PointerRegister 0 player", "PointerRegister 1 player",
                                                    "PointerRegister 2 player", "PointerRegister 3 player",
                                                    "KeyboardRegister 0 player", "KeyboardRegister 1 player",
                                                    "KeyboardSetInt 4 0"}));
  // Empties the record so that the second comparison sees the destructor's calls alone.
  World::calls.clear();
  delete player;
  EXPECT_EQ(World::calls, (std::vector<std::string>{"PointerUnRegister 2", "PointerUnRegister 3",
                                                    "PointerUnRegister 0", "PointerUnRegister 1",
                                                    "KeyboardUnRegister 0", "KeyboardUnRegister 1"}));
}

TEST_F(Flash, PointerButtonsAndMotionReachTheMovieOnlyForButtonZeroAndWhileHeld) {
  CQxScaleformPlayer* p = makePlayer();
  // The fields are button, pressed, x and y. This one is button 1 going down, used first with
  // nothing held and again below while button 0 is held.
  zyrPointerButtonEvent other{1, 1, 5, 6};
  CQxScaleformPlayer::PointerButtonCallback(&other, p);
  zyrPointerMotionEvent move{7, 8};
  CQxScaleformPlayer::PointerMotionCallback(&move, p);
  EXPECT_TRUE(takeEvents(p).empty()) << "button 1 and motion with nothing held";
  EXPECT_EQ(p->GetPointerHeld(), 0);

  zyrPointerButtonEvent press{0, 1, 10, 20};
  CQxScaleformPlayer::PointerButtonCallback(&press, p);
  // If this press cleared or replaced the held flag, the motion after it would be dropped and the
  // third and fourth wanted entries would be missing.
  CQxScaleformPlayer::PointerButtonCallback(&other, p);
  EXPECT_EQ(p->GetPointerHeld(), 1) << "another button leaves the held flag";
  CQxScaleformPlayer::PointerMotionCallback(&move, p);
  zyrPointerButtonEvent release{0, 0, 11, 21};
  CQxScaleformPlayer::PointerButtonCallback(&release, p);
  // A motion after the release must add nothing, so press, one motion and release at two events
  // apiece make the six wanted.
  CQxScaleformPlayer::PointerMotionCallback(&move, p);
  const auto events = takeEvents(p);
  // Without multi-touch every mouse event brings touch point 1 along.
  struct Want {
    uint32_t type, size;
    float x, y;
    uint32_t touch;
  };
  // Each mouse record of 32 bytes is followed by its touch twin of 44 at the same place: the press
  // at 10,20 gives types 2 and 10, the motion to 7,8 gives 1 and 12, the release at 11,21 gives 3
  // and 11.
  const Want wanted[] = {{2, 32, 10, 20, 0}, {10, 44, 10, 20, 1}, {1, 32, 7, 8, 0},
                         {12, 44, 7, 8, 1},  {3, 32, 11, 21, 0},  {11, 44, 11, 21, 1}};
  // This has to be a fatal check, since the loop indexes wanted by the number of events received
  // and a longer log would read past the array.
  ASSERT_EQ(events.size(), std::size(wanted));
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].type, wanted[i].type) << i;
    EXPECT_EQ(events[i].size, wanted[i].size) << i;
    EXPECT_EQ(events[i].modifiers, 0) << i;
    EXPECT_EQ(events[i].x, wanted[i].x) << i;
    EXPECT_EQ(events[i].y, wanted[i].y) << i;
    EXPECT_EQ(events[i].touchPointId, wanted[i].touch) << i;
    if (wanted[i].size == 44) {
      EXPECT_TRUE(events[i].primaryPoint) << i;
    }
  }

  // The flag changes on a player that already exists, and the same press, motion and release now
  // give three events where they gave six.
  World::multiTouch = 1;
  CQxScaleformPlayer::PointerButtonCallback(&press, p);
  CQxScaleformPlayer::PointerMotionCallback(&move, p);
  CQxScaleformPlayer::PointerButtonCallback(&release, p);
  std::vector<uint32_t> types;
  for (const auto& e : takeEvents(p)) types.push_back(e.type);
  EXPECT_EQ(types, (std::vector<uint32_t>{2, 1, 3})) << "with multi-touch the mouse gives mouse events only";

  // Touch motion arrives as three integers, with the touch point id first and then the position,
  // while a touch press uses the button structure with the id in its button field. Both name point
  // 4 here.
  int32_t touchMove[3] = {4, 30, 40};
  zyrPointerButtonEvent touch{4, 1, 30, 40};
  CQxScaleformPlayer::TouchCallback(&touch, p);
  CQxScaleformPlayer::TouchMotionCallback(touchMove, p);
  const auto touches = takeEvents(p);
  ASSERT_EQ(touches.size(), 2u);
  EXPECT_EQ(touches[0].type, 10u);
  EXPECT_EQ(touches[1].type, 12u);
  EXPECT_EQ(touches[1].touchPointId, 4u);
  delete p;
}

TEST_F(Flash, KeysAreTranslatedByTheFixedTableThenTheMapAndOthersGiveNothing) {
  CQxScaleformPlayer* p = makePlayer();
  EXPECT_EQ(p->KeyMapSize(), 36);
  // Codes 13 to 22 become 48 to 57 (add 35) and 23 to 48 become 65 to 90 (add 42): ten and
  // twenty-six entries, the 36 of the map. The other nonzero pairs come from the fixed table.
  // Codes such as 6, 49, 118 and 124 sit just outside the translated ranges and must give nothing.
  const struct {
    int32_t system, flash;
  } cases[] = {{13, 48}, {22, 57}, {23, 65}, {48, 90}, {3, 8},  {4, 13}, {5, 16},  {9, 37},  {10, 38}, {11, 39},
               {12, 40}, {119, 36}, {122, 35}, {123, 46}, {0, 0}, {1, 0},  {6, 0},   {49, 0},  {118, 0}, {124, 0}};
  for (const auto& c : cases) {
    zyrKeyboardKeyEvent down{c.system, 1}, up{c.system, 0};
    CQxScaleformPlayer::KeyEventCallback(&down, p);
    CQxScaleformPlayer::KeyEventCallback(&up, p);
    // The log is drained for every case, so an event left by one code cannot be counted for the
    // next.
    const auto events = takeEvents(p);
    if (c.flash == 0) {
      EXPECT_TRUE(events.empty()) << c.system;
      continue;
    }
    ASSERT_EQ(events.size(), 2u) << c.system;
    EXPECT_EQ(events[0].type, 5u);
    EXPECT_EQ(events[1].type, 6u);
    EXPECT_EQ(events[0].keyCode, uint32_t(c.flash)) << c.system;
    EXPECT_EQ(events[0].size, 28u);
  }
  delete p;
}

TEST_F(Flash, BackspaceAndNewlineCharactersBecomeKeysOnlyOnSystemFourteen) {
  CQxScaleformPlayer* p = makePlayer();
  const uint16_t backspace = 8, newline = 10, letter = 65;
  CQxScaleformPlayer::KeyCharCallback(const_cast<uint16_t*>(&backspace), p);
  CQxScaleformPlayer::KeyCharCallback(const_cast<uint16_t*>(&newline), p);
  EXPECT_TRUE(takeEvents(p).empty()) << "nothing on this system";
  // The same two characters are sent again after the system id changes, and each now makes a down
  // and up pair. Backspace keeps its value 8 as the key code, but newline 10 comes out as key 13.
  World::osId = 14;
  CQxScaleformPlayer::KeyCharCallback(const_cast<uint16_t*>(&backspace), p);
  CQxScaleformPlayer::KeyCharCallback(const_cast<uint16_t*>(&newline), p);
  auto events = takeEvents(p);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ((std::vector<uint32_t>{events[0].type, events[1].type, events[2].type, events[3].type}),
            (std::vector<uint32_t>{5, 6, 5, 6}));
  EXPECT_EQ(events[0].keyCode, 8u);
  EXPECT_EQ(events[1].keyCode, 8u);
  EXPECT_EQ(events[2].keyCode, 13u);
  // An ordinary character takes another path: one event that carries the character itself, with no
  // key pair.
  CQxScaleformPlayer::KeyCharCallback(const_cast<uint16_t*>(&letter), p);
  events = takeEvents(p);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, 26u);
  EXPECT_EQ(events[0].wideChar, 65u);
  EXPECT_EQ(events[0].size, 20u);
  delete p;
}

TEST_F(Flash, InputBeforeAMovieIsDropped) {
  // Built directly and never given Init, so there is no movie and takeEvents cannot be used; the
  // held flag is what shows that the press was dropped. The call with a null player must simply
  // return.
  auto* p = new CQxScaleformPlayer();
  zyrPointerButtonEvent press{0, 1, 10, 20};
  CQxScaleformPlayer::PointerButtonCallback(&press, p);
  CQxScaleformPlayer::PointerButtonCallback(&press, nullptr);
  EXPECT_EQ(p->GetPointerHeld(), 0);
  delete p;
}

TEST_F(Flash, AMissingMovieIsTriedTwiceReportedAndRenderThenReadsNoTimer) {
  CQxScaleformPlayer* p = makePlayer(nullptr);
  // Init returns 1 on failure. Each of the two attempts prints its own output line, but the error
  // report is made once for the whole load.
  EXPECT_EQ(p->Init("scaleform/hud.swf"), 1);
  EXPECT_EQ(flashtest::outputLinesWith("Movie file \"scaleform/hud.swf\" could not be opened"), 2);
  EXPECT_EQ(flashtest::errorReports(),
            (std::vector<std::string>{"SWF loading error...", "scaleform/hud.swf: could not be opened"}));
  EXPECT_EQ(p->GetMovie(), nullptr);
  EXPECT_NE(p->GetHAL(), nullptr) << "a failed load keeps the HAL and the renderer";
  EXPECT_NE(p->GetRenderer(), nullptr);
  // Taken after Init so that just the reads made by Render count. Without a movie, Render has to
  // leave before it asks for the time.
  const int reads = World::timerReads;
  p->Render(0);
  EXPECT_EQ(World::timerReads, reads);
  delete p;
}

TEST_F(Flash, AMalformedMovieFailsTheLoadLikeAMissingOne) {
  folder_.write("bad.swf", "movie 1\nstage 640 480\nclip root.a.b\n");
  CQxScaleformPlayer* p = makePlayer(nullptr);
  EXPECT_EQ(p->Init("bad.swf"), 1);
  EXPECT_EQ(flashtest::outputLinesWith("Movie file \"bad.swf\" refused: line 3: no clip \"root.a\" is declared above"),
            2);
  EXPECT_EQ(flashtest::errorReports(),
            (std::vector<std::string>{"SWF loading error...",
                                      "bad.swf: refused: line 3: no clip \"root.a\" is declared above"}));
  delete p;
}

TEST_F(Flash, InitStartsTheMovieAndTheFirstRenderAdvancesByTheTimeSinceInit) {
  // The clock is set before the player is made because Init stores it as the last time.
  World::nowMs = 5000;
  CQxScaleformPlayer* p = makePlayer();
  movie::Movie* m = p->GetMovie();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(p->GetLastTime(), 5000u);
  EXPECT_EQ(m->GetAdvanceCount(), 1u) << "advanced once by 0 at the end of Init";
  EXPECT_EQ(m->GetTime(), 0.0);
  EXPECT_EQ(m->GetBackgroundAlpha(), 0.0f);
  EXPECT_EQ(m->GetMouseCursorCount(), 1u);
  EXPECT_EQ(m->GetViewport().width, 640);
  EXPECT_EQ(m->GetViewport().bufferHeight, 480);
  ASSERT_NE(m->GetMultitouchInterface(), nullptr);
  EXPECT_EQ(m->GetMultitouchInterface()->GetMaxTouchPoints(), 1u);
  EXPECT_EQ(flashtest::Received::calls, (std::vector<std::string>{"OBJ_HUD(\"Register\", clip root)"}));

  // 5250 - 5000 = 250 ms, so the movie moves by 0.25 s. Had Init not stored its time, the first
  // step would have been 5.25 s.
  World::nowMs = 5250;
  // The surface is widened between Init and Render to show that Render takes the size afresh for
  // each viewport.
  World::surfaceWidth = 800;
  p->Render(0);
  EXPECT_NEAR(m->GetTime(), 0.25, 1e-6);
  EXPECT_EQ(p->GetLastTime(), 5250u);
  EXPECT_EQ(m->GetViewport().width, 800);
  EXPECT_EQ(m->GetViewport().flags, 0x200u);
  EXPECT_EQ(p->GetRenderer()->FramesBegun(), 1u);
  EXPECT_EQ(p->GetHAL()->QuadsDrawn(), 0u) << "no GL context: nothing is drawn";
  delete p;
}

TEST_F(Flash, OrientationsPickTheirMatrixByTheLowTwoBits) {
  CQxScaleformPlayer* p = makePlayer();
  World::surfaceWidth = 400;
  World::surfaceHeight = 200;
  // Unequal sides make W / H = 2 and H / W = 0.5, so a swapped ratio shows. For orientation 1 the
  // point 0,0 goes to 400,0 and 400,200 goes to 0,200: the turned picture still fills the surface.
  const float W = 400, H = 200;
  const float rows[4][2][4] = {{{1, 0, 0, 0}, {0, 1, 0, 0}},
                               {{0, -W / H, 0, W}, {H / W, 0, 0, 0}},
                               {{-1, 0, 0, W}, {0, -1, 0, H}},
                               {{0, W / H, 0, 0}, {-H / W, 0, 0, H}}};
  // Runs past 3 to show that higher bits are ignored: 5 & 3 = 1, so orientation 5 must use the
  // second matrix.
  for (int orientation = 0; orientation < 8; ++orientation) {
    World::orientation = orientation;
    p->Render(0);
    const movie::Matrix2F& m = p->GetHAL()->GetUserMatrix();
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(m.m[r][c], rows[orientation & 3][r][c]) << orientation << " " << r << c;
  }
  delete p;
}

TEST_F(Flash, TheBridgeHandsEveryCallToTheCallbackAndAnswersZeroWithoutOne) {
  auto* p = new CQxScaleformPlayer();
  EXPECT_EQ(p->OnExternalInterface(nullptr, "OBJ_HUD", nullptr, 0), 0);
  using Delegate = ExternalInterfaceDelegate<CQxScaleformPlayer>;
  // Create refuses a null object and a null method alike by returning null, so a bridge that
  // exists has both.
  EXPECT_EQ(Delegate::Create(nullptr, &CQxScaleformPlayer::OnExternalInterface), nullptr);
  EXPECT_EQ(Delegate::Create(p, nullptr), nullptr);
  movie::Ptr<Delegate> bridge(Delegate::Create(p, &CQxScaleformPlayer::OnExternalInterface));
  p->SetExternalInterfaceCallback(&flashtest::Received::callback);
  // A string argument is recorded in quotes and the number 2.0 as a plain 2.
  const movie::Value args[2] = {movie::Value("Cancel"), movie::Value(2.0)};
  bridge->Callback(nullptr, "OBJ_Store", args, 2);
  EXPECT_EQ(flashtest::Received::calls, (std::vector<std::string>{"OBJ_Store(\"Cancel\", 2)"}));
  delete p;
}

}  // namespace
