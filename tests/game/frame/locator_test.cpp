// Locators: points parsed from attributes into per-kind lists sorted by id, flattened at the end
// of parsing, and stored in and read from the engine's binary form, which refuses records whose
// counts do not fit their bytes.
#include <cmath>
#include <cstring>
#include <vector>

#include "resource_fixture.h"

namespace restables {
namespace {

using Locators = ResourceTest;

// For names that must be accepted: a refusal fails the test under that name. Names that should be
// refused are passed to ParseAttribute directly.
void attribute(Locator& locator, const char* name, const char* values) {
  CQxTextParser parser;
  parser.PushMemory(values);
  EXPECT_TRUE(locator.ParseAttribute(&parser, name)) << name;
}

// Writes the locator into a zeroed 4096-byte block and cuts the block to what was written. The
// block has to be larger than any record a test makes. The position is read before the stream
// closes, as it is the only measure of the record's length.
std::vector<uint8_t> serialised(Locator& locator) {
  std::vector<uint8_t> block(4096, 0);
  QxSerialMemoryOpen(block.data(), static_cast<uint32_t>(block.size()), 0);
  locator.Serialise();
  block.resize(static_cast<size_t>(zyrFileTell(QxSerial.handle)));
  QxSerialClose();
  return block;
}

// Takes its bytes by value, so the stream runs over a private copy that lives until it is closed,
// and a caller can still compare its own bytes afterwards.
bool readBack(std::vector<uint8_t> bytes, Locator& into) {
  QxSerialMemoryOpen(bytes.data(), static_cast<uint32_t>(bytes.size()), 1);
  const bool ok = into.SerialiseLocator();
  QxSerialClose();
  return ok;
}

// The id is twice the number, plus one when an underscore follows: "door3_" gives 2 * 3 + 1 = 7.
// Coordinates are scaled by 100 and the second and third change places, so "1 2 3" is stored as
// 100, 300, 200.
TEST_F(Locators, AKindWordANumberAndAnUnderscoreMakeAnIdAndAPointWithTheAxesSwapped) {
  Locator locator;
  attribute(locator, "door3_", "1 2 3");
  ASSERT_EQ(locator.lists[LOCATOR_DOOR].count, 1);
  const LocatorPoint& p = locator.lists[LOCATOR_DOOR].points[0];
  EXPECT_EQ(p.id, 7);
  EXPECT_FLOAT_EQ(p.x, 100.0f);
  EXPECT_FLOAT_EQ(p.y, 300.0f);
  EXPECT_FLOAT_EQ(p.z, 200.0f);
}

TEST_F(Locators, KindWordsAreTestedInOrderOverTheirOwnLength) {
  struct Case {
    const char* name;
    int kind;
    int32_t id;
  };
  // The number starts right after the matched word: "fire015_" is "fire01", then 5, then an
  // underscore, so 11. With no digits there the number is 0, which is why "partition4" matches the
  // part kind with id 0, its 4 never reached. The chimney's number is too large for an id, which
  // must stay positive and even instead of wrapping.
  const Case cases[] = {{"win", LOCATOR_WIN, 0},           {"win12", LOCATOR_WIN, 24},
                        {"fire01", LOCATOR_FIRE01, 0},     {"fire015_", LOCATOR_FIRE01, 11},
                        {"fire22_x", LOCATOR_FIRE22, 1},   {"treetop2", LOCATOR_TREETOP, 4},
                        {"treeBig1", LOCATOR_TREE_BIG, 2}, {"treeSmall_", LOCATOR_TREE_SMALL, 1},
                        {"statue9", LOCATOR_STATUE, 18},   {"partition4", LOCATOR_PART, 0},
                        {"chimney99999999999", LOCATOR_CHIMNEY, INT32_MAX - 3}};
  for (const Case& c : cases) {
    Locator locator;
    attribute(locator, c.name, "0 0 0");
    ASSERT_EQ(locator.lists[c.kind].count, 1) << c.name;
    EXPECT_EQ(locator.lists[c.kind].points[0].id, c.id) << c.name;
  }
  Locator other;
  CQxTextParser parser;
  parser.PushMemory("1 2 3");
  EXPECT_FALSE(other.ParseAttribute(&parser, "Door1")) << "the words are matched in their own case";
  EXPECT_FALSE(other.ParseAttribute(&parser, "scale"));
  EXPECT_FALSE(other.ParseAttribute(&parser, nullptr));
}

TEST_F(Locators, PointsAreSortedByIdAndFlattenedKindByKindIntoTheCurrentGroup) {
  auto* locator = new Locator();
  locator->SetName("house");
  attribute(*locator, "door2", "0 0 0");
  attribute(*locator, "door0_", "0 0 0");
  attribute(*locator, "door1", "0 0 0");
  attribute(*locator, "win1", "0.5 0 0");
  attribute(*locator, "treeSmall0", "0 0 0");
  attribute(*locator, "door1", "9 9 9");  // equal ids keep the newest first
  CQxResGroup* group = newGroup("g");
  // The group has to be current before ParseEnd, which files the locator there under its name's
  // hash.
  manager().m_current = group;
  locator->ParseEnd(nullptr);
  EXPECT_EQ(group->GetResNamed(h("house"), "Locator", 0, false), locator);
  EXPECT_EQ(locator->total, 6);
  // Flattening empties the per-kind lists, so from here on the points are reached through
  // KindPoints and FindPoint.
  for (const Locator::List& list : locator->lists) EXPECT_EQ(list.count, 0);
  int32_t count = 0;
  const LocatorPoint* wins = locator->KindPoints(LOCATOR_WIN, &count);
  ASSERT_EQ(count, 1);
  EXPECT_FLOAT_EQ(wins[0].x, 50.0f);
  const LocatorPoint* doors = locator->KindPoints(LOCATOR_DOOR, &count);
  ASSERT_EQ(count, 4);
  // door0_, door1 twice and door2 give 1, 2, 2 and 4. Of the two with id 2, the one added last, at
  // "9 9 9", comes first, hence the x of 900 at index 1.
  const int32_t ids[] = {1, 2, 2, 4};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(doors[i].id, ids[i]);
  EXPECT_FLOAT_EQ(doors[1].x, 900.0f);
  EXPECT_EQ(locator->KindPoints(LOCATOR_TREE_SMALL, &count)->id, 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(locator->KindPoints(LOCATOR_GATE, &count), nullptr);
  EXPECT_EQ(count, 0);
  // LOCATOR_KINDS is one past the last kind; it gets the same null and zero count as a kind
  // without points.
  EXPECT_EQ(locator->KindPoints(LOCATOR_KINDS, &count), nullptr);
  EXPECT_EQ(locator->FindPoint(LOCATOR_DOOR, 4)->id, 4);
  // Id 3 would be "door1_"; it falls between the stored 2 and 4, and a near match must not be
  // returned.
  EXPECT_EQ(locator->FindPoint(LOCATOR_DOOR, 3), nullptr);
  manager().DestroyGroup(group);
}

TEST_F(Locators, AStoredLocatorReadsBackEqual) {
  Locator locator;
  locator.SetName("l");
  attribute(locator, "gate1", "1 2 3");
  attribute(locator, "fire20_", "-4 5.5 6");
  attribute(locator, "gate0", "7 8 9");
  locator.ParseEnd(nullptr);
  const std::vector<uint8_t> bytes = serialised(locator);
  // Four bytes, then one four-byte start per kind and the total, then 16 bytes for each of the
  // three points.
  EXPECT_EQ(bytes.size(), 4u + 4u * (LOCATOR_KINDS + 1) + 16u * 3);
  Locator back;
  ASSERT_TRUE(readBack(bytes, back));
  EXPECT_EQ(back.m_nameHash, locator.m_nameHash);
  EXPECT_EQ(back.total, locator.total);
  EXPECT_EQ(std::memcmp(back.starts, locator.starts, sizeof back.starts), 0);
  EXPECT_EQ(std::memcmp(back.points, locator.points, sizeof(LocatorPoint) * 3), 0);
  EXPECT_EQ(serialised(back), bytes);
  // A record with no points is valid: it must read back as true with a total of 0, unlike a
  // refused one, which is also left empty but returns false.
  Locator empty;
  Locator emptyBack;
  ASSERT_TRUE(readBack(serialised(empty), emptyBack));
  EXPECT_EQ(emptyBack.total, 0);
}

TEST_F(Locators, ARecordWhoseCountsDoNotFitItsBytesIsRefusedAndLeftEmpty) {
  Locator locator;
  locator.SetName("l");
  attribute(locator, "door1", "1 2 3");
  attribute(locator, "win1", "1 2 3");
  locator.ParseEnd(nullptr);
  const std::vector<uint8_t> good = serialised(locator);
  // The total follows the kind starts, which begin at byte 4. The cases below change single bytes
  // of it, lowest byte first.
  const size_t totalAt = 4 + 4 * LOCATOR_KINDS;
  struct Case {
    const char* why;
    std::vector<uint8_t> bytes;
    const char* report;
  };
  std::vector<Case> cases;
  // Two points need 32 bytes and only 31 are left.
  cases.push_back({"cut inside its points", std::vector<uint8_t>(good.begin(), good.end() - 1),
                   "point count exceeds its data"});
  // Forty bytes hold the first field and nine starts, so the record ends before its total.
  cases.push_back({"cut inside its header", std::vector<uint8_t>(good.begin(), good.begin() + 40), "header"});
  std::vector<uint8_t> big = good;
  // The total goes from 2 to 200, which would need 3200 bytes of points where 32 follow.
  big[totalAt] = 200;
  cases.push_back({"a total past its bytes", big, "point count exceeds its data"});
  std::vector<uint8_t> negative = good;
  // Sets the sign bit in the total's top byte. A negative total is reported in the same words as
  // one that is too large.
  negative[totalAt + 3] = 0x80;
  cases.push_back({"a negative total", negative, "point count exceeds its data"});
  std::vector<uint8_t> order = good;
  // With a total of 2, a start of 3 is past any valid start or end that could follow it.
  order[4 + 4 * LOCATOR_DOOR] = 3;  // door starts after the kind that follows it
  cases.push_back({"starts out of order", order, "kind starts"});
  for (const Case& c : cases) {
    // Several cases expect the same report, so an earlier one must not count for this case.
    harness::g_events.clear();
    Locator back;
    attribute(back, "gate1", "1 1 1");  // what it held before is dropped as well
    back.ParseEnd(nullptr);
    EXPECT_FALSE(readBack(c.bytes, back)) << c.why;
    EXPECT_EQ(back.total, 0) << c.why;
    EXPECT_EQ(back.points, nullptr) << c.why;
    EXPECT_TRUE(reported(c.report)) << c.why;
  }
}

TEST_F(Locators, TheClassIsRegisteredOnceAtItsOwnSize) {
  RegisterLocatorClass();
  EXPECT_EQ(QxFactoryGetSize(h("Locator")), sizeof(Locator));
  // Registering a second time must leave the number of classes unchanged.
  const int count = QxFactoryCount();
  RegisterLocatorClass();
  EXPECT_EQ(QxFactoryCount(), count);
  CQxManaged* made = QxFactoryMake(h("Locator"));
  ASSERT_NE(dynamic_cast<Locator*>(made), nullptr);
  EXPECT_STREQ(made->GetClassName(), "Locator");
  // A locator read again takes the new one's place at its own address, whole.
  auto* fresh = static_cast<Locator*>(made);
  attribute(*fresh, "flag2", "1 1 1");
  fresh->ParseEnd(nullptr);
  Locator kept;
  attribute(kept, "door1", "1 1 1");
  kept.ParseEnd(nullptr);
  // kept held door1 (id 2) and fresh holds flag2 (id 4). Afterwards only the flag is found: the
  // contents are replaced, not merged. The test does not use fresh again after this call.
  kept.ReplaceWith(fresh);
  EXPECT_EQ(kept.total, 1);
  EXPECT_NE(kept.FindPoint(LOCATOR_FLAG, 4), nullptr);
  EXPECT_EQ(kept.FindPoint(LOCATOR_DOOR, 2), nullptr);
}

}  // namespace
}  // namespace restables
