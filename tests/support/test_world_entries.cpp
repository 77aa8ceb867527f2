// The test world's counting entries, instantiated in this one file for every test program that
// includes test_world.h (see addCountingEntries there).
#include "support/test_world.h"

namespace testsupport {

template <size_t I>
intptr_t TestWorld::countedNothing() {
  const auto& names = loaderTableNames();
  if (I < names.size()) count(names[I]);
  return 0;
}

template <size_t... I>
void TestWorld::addCounting(TestTable& table, std::index_sequence<I...>) {
  const auto& names = loaderTableNames();
  ((I < names.size() ? (void)table.set(names[I], reinterpret_cast<void*>(&countedNothing<I>)) : (void)0), ...);
}

void TestWorld::addCountingEntries(TestTable& table) { addCounting(table, std::make_index_sequence<kMaxEntries>{}); }

}  // namespace testsupport
