// For the settlements' fuzz targets: the runtime bound once to a table that answers every entry
// with 0, for the life of the fuzzer (or of the corpus replay, which unbinds it at its end). A
// failed check ends the process, which is how a fuzzer learns of a fault.
#pragma once
#include <cstdlib>

#include "frame/game_reset.h"
#include "harness.h"

namespace settlementsfuzz {

inline bool g_bound = false;

inline void check(bool ok) {
  if (!ok) std::abort();
}

inline void bindOnce() {
  if (g_bound) return;
  harness::resetModule();
  testsupport::TestTable table = harness::fakeTable();
  check(QxAppBindLoaderTable(table.table()) == nullptr);
  QxCrtStart();
  GameResetAll();
  g_bound = true;
}

inline void unbind() {
  GameResetAll();
  QxCrtStop();
  harness::resetModule();
  g_bound = false;
}

}  // namespace settlementsfuzz
