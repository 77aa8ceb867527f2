// The tunable registry on a TestWorld: configuration lines, value sets, lookups by name, late
// registration, NaN reports and name completion. The tunables below are this test's own; they
// register from static initialisers exactly as the game's do.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "frame/game_log.h"
#include "frame/tunables.h"
#include "support/test_world.h"

// The variable and its registered name may differ: code reads TunableX, while lines and lookups
// use X.
AUTOREG_NAMED(TunableX, "X", 7.0f);
AUTOREG(TestCompleteA, 1.0f);
AUTOREG(TestCompleteB, 2.0f);
// The lower-case start lets the completion test show that letter case does not matter when names
// are matched.
AUTOREG_NAMED(TestCompleteLower, "testcompleteC", 3.0f);
// Registers three records, TestColour.x, .y and .z; the bare name has none.
AUTOREG_VEC3(TestColour, "TestColour", 0.25f, 0.5f, 0.75f);

namespace {

// The tests read the log as text, so it is opened before each one. They count on X starting at 7
// in its three slots, with set 0 current.
class Tunables : public testsupport::GameTest {
 protected:
  void SetUp() override { ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000))); }
  // Dereferenced without a check, so X must be registered; the first test asserts that it is.
  AutoRegConstant& x() { return *FindConstant("X"); }
  // Writes the record's slots only. TunableX keeps its value until another set is selected or a
  // line or setter writes it.
  void setSlots(float a, float b, float c) {
    x().slot[0] = a;
    x().slot[1] = b;
    x().slot[2] = c;
  }
};

TEST_F(Tunables, StaticRecordsRegisterWithTheirDefaultsInEverySlot) {
  ASSERT_NE(FindConstant("X"), nullptr);
  // The record points at the variable itself, so a change made through the registry is seen by
  // code that reads the float directly.
  EXPECT_EQ(FindConstant("X")->live, &TunableX);
  for (float s : x().slot) EXPECT_EQ(s, 7.0f);
  EXPECT_EQ(GetConstant("TestColour.x"), 0.25f);
  EXPECT_EQ(GetConstant("TestColour.y"), 0.5f);
  EXPECT_EQ(GetConstant("TestColour.z"), 0.75f);
  EXPECT_EQ(GetConstant("TestColour"), AUTOREG_NO_VALUE);
  // An unknown or null name gives this marker value instead of an error, so a caller has to
  // compare against it.
  EXPECT_EQ(GetConstant("nobody registered this"), 1e23f);
  EXPECT_EQ(GetConstant(nullptr), 1e23f);
}

struct LineCase {
  // Also the suffix of the test's name, which gtest limits to letters, digits and underscores and
  // requires to be unique.
  const char* title;
  std::string line;
  int set;            // the current value set while the line is read
  float slots[3];     // after the line (the slots start at 7, 7, 7)
  // In each case this equals the slot of the set chosen above.
  float live;
  // With null, the log must hold no ### at all, so an unexpected complaint also ends the case in
  // failure.
  const char* logged;  // a text the log must hold, or null for none
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.title; }

class TunableLine : public Tunables, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TunableLine, FillsTheSlotsAndTheLiveValueOrChangesNothing) {
  const LineCase& c = GetParam();
  // The set is chosen before the line is read, because the line copies that set's value into the
  // live variable.
  SelectConstantSet(c.set);
  ApplyConstantLine(0, c.line.c_str());
  EXPECT_EQ(x().slot[0], c.slots[0]);
  EXPECT_EQ(x().slot[1], c.slots[1]);
  EXPECT_EQ(x().slot[2], c.slots[2]);
  EXPECT_EQ(TunableX, c.live);
  const std::string log = world().logText();
  if (c.logged)
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  else
    EXPECT_EQ(log.find("###"), std::string::npos) << log;
}

// Cut to fit the work buffer, this would still read as X,5. The case expects the whole line to be
// refused and 7 to stay.
const std::string kLongLine = "X,5" + std::string(10000, ',') + "6";

