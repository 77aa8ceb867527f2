// Fuzz target of the SDK's brand-name file ("brd/sdkident.ast", stored scrambled): any bytes are
// the file. The name read is never empty, fits its 256 bytes, ends in no line break and holds no
// zero; a file that gives no such name leaves the product's own; the name stays within the
// buffers of the texts it is put into.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "environment.h"
#include "fuzz/fuzz_check.h"
#include "support/temp_folder.h"

namespace {

using fuzzcheck::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testsupport::TempFolder sdk;
  static const bool ready = ::setenv("ZYR_DIR", sdk.path().c_str(), 1) == 0;
  check(ready, "ZYR_DIR set");
  sdk.write("brd/sdkident.ast", std::string(reinterpret_cast<const char*>(data), size));
  brandNameReload();
  const char* name = brandName();
  const size_t length = std::strlen(name);
  check(length > 0 && length <= 256, "a name of 1 to 256 bytes");
  check(name[length - 1] != '\n' && name[length - 1] != '\r', "no line break ends the name");
  std::string plain(reinterpret_cast<const char*>(data), size < 256 ? size : 256);
  brandScramble(plain.data(), plain.size());
  if (plain.find('\0') < plain.find_last_not_of("\r\n") + 1)
    check(std::strcmp(name, PRODUCT_NAME) == 0, "a name with a zero in it is not taken");

  char caption[64];
  productNameSubstitute("Quillmere v4.36.0 [1] by quillmere", caption, sizeof caption);
  check(std::strlen(caption) < sizeof caption, "the substituted text keeps its buffer");
  return 0;
}
