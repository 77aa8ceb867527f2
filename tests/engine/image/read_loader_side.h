// The loader's real decompression service for the image readers' tests, bound by name the way the
// file device is (loader_side.h): kept apart because the loader and the module name it alike.
#pragma once
#include "support/test_table.h"

namespace readtest {

// Starts the compression subsystem (the file device's start does not); false on failure.
bool startDecompression();
// Binds every zyrCompression entry of the table to the loader's own.
void addDecompression(testsupport::TestTable& table);

}  // namespace readtest
