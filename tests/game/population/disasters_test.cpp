// Disasters and wonder events: a full list gives the node of its longest-waiting entry to the new
// one, a point that is no number is not recorded, and plots rebuilt while wonders are suppressed
// (the level start's rebuild) announce nothing while later ones do.
#include "population/disasters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "frame/world.h"
#include "game/settlements/building_fixture.h"
#include "support/test_world.h"

namespace {

class Events : public testsupport::GameTest {
 protected:
  void SetUp() override { ASSERT_TRUE(WorldCreate()); }
  void TearDown() override { WorldDestroy(); }
};

// Both lists through one view, so that one table of cases covers them.
struct EventList {
  const char* name;
  int capacity;
  float lifetime;  // the frame frees an entry older than this
  std::function<void(float x)> add;
  std::function<std::vector<float*>()> active;  // (x, age) of each entry, newest first
};

template <typename T>
std::vector<float*> entries(ObjectPool<T>& pool) {
  std::vector<float*> out;
  for (T* n = pool.First(); n; n = pool.Next(n)) out.push_back(&n->position[0]);
  return out;
}
template <typename T>
float& ageOf(ObjectPool<T>& pool, float* position) {
  for (T* n = pool.First(); n; n = pool.Next(n))
    if (&n->position[0] == position) return n->age;
  static float none = -1;
  return none;
}

EventList disasters() {
  return {"disasters", DISASTER_POOL_SIZE, 4.0f, [](float x) { AddDisaster(x, 1, 2); },
          [] { return entries(G->disasters); }};
}
EventList wonders() {
  return {"wonders", WONDER_EVENT_POOL_SIZE, 1.0f, [](float x) { AddWonderEvent(x, 1, 2, 0); },
          [] { return entries(G->wonderEvents); }};
}
float& age(const EventList& list, float* position) {
  return list.capacity == DISASTER_POOL_SIZE ? ageOf(G->disasters, position) : ageOf(G->wonderEvents, position);
}

TEST_F(Events, AFullListHandsTheLongestWaitingEntrysNodeToTheNewOneWithinItsLifetime) {
  for (const EventList& list : {disasters(), wonders()}) {
    SCOPED_TRACE(list.name);
    // Entries recorded one after another, each frame of the list's lifetime split evenly, so the
    // oldest is still younger than the lifetime when the list is full.
    const float step = list.lifetime / static_cast<float>(list.capacity + 1);
    for (int i = 0; i < list.capacity; ++i) {
      for (float* p : list.active()) age(list, p) += step;
      list.add(static_cast<float>(i));
    }
    std::vector<float*> before = list.active();
    ASSERT_EQ(before.size(), static_cast<size_t>(list.capacity));
    float* oldest = before.back();
    ASSERT_EQ(oldest[0], 0.0f);
    ASSERT_LT(age(list, oldest), list.lifetime);

    list.add(100.0f);
    const std::vector<float*> after = list.active();
    EXPECT_EQ(after, before) << "no node changes its place in the list";
    EXPECT_EQ(oldest[0], 100.0f);
    EXPECT_EQ(oldest[1], 1.0f);
    EXPECT_EQ(oldest[2], 2.0f);
    EXPECT_EQ(age(list, oldest), 0.0f);
    for (size_t i = 0; i + 1 < after.size(); ++i)
      EXPECT_EQ(after[i][0], static_cast<float>(list.capacity - 1 - static_cast<int>(i))) << "the rest stay";
  }
}

TEST_F(Events, AmongEqualAgesTheFirstInListOrderIsReplaced) {
  for (const EventList& list : {disasters(), wonders()}) {
    SCOPED_TRACE(list.name);
    for (int i = 0; i < list.capacity; ++i) list.add(static_cast<float>(i));
    list.add(100.0f);
    const std::vector<float*> all = list.active();
    EXPECT_EQ(all.front()[0], 100.0f) << "the newest, first in the list, had waited as long as any";
    EXPECT_EQ(all.back()[0], 0.0f);
  }
}

TEST_F(Events, AWonderKeepsItsKindAndSuppressedWondersAndPointsThatAreNoNumberRecordNothing) {
  AddWonderEvent(10, 20, 3, 2);
  ASSERT_EQ(G->wonderEvents.activeCount, 1);
  EXPECT_EQ(G->wonderEvents.First()->kind, 2);

  SetWonderEventsSuppressed(1);
  AddWonderEvent(11, 20, 3, 0);
  EXPECT_EQ(G->wonderEvents.activeCount, 1);
  AddDisaster(11, 20, 3);
  EXPECT_EQ(G->disasters.activeCount, 1) << "only wonders are suppressed";
  SetWonderEventsSuppressed(0);

  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, inf}) {
    AddDisaster(bad, 1, 1);
    AddDisaster(1, 1, bad);
    AddWonderEvent(1, bad, 1, 0);
  }
  EXPECT_EQ(G->disasters.activeCount, 1);
  EXPECT_EQ(G->wonderEvents.activeCount, 1);
  EXPECT_EQ(G->wonderEvents.First()->position[0], 10.0f) << "the recorded one is untouched";
}

class PlotWonders : public testsupport::PlotWorld {};

TEST_F(PlotWonders, PlotsRebuiltWhileWondersAreSuppressedAnnounceNothingAndLaterPlotsDo) {
  island(64, 64, 8, 8);
  SetWonderEventsSuppressed(1);
  rebuild();
  SetWonderEventsSuppressed(0);
  ASSERT_FALSE(livePlots().empty());
  EXPECT_EQ(G->wonderEvents.activeCount, 0);

  island(200, 200, 8, 8);
  rebuild();
  ASSERT_EQ(G->wonderEvents.activeCount, 1);
  const WonderEvent* w = G->wonderEvents.First();
  EXPECT_EQ(w->kind, 0) << "a plot's wonder is admired wide-eyed";
  EXPECT_EQ(w->position[0], 200.0f);
  EXPECT_EQ(w->position[1], 200.0f);
}

}  // namespace
