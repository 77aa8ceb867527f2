// The loader's real file device for the runtime's tests, started on a private folder as "ram://".
// Kept apart from the module's declarations: the loader and the module name their functions alike.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_table.h"

namespace loaderside {

// Starts the configuration and the file device with "ram://" on the folder; false on failure.
bool startFiles(const std::string& folder);
void stopFiles();
// Also mounts "rom://" on the folder, as the loader does for its data folder; false on failure.
bool mountDataFolder(const std::string& folder);
// Binds every zyrFile and zyrCompression entry of the table to the loader's own; zyrFileOpen goes
// through a spy that records the mode the device was asked for.
void addFileEntries(testsupport::TestTable& table);
std::vector<std::string>& openModes();
// A game log's bytes a process that runs inputs without end (a fuzzer) keeps; later lines are dropped.
constexpr uint32_t kFuzzLogBytes = 1u << 20;
// Binds zyrFileWrite to one that keeps each game log ("verbose_*.log") within `bytes`: what a log
// is given past them is dropped as if written. For processes that run inputs without end.
void boundGameLogs(testsupport::TestTable& table, uint32_t bytes);
// Registers the loader's launcher ("zyrOSExec") and binds zyrExtGetHash to the loader's look-up,
// so the runtime's zyrOSExecExecute reaches the real launcher.
void addOsExecEntries(testsupport::TestTable& table);
// Lists a developer tool the launcher may start ([ZYR] "OSExecTool<slot>") and sets how long it
// waits for one (0: its own 30 seconds).
void allowTool(int slot, const std::string& path);
void setToolWait(int ms);
// Binds zyrKeyboardGetDisplayName to the loader's own, so key names are the loader's.
void addKeyNameEntry(testsupport::TestTable& table);

}  // namespace loaderside