// Values are taken in order with empty fields passed over, and slots left without a value take
// slot 0's. So X,2,,4 gives 2, 4, 2. In X,word,3 the word leaves slot 0 at 7, 3 goes to slot 1,
// and slot 2 copies the 7. A value that is not finite refuses the whole line, even when the fields
// before it are good.
INSTANTIATE_TEST_SUITE_P(
    Cases, TunableLine,
    ::testing::Values(
        LineCase{"OneValueFillsAllThree", "X,2", 0, {2, 2, 2}, 2, nullptr},
        LineCase{"OneValueWhateverTheSet", "X,2", 2, {2, 2, 2}, 2, nullptr},
        LineCase{"EmptyFieldsAreSkipped", "X,2,,4", 0, {2, 4, 2}, 2, nullptr},
        LineCase{"LiveValueFromTheCurrentSet", "X,2,,4", 1, {2, 4, 2}, 4, nullptr},
        LineCase{"AWordKeepsSlotZeroAndIsSaid", "X,word,3", 0, {7, 3, 7}, 7,
                 "Config: ### Tunable X: word is not a number; its values are 7, 3, 7\n"},
        LineCase{"TextAfterANumberIsSaidAsIgnored", "X,5xyz\n", 0, {5, 5, 5}, 5,
                 "Config: ### Tunable X: 5xyz is read as 5, the rest (xyz) ignored; its values are 5, 5, 5\n"},
        LineCase{"ThreeValues", "X,1,2,3", 2, {1, 2, 3}, 3, nullptr},
        LineCase{"SpacesBeforeNumbersDotsAndSigns", "X, .5,\t-2", 1, {0.5f, -2, 0.5f}, -2, nullptr},
        LineCase{"APlusIsNoNumber", "X,+5", 0, {7, 7, 7}, 7, "### Tunable X: +5 is not a number; its values are 7, 7, 7"},
        LineCase{"ExtraValuesAreIgnored", "X,1,2,3,4", 0, {1, 2, 3}, 1, nullptr},
        LineCase{"NameWithoutValue", "X", 0, {7, 7, 7}, 7, "Config: ### Malformed config line X\n"},
        LineCase{"NameAndOnlyCommas", "X,,,", 0, {7, 7, 7}, 7, "### Malformed config line X\n"},
        LineCase{"EmptyLine", "", 0, {7, 7, 7}, 7, "Config: ### Malformed config line \n"},
        LineCase{"NameDiffersInCase", "x,1", 0, {7, 7, 7}, 7,
                 "Config: ### Unregistered variable found in config file (x)\n"},
        LineCase{"NameIsNotTrimmed", " X,1", 0, {7, 7, 7}, 7, "### Unregistered variable found in config file ( X)"},
        LineCase{"LongerThanTheWorkBuffer", kLongLine, 0, {7, 7, 7}, 7, "### Malformed config line X,5,,,"},
        LineCase{"NaNIsRefused", "X,NaN", 0, {7, 7, 7}, 7, "Config: ### Tunable X refuses the value NaN"},
        LineCase{"ANaNInAnyFieldRefusesTheLine", "X,1,-nan,3", 0, {7, 7, 7}, 7, "### Tunable X refuses the value -nan"},
        LineCase{"InfinityIsRefused", "X,inf", 0, {7, 7, 7}, 7, "### Tunable X refuses the value inf"},
        LineCase{"PastTheLargestFloatIsRefused", "X,1e39", 0, {7, 7, 7}, 7, "### Tunable X refuses the value 1e39"},
        LineCase{"TheLargestFloatIsTaken", "X,-3.4e38", 0, {-3.4e38f, -3.4e38f, -3.4e38f}, -3.4e38f, nullptr}),
    [](const auto& info) { return std::string(info.param.title); });

