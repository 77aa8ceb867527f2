// The engine's runtime bound in this process to the loader's own file device, for the project's
// programs that make or check the demo data folder. Bare paths, "ram://" and "rom://" name files of
// the folder given (the loader lower-cases them); every other entry answers nothing, except the
// ones a program adds. What the engine reports through its error display is counted and, with
// Echo, printed to standard error.
#pragma once
#include <string>

#include "support/test_table.h"

namespace datahost {

using ExtraEntries = void (*)(testsupport::TestTable& table);

// False, with the reason on standard error, when the file device did not start on the folder.
bool Start(const std::string& folder, ExtraEntries extra = nullptr);
void Stop();
// Reports the engine showed since the start; each is also printed when echo is on (the default).
int ReportCount();
void SetEcho(bool on);

}  // namespace datahost
