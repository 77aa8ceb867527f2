// The camera's control and placement on a test world: zoom limits and smoothing, pans against a
// move-to target, the off-map push, the elevation curve and eye distance, the yaw by keys and its
// return after a long pan, the eye's height above the ground, the shake, the land colour of a
// height level, the intro flight's set-up and its flyby effects.
#include <cmath>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/day_night.h"
#include "frame/game_clock.h"
#include "frame/frame_state.h"
#include "input/keyboard_state.h"
#include "frame/keyboard.h"
#include "frame/picking.h"
#include "frame/svc_gui.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "input/camera.h"
#include "input/camera_internal.h"
#include "frame/world_draw.h"
#include "render/sequencer.h"
#include "support/test_world.h"
#include "util/hash.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = 0.017453292f;

class Camera : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WorldCreate());
    gFrame.ScreenWidth = 1280;
    gFrame.ScreenHeight = 720;
    gFrame.FrameTime = 1.0f / 60;
    ResetCameraState();
    gCamera.startupHold = 0;
    G->cameraFocusX = G->cameraFocusY = 500;
  }
  static void frame() {
    UpdateCameraControl();
    UpdateCameraView(GetFrameTime());
  }
  // The eye's angle from the vertical over the look-at point, from the view handed to picking.
  static float viewElevation() {
    const float* e = gCameraView.eye;
    const float* f = gCameraView.focus;
    const float d[3] = {e[0] - f[0], e[1] - f[1], e[2] - f[2]};
    return std::acos(d[2] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
  }
};

TEST_F(Camera, ZoomStepsAreClampedToTheLimitsAndOnlyAStepInsideThemStartsAReport) {
  EXPECT_FALSE(CameraZoomBy(0));
  EXPECT_FLOAT_EQ(G->cameraZoomRatio, 1.6666666f);
  struct Case {
    float from, amount, ratio;
    bool reported;
  };
  const Case cases[] = {{1.0f, 0.25f, 0.75f, true},  {1.0f, -0.5f, 1.5f, true}, {1.0f, 0.75f, 0.5f, false},
                        {1.0f, 3.0f, 0.5f, false},   {1.0f, -5.0f, 2.0f, false}, {0.5f, 0.1f, 0.5f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " by " << c.amount);
    gCamera.zoomReported = 0;
    G->cameraZoomRatio = c.from;
    EXPECT_TRUE(CameraZoomBy(c.amount));
    EXPECT_FLOAT_EQ(G->cameraZoomRatio, c.ratio);
    EXPECT_EQ(gCamera.zoomReported != 0, c.reported);
  }
}

TEST_F(Camera, ThePanIsRefusedWhileTheMoveToTargetIsStillAheadAndOtherwiseCancelsIt) {
  SetCameraTarget(495, 496, 0, 1);  // (focus - target) sums to 9
  EXPECT_FALSE(CameraPanBy(1, 0, 0, 0, false));
  EXPECT_EQ(G->cameraFocusX, 500.0f);
  EXPECT_TRUE(HasCameraTarget());
  SetCameraTarget(499, 500, 0, 1);  // a sum of 1
  EXPECT_TRUE(CameraPanBy(1, 0, 0, 0, false));
  EXPECT_EQ(G->cameraFocusX, 501.0f);
  EXPECT_FALSE(HasCameraTarget());
  SetCameraTarget(510, 510, 0, 1);  // behind: a negative sum
  EXPECT_TRUE(CameraPanByKeys(0, 1, false));
  EXPECT_FALSE(HasCameraTarget());
}

TEST_F(Camera, TheMoveToTargetGlidesATenthOfTheWayAtMostItsSpeedAndEndsWithinReach) {
  SetCameraTarget(500.1f, 520, 0, 1);
  frame();
  // A tenth of 20 a frame would be 2, more than MAX_CAMERA_HOME_PAN_SPEED allows in 1/60 s.
  const float moved = G->cameraFocusY - 500;
  EXPECT_NEAR(moved * moved / GetFrameTime(), 1.0f, 1e-3);
  for (int i = 0; i < 2000 && HasCameraTarget(); ++i) frame();
  EXPECT_FALSE(HasCameraTarget());
  EXPECT_LT(std::hypot(G->cameraFocusX - 500.1f, G->cameraFocusY - 520), std::sqrt(0.1f));
}