// The game's tunables that divide by their value, run a clock or pace the saves take a range; a
// value outside it (or not finite) changes nothing and is logged once, whether from a line or a
// setter.
TEST_F(Tunables, RangedTunablesRefuseValuesOutsideTheirRangeAndKeepTheirValue) {
  // Each line is tried against the default, which must survive in the live value and in every
  // slot.
  const struct {
    const char* line;
    const char* name;
    float kept;
  } refused[] = {{"AutoSaveTime,-5", "AutoSaveTime", 5.0f},       {"AutoSaveTime,0", "AutoSaveTime", 5.0f},
                 {"AutoSaveTime,nan", "AutoSaveTime", 5.0f},      {"AutoSaveTime,0.0001", "AutoSaveTime", 5.0f},
                 {"AutoSaveTime,0.999", "AutoSaveTime", 5.0f},    {"FogDistanceMax,NaN", "FogDistanceMax", 10.0f},
                 {"FogDistanceMax,0", "FogDistanceMax", 10.0f},   {"TimeOfDaySpeed,-1e30", "TimeOfDaySpeed", 1.0f},
                 {"TimeOfDaySpeed,1e30", "TimeOfDaySpeed", 1.0f}, {"TimeOfDaySpeed,-0.5", "TimeOfDaySpeed", 1.0f}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.line);
    // The log keeps growing over the loop, so only the text added after this point belongs to the
    // current line.
    const size_t before = world().logText().size();
    ApplyConstantLine(0, c.line);
    EXPECT_EQ(GetConstant(c.name), c.kept);
    for (float slot : FindConstant(c.name)->slot) EXPECT_EQ(slot, c.kept);
    const std::string added = world().logText().substr(before);
    EXPECT_NE(added.find(std::string("### Tunable ") + c.name + " refuses the value"), std::string::npos) << added;
    // The first and last ### are at the same place only when there is just one.
    EXPECT_EQ(added.find("###"), added.rfind("###")) << "one line\n" << added;
  }
  // The accepted side of the limits: 1 passes where 0.999 was refused, and a speed of 0 passes
  // where -0.5 was refused.
  ApplyConstantLine(0, "AutoSaveTime,1");
  EXPECT_EQ(GetConstant("AutoSaveTime"), 1.0f);
  ApplyConstantLine(0, "TimeOfDaySpeed,0");
  EXPECT_EQ(GetConstant("TimeOfDaySpeed"), 0.0f);
  ApplyConstantLine(0, "FogDistanceMax,150");
  EXPECT_EQ(GetConstant("FogDistanceMax"), 150.0f);
  // Setters go through the same refusal as lines. X is refused infinity too, though lines give it
  // values as large as -3.4e38.
  SetConstant("FogDistanceMax", std::numeric_limits<float>::quiet_NaN());
  SetConstant("X", std::numeric_limits<float>::infinity());
  EXPECT_EQ(GetConstant("FogDistanceMax"), 150.0f);
  EXPECT_EQ(TunableX, 7.0f);
}

