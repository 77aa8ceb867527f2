// For the online fuzz targets: the runtime bound once to the recording fakes for the life of the
// fuzzer (or of the corpus replay, which unbinds it at its end). A failed check ends the process,
// which is how a fuzzer learns of a fault.
#pragma once
#include <cstdlib>

#include "harness.h"

namespace onlinefuzz {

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
  g_bound = true;
}

inline void unbind() {
  QxCrtStop();
  harness::resetModule();
  g_bound = false;
}

}  // namespace onlinefuzz