TEST_F(Camera, AFocusOrEyeOffTheMapIsPushedBackOneUnitAFrame) {
  MIN_CAMERA_DRIFT_VELOCITY = 1000;  // no momentum: only the push moves the focus
  struct Case {
    const char* name;
    float focusX, yaw;
  };
  // Yaw 3 pi / 2 puts the eye 12 units toward -x of the focus.
  const Case cases[] = {{"focus off the edge", 1.5f, 0}, {"eye off the edge", 8.0f, 1.5f * kPi}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    G->cameraFocusX = c.focusX;
    G->cameraYaw = c.yaw;
    UpdateCameraView(GetFrameTime());
    int pushes = 0;
    for (int i = 0; i < 40; ++i) {
      const float before = G->cameraFocusX;
      const float eyeBefore = G->cameraPosition[0];
      frame();
      if (G->cameraFocusX == before) break;
      EXPECT_FLOAT_EQ(G->cameraFocusX - before, 1.0f);
      EXPECT_TRUE(before < 2 || eyeBefore < 2) << "pushed only while one of them was off";
      ++pushes;
    }
    EXPECT_GT(pushes, 0);
    EXPECT_GE(G->cameraFocusX, 2.0f);
    EXPECT_GE(G->cameraPosition[0], 2.0f);
  }
}

TEST_F(Camera, TheZoomFollowsItsTargetByEightPercentAFrameAndSnapsWithinHalfAThousandth) {
  G->cameraZoomRatio = 1;
  G->cameraZoom = 1;
  ASSERT_TRUE(CameraZoomBy(-0.5f));
  float zoom = 1;
  int frames = 0;
  for (; frames < 200 && G->cameraZoom != 1 / 1.5f; ++frames) {
    const float expected = zoom + 0.08f * (1 / 1.5f - zoom);
    UpdateCameraControl();
    if (std::fabs(zoom - 1 / 1.5f) > 0.0005f) {
      EXPECT_NEAR(G->cameraZoom, expected, 1e-6) << frames;
    }
    zoom = G->cameraZoom;
  }
  EXPECT_EQ(G->cameraZoom, 1 / 1.5f);
  EXPECT_LT(frames, 200);
  EXPECT_FALSE(gCamera.zoomReported) << "the zoom's end was reported";
}

TEST_F(Camera, TheElevationCurveAndTheEyesDistanceFollowTheZoom) {
  struct CurveCase {
    float fraction, degrees;
  };
  for (const CurveCase& c : {CurveCase{1, 45}, CurveCase{0.5f, 31}, CurveCase{0, 20}, CurveCase{0.75f, 38}})
    EXPECT_NEAR(ElevationFromZoomRatio(c.fraction), c.degrees * kDegrees, 1e-5) << c.fraction;

  struct ViewCase {
    float ratio, distance;
  };
  for (const ViewCase& c : {ViewCase{2, 50}, ViewCase{1.25f, 33.5f}, ViewCase{0.5f, 17}}) {
    SCOPED_TRACE(c.ratio);
    G->cameraZoom = 1 / c.ratio;
    UpdateCameraView(GetFrameTime());
    EXPECT_NEAR(CameraDistance, c.distance, 1e-4);
    EXPECT_NEAR(viewElevation(), CAMERA_MIN_ELEVATION, 1e-5) << "the floor of 45.1 degrees holds at every zoom";
    EXPECT_NEAR(G->perspectiveMultiplier, 1280 / c.ratio, 1e-2);
  }
}

TEST_F(Camera, RotateKeysTurnTheYawAndALongPanBringsItBack) {
  OnKeyboardFileLine(0, "RotateLeft,Q");
  InitKeyboardState();
  constexpr int32_t kKeyQ = 39;
  world().setKey(kKeyQ, 1);
  for (int i = 1; i <= 30; ++i) {
    UpdateCameraView(GetFrameTime());
    ASSERT_GE(G->cameraYaw, 0.0f);
    ASSERT_LE(G->cameraYaw, 2 * kPi);
  }
  EXPECT_NEAR(G->cameraYaw, std::fmod(9.0f, 2 * kPi), 1e-4);
  world().setKey(kKeyQ, 0);

  // Four dragged frames of one unit: the drag's length passes 1.5 squared.
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(gCamera.rotateResetRequest) << i;
    CameraPanByKeys(1, 0, false);
    UpdateCameraControl();
  }
  EXPECT_TRUE(gCamera.rotateResetRequest);
  for (float start : {1.0f, 5.0f}) {
    G->cameraYaw = start;
    const float goal = start < kPi ? 0 : 2 * kPi;
    UpdateCameraView(GetFrameTime());
    EXPECT_NEAR(G->cameraYaw, start + (goal - start) * 0.05f, 1e-5);
    UpdateCameraView(GetFrameTime());
    EXPECT_NEAR(G->cameraYaw, start + (goal - start) * (1 - 0.95f * 0.95f), 1e-5);
  }
  EXPECT_TRUE(gCamera.rotateResetRequest) << "kept until a rotate key is used";
  world().setKey(kKeyQ, 1);
  UpdateCameraView(GetFrameTime());
  EXPECT_FALSE(gCamera.rotateResetRequest);
}