TEST_F(Tunables, ANullLineIsMalformedAndChangesNothing) {
  // Every output is null as well, so this also covers a caller that wants none of them.
  ParseConstantLine(0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(TunableX, 7.0f);
  EXPECT_NE(world().logText().find("### Malformed config line \n"), std::string::npos);
}

TEST_F(Tunables, OutputsGiveTheCurrentSlotAndItsOldValueAndDestTakesTheValues) {
  SelectConstantSet(1);
  // Three different values, so the old value handed back, 11, shows which slot was read.
  setSlots(10, 11, 12);
  float* slot = nullptr;
  float old = 0;
  float dest[3] = {-1, -1, -1};
  // With dest given, the three values go there and the record's slots stay as they were. The live
  // variable still takes the current set's value, 2.
  ParseConstantLine(0, "X,1,2,3", &slot, &old, dest);
  // The address lies inside the record, so it is good only as long as the record is.
  EXPECT_EQ(slot, &x().slot[1]);
  EXPECT_EQ(old, 11.0f);
  EXPECT_EQ(dest[0], 1.0f);
  EXPECT_EQ(dest[1], 2.0f);
  EXPECT_EQ(dest[2], 3.0f);
  EXPECT_EQ(x().slot[1], 11.0f);  // the record's slots are not the target
  EXPECT_EQ(TunableX, 2.0f);
}

TEST_F(Tunables, AnOverrideChangesOnlyTheLiveValueUntilTheNextSetIsSelected) {
  setSlots(10, 11, 12);
  SelectConstantSet(1);
  float* slot = nullptr;
  float old = 0;
  // The current set is 1, so the second value, 31, goes live. The old value comes from the slot,
  // 11, which the override leaves alone.
  OverrideConstantLine(0, "X,30,31,32", &slot, &old);
  EXPECT_EQ(TunableX, 31.0f);
  EXPECT_EQ(slot, &x().slot[1]);
  EXPECT_EQ(old, 11.0f);
  EXPECT_EQ(x().slot[1], 11.0f);
  // A first value that is no number takes the record's own value of set 0, never an undefined one.
  OverrideConstantLine(0, "X,off", nullptr, nullptr);
  // With no number on the line, slot 0's value, 10, stands in for the sets that follow, so set 1
  // gets 10 and not its own 11.
  EXPECT_EQ(TunableX, 10.0f);
  // Changing the set copies slot 2 into the live variable, which is what ends an override.
  SelectConstantSet(2);
  EXPECT_EQ(TunableX, 12.0f);
}

TEST_F(Tunables, SelectingTheCurrentSetTouchesNothingAndAnotherSetCopiesItsSlots) {
  ApplyConstantLine(0, "X,1,2,3");
  SetConstant("X", 9);
  // SetConstant writes the slot as well as the live value, so this 9 comes back when set 0 is
  // selected again below.
  EXPECT_EQ(x().slot[0], 9.0f);
  TunableX = 50;  // game code writing the variable directly
  // Set 0 is already current, so nothing is copied. A copy here would bring back 9 and lose the
  // 50.
  SelectConstantSet(0);
  EXPECT_EQ(TunableX, 50.0f);
  SelectConstantSet(2);
  EXPECT_EQ(TunableX, 3.0f);
  EXPECT_EQ(GetConstantSet(), 2);
  SelectConstantSet(0);
  // The 50 was never stored in a slot, so going away and back yields the 9.
  EXPECT_EQ(TunableX, 9.0f);
  // Sets run from 0 to 2. A number outside that range leaves both the current set and the live
  // value as they were.
  for (int bad : {-1, 3, 100}) {
    SelectConstantSet(bad);
    EXPECT_EQ(GetConstantSet(), 0) << bad;
    EXPECT_EQ(TunableX, 9.0f) << bad;
  }
}

TEST_F(Tunables, SetConstantWritesTheCurrentSetAndAnUnknownNameChangesNothing) {
  SelectConstantSet(2);
  SetConstant("X", 4);
  EXPECT_EQ(TunableX, 4.0f);
  EXPECT_EQ(x().slot[2], 4.0f);
  // The other sets keep their values; a setter does not spread its value the way a one-value line
  // does.
  EXPECT_EQ(x().slot[0], 7.0f);
  const int count = ConstantCount();
  SetConstant("NoSuchTunable", 4);
  SetConstant(nullptr, 4);
  // Setting an unknown name must not create a record for it.
  EXPECT_EQ(ConstantCount(), count);
  EXPECT_EQ(GetConstant("NoSuchTunable"), AUTOREG_NO_VALUE);
}

TEST_F(Tunables, ARecordRegisteredAfterTheLockIsReportedAndIgnored) {
  const int count = ConstantCount();
  LockConstants();
  EXPECT_TRUE(AreConstantsLocked());
  // This variable and its record end with the function, so a registry that took them in would be
  // left pointing at dead stack memory.
  float onStack = 3;
  AutoRegConstant record{{}, &onStack, "LateTunable", 0.0f, nullptr};
  // Registration has two ways in, this object's constructor and InitConstant, and both must refuse
  // once the lock is set.
  const AutoRegRegistration registration(record);
  InitConstant(&record, "LateTunableToo", &onStack);
  EXPECT_TRUE(world().saw("Constant LateTunable registered after constants were locked - probably defined on stack"));
  EXPECT_TRUE(world().saw("Constant LateTunableToo registered after constants were locked"));
  EXPECT_EQ(GetConstant("LateTunable"), AUTOREG_NO_VALUE);
  EXPECT_EQ(GetConstant("LateTunableToo"), AUTOREG_NO_VALUE);
  EXPECT_EQ(ConstantCount(), count);
}

TEST_F(Tunables, ANameRegisteredTwiceKeepsTheLaterRecord) {
  // Static, because the registry keeps the addresses of the record and its variable after this
  // test returns.
  static float first = 1;
  static float second = 2;
  static AutoRegConstant firstRecord{};
  static AutoRegConstant secondRecord{};
  InitConstant(&firstRecord, "Twice", &first);
  InitConstant(&secondRecord, "Twice", &second);
  // The later record wins the lookup, so a set by name reaches its variable and the first one
  // keeps 1.
  EXPECT_EQ(FindConstant("Twice"), &secondRecord);
  SetConstant("Twice", 5);
  EXPECT_EQ(second, 5.0f);
  EXPECT_EQ(first, 1.0f);
}

TEST_F(Tunables, NaNDefaultsAndNaNLiveValuesAreReportedAndKept) {
  static float notANumber = std::numeric_limits<float>::quiet_NaN();
  static AutoRegConstant record{};
  InitConstant(&record, "NaNTunable", &notANumber);
  // The report comes at registration and the record is still taken in. 7fc00000 is the bit pattern
  // of a quiet NaN in a 32-bit float.
  EXPECT_TRUE(world().saw("NAN found at NaNTunable - 7fc00000"));
  TunableX = std::numeric_limits<float>::quiet_NaN();
  world().clearDebugLines();
  CheckConstantsForNaN();
  EXPECT_TRUE(world().saw("AutoReg NaNTunable NaN - 7fc00000"));
  EXPECT_TRUE(world().saw("AutoReg X NaN - 7fc00000"));
  // The check only reports; it does not put back a default or a slot value.
  EXPECT_TRUE(std::isnan(TunableX));
  // Cleared because the text expected next was already printed at registration and would match
  // without the rebuild.
  world().clearDebugLines();
  BuildConstantMap();
  EXPECT_TRUE(world().saw("NAN found at NaNTunable - 7fc00000"));
}

TEST_F(Tunables, CompletionStepsThroughNamesSharingThePrefixAndWraps) {
  // The number says how many leading characters must match. The full name then marks the place to
  // go on from, so passing the last result back with the same 8 steps to the next name, and after
  // testcompleteC it starts over at TestCompleteA.
  EXPECT_STREQ(CompleteConstantName("tEsTcOmP", 8), "TestCompleteA");
  EXPECT_STREQ(CompleteConstantName("TestCompleteA", 8), "TestCompleteB");
  EXPECT_STREQ(CompleteConstantName("TestCompleteB", 8), "testcompleteC");
  EXPECT_STREQ(CompleteConstantName("testcompleteC", 8), "TestCompleteA");
  // An exact name that no other name extends completes to nothing.
  EXPECT_EQ(CompleteConstantName("TestCompleteB", 13), nullptr);
  // Only the first four characters count here, and no registered name starts with them.
  EXPECT_EQ(CompleteConstantName("qqqqNothing", 4), nullptr);
  EXPECT_EQ(CompleteConstantName(nullptr, 4), nullptr);
}

}  // namespace
