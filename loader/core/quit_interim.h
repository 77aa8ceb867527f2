// Interim forms of the device's quit request and yield: enough for an application's main loop to
// run until something asks it to quit, either the configured run time ([ZYR] "SysQuitAfterTime" or
// "AutoStop", milliseconds, the larger wins) or SIGINT/SIGTERM. The device core's full yield, with
// its callbacks, timers, device services and pauses, replaces this file and these two calls.
// Depends on: configuration, device (state), table (the loader lock).
#pragma once

// Called as the application starts: turns the configured run time into a deadline, clears earlier
// requests and catches SIGINT and SIGTERM (a second signal while a quit is pending has its
// default effect, so an application that never looks still ends).
void quitInterimArm();
// Called when the application has ended: forgets the deadline and restores the signal handlers.
void quitInterimDisarm();
