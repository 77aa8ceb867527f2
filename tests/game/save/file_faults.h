// Faults and stops in the file entries the save uses, for the game's tests: the loader's real file
// device answers, unless a planned fault says otherwise, and a step hook sees every call first.
// Kept apart from the module's declarations: the loader and the module name their functions alike.
#pragma once
#include <cstdint>

#include "support/test_table.h"

namespace filefaults {

enum class Fault {
  None,
  CreateTemporary,  // the temporary save file cannot be opened for writing
  ShortWrite,       // a write to the temporary file moves one byte less than asked
  FlushTemporary,   // the disk is full when the temporary file is flushed
  SyncTemporary,    // ... or synced
  CloseTemporary,   // ... or closed (the handle is released all the same)
  Replace,          // the rename of `from` onto `to` fails
  ShortWriteTo,     // a write to a file opened for writing whose name begins with `from` (its last
                    // path component) moves one byte less than asked
  SyncFolder,       // every sync of a folder fails
};

struct Plan {
  Fault fault = Fault::None;
  const char* from = "";  // for Replace: the file names, matched at the end of the paths; for
                          // ShortWriteTo: the start of the file's name
  const char* to = "";
};

void arm(const Plan& plan);
void disarm();

// Called with the entry's name before every call of a wrapped entry; null for none.
using StepHook = void (*)(const char* entry);
void setStepHook(StepHook hook);

// With true, the syncs only flush: a killed process loses nothing the operating system holds, so
// tests of kills need not wait for the disk. Still a step each.
void skipDiskSync(bool skip);

// Binds the wrapped entries over the module's bound table (a test world's), disarmed.
void bindOverWorld();

// Puts the wrapped file entries (open, read, write, flush, sync, close, replace, rename, delete and
// the folder sync) into the table; binding it over a world's table replaces only those slots.
void addEntries(testsupport::TestTable& table);

}  // namespace filefaults
