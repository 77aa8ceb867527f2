// For the fuzz targets that read through files: the module bound to the recording fakes with the
// loader's real file device on a private "ram://" folder, once for the life of the fuzzer (or of
// the corpus replay, which unbinds it at its end). A failure here ends the process: the fuzzer
// would otherwise report faults of the set-up as faults of the input.
//
// A fuzzer never unbinds: the folder is removed when the process exits (a crash may leave it, beside
// its artifact), and the game's log in it keeps to kFuzzLogBytes, however many inputs it logs.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "harness.h"
#include "loader_side.h"
#include "qxcrt/bind.h"
#include "support/temp_folder.h"
#include "support/test_table.h"

namespace harness {

constexpr uint32_t kFuzzLogBytes = loaderside::kFuzzLogBytes;

// The folders bound and not yet given back, removed at exit.
inline std::vector<testsupport::TempFolder*>& boundFolders() {
  static std::vector<testsupport::TempFolder*> folders;
  return folders;
}
inline void removeBoundFolders() {
  for (testsupport::TempFolder* folder : boundFolders()) delete folder;
  boundFolders().clear();
}

// Binds the module; addEntries(table) adds or replaces entries first. Returns the folder, which
// unbindFromFiles gives back.
template <typename AddEntries>
testsupport::TempFolder* bindOnFiles(AddEntries addEntries) {
  resetModule();
  auto* folder = new testsupport::TempFolder();
  // The list first, so that the removal registered after it runs before the list goes.
  boundFolders().push_back(folder);
  static const bool removedAtExit = std::atexit(removeBoundFolders) == 0;
  (void)removedAtExit;
  if (!loaderside::startFiles(folder->path())) std::abort();
  testsupport::TestTable table = fakeTable();
  loaderside::addFileEntries(table);
  loaderside::boundGameLogs(table, kFuzzLogBytes);
  addEntries(table);
  if (QxAppBindLoaderTable(table.table()) != nullptr) std::abort();
  return folder;
}

inline testsupport::TempFolder* bindOnFiles() {
  return bindOnFiles([](testsupport::TestTable&) {});
}

inline void unbindFromFiles(testsupport::TempFolder*& folder) {
  loaderside::stopFiles();
  auto& folders = boundFolders();
  folders.erase(std::remove(folders.begin(), folders.end(), folder), folders.end());
  delete folder;
  folder = nullptr;
  resetModule();
}

}  // namespace harness