TEST_F(Camera, TheEyeStaysFourAboveTheGroundUnderIt) {
  G->cameraZoom = 2;  // the nearest zoom: distance 17, height 12 over the look-at point
  G->cameraPosition[0] = 500;
  G->cameraPosition[1] = 488;
  // The ground is 20 high under the stored eye and 0 under the focus.
  world().fakes().answerWith("GetLandHeight", [](const std::vector<double>& a) { return a.at(1) < 495 ? 20.0 : 0.0; });
  UpdateCameraView(GetFrameTime());
  const float oz = 17 * std::cos(CAMERA_MIN_ELEVATION);
  EXPECT_NEAR(G->cameraFocusGroundHeight, 20 + 4 - oz, 1e-4);
  EXPECT_NEAR(GetCameraTargetHeight(), 12, 0.01f);
  // The smoothing catches up over the frames: the eye then stands 4 above the ground.
  for (int i = 0; i < 2000; ++i) UpdateCameraView(GetFrameTime());
  EXPECT_NEAR(G->cameraPosition[2], 24, 0.01f);
  EXPECT_NEAR(GetCameraFocusHeight(), G->cameraFollowedHeight, 1e-5);
}

TEST_F(Camera, TheShakeDecaysByItsDampingAndMovesEyeAndLookAtTogether) {
  AddCameraShake(0.5f, 0);
  AddCameraShake(0.2f, 0);  // a smaller one does not lower it
  float phase = 0;
  float amplitude = 0.5f;
  for (float expected : {0.46f, 0.4232f}) {
    UpdateCameraView(1.0f / 60);
    phase += 1.0f / 60;
    amplitude *= 0.92f;
    EXPECT_NEAR(amplitude, expected, 1e-6);
    float h, v;
    GetCameraShakeOffsets(&h, &v);
    EXPECT_NEAR(h, std::cos(50 * phase) * expected, 1e-5);
    EXPECT_EQ(v, 0.0f);
  }
  // The shake moves sideways: the view axis is the same as without it.
  const float* e = gCameraView.eye;
  const float* f = gCameraView.focus;
  EXPECT_NEAR(e[2] - f[2], CameraDistance * std::cos(CAMERA_MIN_ELEVATION), 1e-3);
}

TEST_F(Camera, TheHeightLevelEntryReadsTheLevelUnderAPointAndStaysInsideTheTable) {
  for (int i = 0; i < ROAD_COLOUR_LEVELS; ++i) G->roadColours[i] = 1000u + static_cast<uint32_t>(i);
  struct Case {
    float z;
    int32_t entry;
  };
  for (const Case& c : {Case{6.0f, -1}, Case{-3, -1}, Case{6.1f, 1020}, Case{7.0f, 1023}, Case{18.9f, 1062}, Case{18.91f, 1063},
                        Case{19.2f, 1063}, Case{25.0f, 1063}, Case{1e30f, 1063}}) {
    const float point[3] = {100, 100, c.z};
    EXPECT_EQ(GetHeightLevelEntry(point), c.entry) << c.z;
  }
}

TEST_F(Camera, TheBackgroundTintBlendsTowardTheLightOverride) {
  BaseBackgroundBoxTint = {0.2f, 0.4f, 0.6f};
  struct Case {
    float blend, red;
  };
  // A white override whose blend reaches its strength within the update.
  const float white[4] = {1, 1, 1, 0};
  for (const Case& c : {Case{0, 0.2f}, Case{0.25f, 0.4f}, Case{1, 1}, Case{3, 1}}) {
    SetLightOverride(white, white, c.blend);
    UpdateDayNightCycle(1.0f);
    EXPECT_NEAR(GetBackgroundTint()[0], c.red, 1e-6) << c.blend;
  }
  EXPECT_NEAR(GetBackgroundTint()[2], 1, 1e-6);
}

