// Services without their outside part (no HUD movie, no store service, no movie player) give
// their absent answer, the headless graphics state starts as a fixed surface, and the recording
// fakes note every reported call and answer a scripted service with what a test chose.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "frame/seam_recorder.h"
#include "frame/svc_graphics.h"
#include "frame/svc_hud.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "frame/svc_settlements.h"
#include "gx/gx.h"
#include "online/store_extension.h"
#include "support/test_world.h"

namespace {

class Seams : public testsupport::GameTest {};

struct AbsentCase {
  const char* title;
  std::function<double()> call;
  double absent;
};

void PrintTo(const AbsentCase& c, std::ostream* out) { *out << c.title; }

class AbsentAnswer : public Seams, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(AbsentAnswer, IsTheServicesAnswerWhenItIsMissing) { EXPECT_EQ(GetParam().call(), GetParam().absent); }

INSTANTIATE_TEST_SUITE_P(
    Cases, AbsentAnswer,
    ::testing::Values(
        AbsentCase{"HudIsNotModal", [] { return double(HudManager().IsModal()); }, 0},
        AbsentCase{"StoreServiceDoesNotRun", [] { return double(VantletRunCallbacks()); }, 1},
        AbsentCase{"NoMovieLoads", [] { return double(CQxScaleformPlayer().Init("Scaleform/hud.swf")); }, 1}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(Seams, HeadlessGraphicsKeepASurfaceAndSkipQuadDraws) {
  EXPECT_EQ(GameGxView.surfaceWidth, 1280u);
  EXPECT_EQ(GameGxView.surfaceHeight, 720u);
  EXPECT_TRUE(GameGxView.flags & QXGX_FLAG_SKIP_QUADS);
  // The centre of the view lands in the centre of the screen, y downwards.
  EXPECT_EQ(GameGxView.viewportOffset[0], 640 * 8);
  EXPECT_EQ(GameGxView.viewportOffset[1], 360 * 8);
  EXPECT_EQ(GameGxView.viewportScale[1], -720 * 8);
  char path[32];
  ASSERT_TRUE(GetHudMoviePath(path));
  EXPECT_STREQ(path, "Scaleform/hud.swf");
}

TEST_F(Seams, FakesRecordEachCallWithItsNumbersAndGiveTheChosenAnswer) {
  EXPECT_EQ(GetPlayerNrForOwner(0xABCD), -1);
  world().fakes().answer("GetPlayerNrForOwner", 7);
  world().fakes().answer("PickRandomCard", 1500);
  EXPECT_EQ(GetPlayerNrForOwner(0xBEEF), 7);
  EXPECT_EQ(PickRandomCard(0x55, 1), 1500u);
  world().fakes().setMatchRunning(true);  // senders are heard only in a match
  SendLandUpdateEvent(10, 20, 19, 20);
  EXPECT_EQ(world().fakes().calls("GetPlayerNrForOwner"), 2);
  EXPECT_EQ(world().fakes().lastArgs("GetPlayerNrForOwner"), (std::vector<double>{0xBEEF}));
  EXPECT_EQ(world().fakes().lastArgs("SendLandUpdateEvent"), (std::vector<double>{10, 20, 19, 20}));
  EXPECT_EQ(world().fakes().names(), (std::vector<std::string>{"GetPlayerNrForOwner", "GetPlayerNrForOwner",
                                                               "PickRandomCard", "SendLandUpdateEvent"}));
  world().fakes().forget("GetPlayerNrForOwner");
  EXPECT_EQ(GetPlayerNrForOwner(1), -1);
}

// The fakes keep each name's route between calls: every change of the answers, actions or quiet
// names must reach the very next call, and a name is known by its text, not its address.
TEST_F(Seams, FakesHeedEachChangeOfAnswersActionsAndQuietNamesAtTheNextCall) {
  testsupport::GameFakes& fakes = world().fakes();
  int out = 0;
  EXPECT_FALSE(SeamOverride("Probe", &out, 1));
  fakes.answer("Probe", 5);
  EXPECT_TRUE(SeamOverride("Probe", &out, 2));
  EXPECT_EQ(out, 5);
  fakes.quiet("Probe");
  SeamNote("Probe", 3);
  {
    testsupport::GameFakes::QuietWhile busy(fakes, {"Other", "Probe"});
    SeamNote("Other", 4);
  }
  SeamNote("Other", 5);
  fakes.forget("Probe");
  const std::string copy = "Probe";  // another address, the same name: still quiet, no answer
  EXPECT_FALSE(SeamOverride(copy.c_str(), &out, 6));
  char reused[] = "Alpha";  // one address, two names
  fakes.quiet("Alpha");
  SeamNote(reused, 7);
  std::strcpy(reused, "Bravo");
  SeamNote(reused, 8);
  // An action that chooses the answer is heard by the call that ran it.
  fakes.onCall("Late", [&fakes] { fakes.answer("Late", 9); });
  EXPECT_TRUE(SeamOverride("Late", &out));
  EXPECT_EQ(out, 9);
  EXPECT_EQ(fakes.names(), (std::vector<std::string>{"Probe", "Probe", "Other", "Bravo", "Late"}));
  EXPECT_EQ(fakes.lastArgs("Other"), (std::vector<double>{5}));
}

TEST_F(Seams, AResetPutsTheHeadlessGraphicsStateBack) {
  GameGxView.flags |= QX_GX_DISPLAY_FRAMERATE;
  GameGxView.surfaceWidth = 1;
  GameResetAll();
  EXPECT_EQ(GameGxView.surfaceWidth, 1280u);
  EXPECT_EQ(GameGxView.flags, QXGX_FLAG_SKIP_QUADS);
}

}  // namespace
