// Vibra on a platform without a motor: the subsystem never counts as started and every request to
// vibrate answers UNAVAIL.
#include <gtest/gtest.h>

#include <string>

#include "config.h"
#include "devices/vibra.h"
#include "entries.h"
#include "errors.h"
#include "subsystems.h"

namespace {

class Vibra : public ::testing::Test {
 protected:
  void SetUp() override {
    threadRecordAttach();
    errorRecordingPush();
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_VIBRA), 0) << "a failed Vibra start does not stop start-up";
    // Reads away whatever the failed start recorded, so that each test begins without an error.
    zyrVibraGetError();
  }
  void TearDown() override {
    subsystemsStop(0xFFFFFFFFu);
    errorRecordingPop();
  }
};

TEST_F(Vibra, StartReportsFailureSoTheSubsystemBitStaysClear) {
  EXPECT_FALSE(subsystemIsStarted(SUBSYS_VIBRA));
  // Non-zero is the failure answer; called directly here because subsystemsStart hides it by
  // returning 0.
  EXPECT_EQ(vibraStart(), 1);
}

TEST_F(Vibra, PropertiesAnswerUnavailableEnabledAndNoThreshold) {
  EXPECT_EQ(zyrVibraGetInt(0), 0);
  EXPECT_EQ(zyrVibraGetInt(1), 1);
  EXPECT_EQ(zyrVibraGetInt(2), 0);
  EXPECT_EQ(zyrVibraGetError(), 0u);
  // -1 and 3 are the neighbours of the valid range 0 to 2.
  for (int32_t property : {-1, 3, 1000}) {
    EXPECT_EQ(zyrVibraGetInt(property), -1) << property;
    EXPECT_EQ(zyrVibraGetError(), ZYR_ERR_PARAM) << property;
    EXPECT_NE(std::string(zyrVibraGetErrorString()).find("enum out of range"), std::string::npos);
  }
}

TEST_F(Vibra, SetIntChecksThePropertyThenAnswersUnavailable) {
  // Both calls return 1, so the error code shows the order of the checks: property 3 fails as a
  // parameter before availability matters, while property 1 is valid and gets as far as the
  // missing motor.
  EXPECT_EQ(zyrVibraSetInt(3, 1), 1);
  EXPECT_EQ(zyrVibraGetError(), ZYR_ERR_PARAM);
  EXPECT_EQ(zyrVibraSetInt(1, 0), 1);
  EXPECT_EQ(zyrVibraGetError(), ZYR_ERR_UNAVAIL);
}

TEST_F(Vibra, VibrateAndStopAnswerUnavailable) {
  EXPECT_EQ(zyrVibraVibrate(100, 500), 1);
  EXPECT_EQ(zyrVibraGetError(), ZYR_ERR_UNAVAIL);
  EXPECT_NE(std::string(zyrVibraGetErrorString()).find("ZYR_VIBRA_ERR_UNAVAIL"), std::string::npos)
      << zyrVibraGetErrorString();
  // Even a stop with nothing vibrating records the error.
  zyrVibraStop();
  EXPECT_EQ(zyrVibraGetError(), ZYR_ERR_UNAVAIL);
  vibraUpdate();  // finds nothing due
}

}  // namespace
