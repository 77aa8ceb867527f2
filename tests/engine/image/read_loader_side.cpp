/*
 * Starts the compression subsystem and puts the address of each zyrCompression function into a
 * test table, picked by prefix from the shared entry list.
 */
#include "read_loader_side.h"

#include <cstring>

#include "entries.h"
#include "subsystems.h"

namespace readtest {

bool startDecompression() { return subsystemsStart(SUBSYS_COMPRESSION) == 0; }

void addDecompression(testsupport::TestTable& table) {
#define ZYR_ENTRY(ret, name, params, flags, failure) \
  if (std::strncmp(#name, "zyrCompression", 14) == 0) table.set(#name, &::name);
#include "zyr/zyr_entries.inc"
#undef ZYR_ENTRY
}

}  // namespace readtest
