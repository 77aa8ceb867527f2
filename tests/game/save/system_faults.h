// A shim over the system's open for the save tests, beneath the loader's real file device: armed
// with a file name and a reason, the open that would create a file of that name fails with that
// reason, as a read-only disk (EROFS), a full one (ENOSPC), a used-up quota (EDQUOT) or a failing
// disk (EIO) fail it, so the device's own error detail carries the system's text. The sync of a
// file and the rename of a named one fail the same way when armed. Every other call, and every
// call while disarmed, goes to the system. Kept apart from the file-fault aid, which
// stands above the device and is linked into other test programs too.
#pragma once

namespace systemfaults {

// name: a path's last component ("temporarysavefile.bin"); error: an errno value.
void failCreate(const char* name, int error);
// Every sync of a file fails with the reason, as a failing disk fails the sync of what it cached.
void failSync(int error);
// A rename of the file of that name (the name it had) fails with the reason.
void failRename(const char* name, int error);
void disarm();

}  // namespace systemfaults
