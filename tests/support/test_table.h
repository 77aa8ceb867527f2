// A function table for binding module code in-process: every name of the loader's table, each
// answered by a function that returns 0 unless a test gives its own, and names a test leaves out.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zyr/zyr_table.h"

namespace testsupport {

inline const std::vector<const char*>& loaderTableNames() {
  static const std::vector<const char*> names = {
#define ZYR_GL_ENTRY(name) #name,
#include "zyr/zyr_gl_entries.inc"
#undef ZYR_GL_ENTRY
#define ZYR_ENTRY(ret, name, params, flags, failure) #name,
#include "zyr/zyr_entries.inc"
#undef ZYR_ENTRY
  };
  return names;
}

// Answers 0 in the result register: nothing, false, null or 0, whatever the prototype.
inline intptr_t tableNothing() { return 0; }

class TestTable {
 public:
  // Empty, or with every name of the loader's table (answered by a function that does nothing).
  explicit TestTable(bool everyName = true) {
    if (everyName)
      for (const char* name : loaderTableNames()) set(name, reinterpret_cast<void*>(&tableNothing));
  }

  template <typename Fn>
  TestTable& set(const char* name, Fn* function) {
    const uint32_t hash = zyrHashName(name);
    for (size_t i = 0; i < hashes_.size(); ++i)
      if (hashes_[i] == hash) {
        functions_[i] = reinterpret_cast<zyrFn>(function);
        return *this;
      }
    hashes_.push_back(hash);
    functions_.push_back(reinterpret_cast<zyrFn>(function));
    return *this;
  }

  // Appends a second entry under a name already present.
  template <typename Fn>
  TestTable& add(const char* name, Fn* function) {
    hashes_.push_back(zyrHashName(name));
    functions_.push_back(reinterpret_cast<zyrFn>(function));
    return *this;
  }

  TestTable& remove(const char* name) {
    const uint32_t hash = zyrHashName(name);
    for (size_t i = 0; i < hashes_.size();)
      if (hashes_[i] == hash) {
        hashes_.erase(hashes_.begin() + static_cast<long>(i));
        functions_.erase(functions_.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    return *this;
  }

  zyrFunctionTable* table() {
    record_.count = static_cast<uint32_t>(hashes_.size());
    record_.names = nullptr;
    record_.hashes = hashes_.data();
    record_.functions = functions_.data();
    record_.flags = nullptr;
    record_.unwrapped = functions_.data();
    return &record_;
  }

 private:
  std::vector<uint32_t> hashes_;
  std::vector<zyrFn> functions_;
  zyrFunctionTable record_{};
};

}  // namespace testsupport
