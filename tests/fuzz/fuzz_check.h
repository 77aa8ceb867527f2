// What the loader's fuzz targets do when a property breaks: say which, then abort, so libFuzzer
// keeps the input as a crash.
#pragma once
#include <cstdio>
#include <cstdlib>

namespace fuzzcheck {

inline void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

}  // namespace fuzzcheck
