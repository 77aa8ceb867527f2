// For the fuzz targets that read through files: the module bound to the recording fakes with the
// loader's real file device on a private "ram://" folder, once for the life of the fuzzer (or of
// the corpus replay, which unbinds it at its end). A failure here ends the process: the fuzzer
// would otherwise report faults of the set-up as faults of the input.
#pragma once
#include <cstdlib>

#include "harness.h"
#include "loader_side.h"
#include "qxcrt/bind.h"
#include "support/temp_folder.h"
#include "support/test_table.h"

namespace harness {

// Binds the module; addEntries(table) adds or replaces entries first. Returns the folder, which
// unbindFromFiles gives back.
template <typename AddEntries>
testsupport::TempFolder* bindOnFiles(AddEntries addEntries) {
  resetModule();
  auto* folder = new testsupport::TempFolder();
  if (!loaderside::startFiles(folder->path())) std::abort();
  testsupport::TestTable table = fakeTable();
  loaderside::addFileEntries(table);
  addEntries(table);
  if (QxAppBindLoaderTable(table.table()) != nullptr) std::abort();
  return folder;
}

inline testsupport::TempFolder* bindOnFiles() {
  return bindOnFiles([](testsupport::TestTable&) {});
}

inline void unbindFromFiles(testsupport::TempFolder*& folder) {
  loaderside::stopFiles();
  delete folder;
  folder = nullptr;
  resetModule();
}

}  // namespace harness
