// The world built as the game's boot builds it, without the splash frames: the world record, the
// game services (the boot tables among them), the preparations, and every boot step to the end of
// the manifest (the first level starts at step 18). For tests (TestWorld::bootWorld) and
// benchmarks; the module must be bound to a table with the file entries.
#pragma once
#include <cstdio>

#include "app/boot_steps.h"
#include "frame/boot_results.h"
#include "frame/frame_state.h"
#include "frame/world.h"

namespace testsupport {

constexpr int kBootStepLimit = 1 << 16;  // the numbered steps and a manifest's lines

// True when the boot completed. The balance files are read from "BalanceFiles_b1.4" unless a
// folder was named before.
inline bool BootWorld() {
  if (!WorldCreate()) return false;
  if (!gFrame.BalanceFolderName[0])
    std::snprintf(gFrame.BalanceFolderName, sizeof gFrame.BalanceFolderName, "BalanceFiles_b1.4");
  InitGameServices();
  PrepareBoot();
  for (int step = 0; step < kBootStepLimit && InitialiseDataStep() == 0; ++step) {
  }
  return IsBootComplete();
}

}  // namespace testsupport
