// The accelerometer: the flat reading between start and stop, the property answers and the errors
// of a stopped device.
#include <gtest/gtest.h>

#include "devices/accelerometer.h"
#include "entries.h"
#include "window_support.h"

namespace {

using testsupport::DeviceWorld;

class Accelerometer : public DeviceWorld {};

// X and Y read 0 whether the device is started or not, so only Z tells the two states apart. A
// second stop does no harm and the device can be started again; none of these calls leaves an
// error.
TEST_F(Accelerometer, ReadsFlatOnlyWhileStarted) {
  startDevices(SUBSYS_ACCELEROMETER);
  EXPECT_EQ(zyrAccelerometerGetZ(), 0) << "before the start";
  ASSERT_EQ(zyrAccelerometerStart(), 0);
  EXPECT_EQ(zyrAccelerometerStart(), 0) << "a second start is accepted";
  EXPECT_EQ(zyrAccelerometerGetX(), 0);
  EXPECT_EQ(zyrAccelerometerGetY(), 0);
  EXPECT_EQ(zyrAccelerometerGetZ(), ACCELEROMETER_FLAT_Z);
  zyrAccelerometerStop();
  EXPECT_EQ(zyrAccelerometerGetZ(), 0);
  zyrAccelerometerStop();
  ASSERT_EQ(zyrAccelerometerStart(), 0);
  EXPECT_EQ(zyrAccelerometerGetZ(), ACCELEROMETER_FLAT_Z);
  EXPECT_EQ(errorOf(ZYR_DEV_ACCELEROMETER), 0u);
}

TEST_F(Accelerometer, PropertiesAndAStoppedDevice) {
  // The subsystem is not started yet in this first half, so property 0 must not depend on it.
  EXPECT_EQ(zyrAccelerometerGetInt(0), 0) << "answers without the subsystem";
  EXPECT_EQ(zyrAccelerometerGetInt(1), -1);
  EXPECT_EQ(errorOf(ZYR_DEV_ACCELEROMETER), ZYR_ERR_PARAM);
  // Empties the error slot, so that the next check sees the error of its own call.
  errorGet(ZYR_DEV_ACCELEROMETER);
  EXPECT_EQ(zyrAccelerometerStart(), 1);
  EXPECT_EQ(errorOf(ZYR_DEV_ACCELEROMETER), ZYR_ERR_UNAVAIL);
  errorGet(ZYR_DEV_ACCELEROMETER);
  EXPECT_EQ(zyrAccelerometerGetZ(), 0);
  EXPECT_EQ(errorOf(ZYR_DEV_ACCELEROMETER), ZYR_ERR_UNAVAIL);
  startDevices(SUBSYS_ACCELEROMETER);
  ASSERT_EQ(zyrAccelerometerStart(), 0);
  // Stopping the subsystem also ends the started state: after the restart Z stays 0 until
  // zyrAccelerometerStart is called again.
  subsystemsStop(SUBSYS_ACCELEROMETER);
  startDevices(SUBSYS_ACCELEROMETER);
  EXPECT_EQ(zyrAccelerometerGetZ(), 0) << "a stop ends the readings";
}

}  // namespace
