// The application's environment: a small fixed table. Nothing in the system adds to it, so the
// platform's own variables never leak into the game.
#include <cerrno>
#include <cstring>

#include "qxcrt/qxcrt.h"

namespace {

constexpr int kEnvironmentEntries = 16;
const char* g_environment[kEnvironmentEntries] = {"HOME=/"};

}  // namespace

namespace qxcrt {

char* getenv(const char* name) {
  if (!name) {
    QxCrtErrno() = EINVAL;
    return nullptr;
  }
  const size_t length = std::strlen(name);
  for (const char* entry : g_environment) {
    if (!entry) break;
    if (std::strncmp(entry, name, length) == 0 && entry[length] == '=')
      return const_cast<char*>(entry + length + 1);
  }
  return nullptr;
}

}  // namespace qxcrt
