// One game per writable folder. Two loaders on one folder (a second start while the first still
// runs, as a double click makes) would write the same temporary and save files and damage each
// other's saves, so the loader holds an advisory lock on its writable folder from its start-up to
// its end. The lock is on the folder itself (nothing is added to it), and the operating system
// lets it go however the process ends, so a killed game leaves nothing stale behind.
#pragma once

// Holds the lock of the native folder; true when held (already, or now). False only when another
// process holds it; a folder that cannot be opened or locked at all is not guarded.
bool instanceLockTake(const char* nativeFolder);
// Lets the lock go (the loader's end).
void instanceLockRelease();
