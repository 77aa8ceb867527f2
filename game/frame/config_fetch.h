// The two ways a data file reaches the registry from elsewhere: a URL read over HTTP (only from the
// hosts the settings list) and a server fetch of a file the data folder lacks. Both waits yield to
// the system layer and end within the setting's bound. Private to the file registry.
#pragma once
#include <cstdint>

#include "frame/config_files.h"

// Reads the URL's body and hands its lines to the handler; true when the load counts as done.
bool ReadConfigUrl(const char* url, ConfigLineHandler handler);
// The state of the latest URL read (ConfigHttpState).
int32_t GetConfigHttpState();
// True when the settings list the URL's host.
bool IsConfigUrlAllowed(const char* url);
// The bound of a fetch or a URL read in milliseconds.
int64_t ConfigFetchBoundMs();
