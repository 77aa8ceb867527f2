// Fuzz target of the loader's check that a game module holds every byte its program headers map:
// any bytes are written as the module file. A file that is no 64-bit ELF object always passes (the
// library loader refuses it itself); a refusal always says why; nothing reads outside the file or
// allocates without a bound.
#include <elf.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "loader.h"

namespace {

using fuzzcheck::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One file for the whole run, rewritten for each input, with no name left behind: the check
  // opens it again through the descriptor's own path.
  static int fd = -1;
  static char path[64];
  if (fd < 0) {
    char name[] = "/tmp/varnok-module-header.XXXXXX";
    fd = ::mkstemp(name);
    check(fd >= 0, "a temporary module file");
    ::unlink(name);
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  }
  check(::ftruncate(fd, 0) == 0 && ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size), "the module written");

  char why[600] = "";
  const bool whole = appModuleFileWhole(path, why, sizeof why);
  const bool elf64 = size >= sizeof(Elf64_Ehdr) && std::memcmp(data, ELFMAG, SELFMAG) == 0 && data[EI_CLASS] == ELFCLASS64;
  if (!elf64) check(whole, "a file that is no 64-bit ELF object is left to the library loader");
  if (!whole) check(std::strstr(why, "is damaged or incomplete") != nullptr, "a refusal says why");
  return 0;
}