TEST_F(Camera, AnEmptyIntroEndsAtOnceOnTheLocalPlayersStart) {
  CameraIntroRow none[CAMERA_INTRO_ROWS] = {};
  gBootTables.currentCameraIntro = none;
  G->localPlayer = 1;
  G->playerStarts[1].cells[0] = 300 * 1024 + 200;
  G->playerStarts[1].count = 1;
  G->gameMode = 1;  // a story mission: the level's clock starts when the flight ends
  G->missionMap = 3;
  G->mapInfo[3].present = 1;
  G->mapInfo[3].time[G->difficulty] = 240;
  G->levelTimeLeft = -1;
  BeginIntroCamera();
  EXPECT_TRUE(IsCameraInputLocked());
  EXPECT_EQ(GlobalGUIDisable, 1);
  EXPECT_EQ(G->cameraFocusX, 200.0f);
  EXPECT_EQ(G->cameraFocusY, 300.0f);
  UpdateCameraControl();
  EXPECT_FALSE(IsCameraIntroRunning());
  EXPECT_FALSE(IsCameraInputLocked());
  EXPECT_EQ(GlobalGUIDisable, 0);
  EXPECT_EQ(G->levelTimeLeft, 240.0f);
}

TEST_F(Camera, TheIntroFliesTheSplineToTheStartAndItsEffectsWaitForAFreeInstance) {
  CameraIntroRow rows[CAMERA_INTRO_ROWS] = {};
  rows[0] = CameraIntroRow{{100, 100, 0}, {100, 80, 40}, 0.5f};
  rows[1] = CameraIntroRow{{150, 150, 0}, {150, 130, 40}, 0.6f};
  rows[2] = CameraIntroRow{{0, 0, 0}, {0, -10, 30}, 0.7f};
  gBootTables.currentCameraIntro = rows;
  G->playerStarts[0].cells[0] = 400 * 1024 + 300;
  G->playerStarts[0].count = 1;
  FlybyEffectRow flyby[FLYBY_ROWS] = {};
  flyby[0] = FlybyEffectRow{10, 20, 3, 50, 0};
  gBootTables.currentFlyby = flyby;
  BeginIntroCamera();
  // The last key point moved to the start, looking from its own side at the intro's end zoom.
  EXPECT_EQ(rows[2].camFocus[0], 300.0f);
  EXPECT_EQ(rows[2].camFocus[1], 400.0f);
  EXPECT_NEAR(rows[2].zoom, 1 / 1.25f, 1e-6);
  EXPECT_NEAR(rows[2].camPos[0], 300.0f, 1e-4);
  EXPECT_LT(rows[2].camPos[1], 400.0f);

  float v[7];
  EvaluateCameraSpline(0, rows, 3, v);
  EXPECT_NEAR(v[0], 100, 1e-4);
  EvaluateCameraSpline(1, rows, 3, v);
  EXPECT_NEAR(v[0], 300, 1e-4);
  EXPECT_NEAR(v[6], 0.8f, 1e-5);

  G->vfxTempleFlare = 0;  // no script: the start is refused
  UpdateFlybyEffects();
  EXPECT_EQ(flyby[0].instance, 0) << "no instance: none kept";
  G->vfxTempleFlare = ParseVfxScript(QxStringHash("flare"), "SHOWRIBBON=\n");
  UpdateFlybyEffects();
  const int32_t n = flyby[0].instance - 1;
  ASSERT_GE(n, 0);
  const SequenceInstance* effect = GetSequenceInstance(n);
  ASSERT_NE(effect, nullptr);
  const EffectShape* ribbon = GetEffectShape(static_cast<int32_t>(effect->handles[0]));
  ASSERT_NE(ribbon, nullptr);
  EXPECT_FLOAT_EQ(ribbon->fadeA, 0.5f) << "sized by the row";
  EXPECT_FLOAT_EQ(ribbon->fadeB, 0.5f);
  EXPECT_EQ(ribbon->colour, 0xFFFFFFFFu);

  // Three seconds of frames at most 1/30 s each fly the whole spline, then the flight ends.
  gFrame.FrameTime = 1.0f / 30;
  int frames = 0;
  for (; frames < 200 && IsCameraIntroRunning(); ++frames) UpdateCameraControl();
  EXPECT_NEAR(frames, 92, 2);
  EXPECT_NEAR(G->cameraFocusX, 300, 1e-3);
  EXPECT_NEAR(G->cameraZoomRatio, 1.25f, 1e-4);
  UpdateFlybyEffects();
  EXPECT_EQ(flyby[0].instance, 0) << "stopped with the flight";
  EXPECT_EQ(GetSequencer().GetInstanceTime(n), VFX_STOPPED_TIME);
}

}  // namespace
