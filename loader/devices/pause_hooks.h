// What each device does around a pause, gathered into the one record the device core keeps.
#pragma once

// Installed by the loader's start-up, before the subsystems start.
void devicesInstallPauseHooks();
