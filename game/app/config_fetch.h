// The two ways a data file reaches the registry from elsewhere: a URL read over HTTP (only from the
// hosts the settings list) and a server fetch of a file the data folder lacks. Both waits yield to
// the system layer and end within the setting's bound. The registry's side of them (ReadConfigUrl,
// FetchDataFileFromServer) is declared with the registry, in frame/config_files.h; what is here the
// fetch and its tests use alone.
#pragma once
#include <cstdint>

#include "frame/config_files.h"

constexpr int CONFIG_HTTP_BODY_SIZE = 65536;  // a body fits with its terminating zero
constexpr int CONFIG_FETCH_SECONDS_DEFAULT = 30;

// States of the URL read.
enum ConfigHttpState : int32_t {
  CONFIG_HTTP_IDLE = 0,
  CONFIG_HTTP_IN_FLIGHT = 1,
  CONFIG_HTTP_COMPLETE = 2,
  CONFIG_HTTP_FAILED = 3,
};

// The state of the latest URL read (ConfigHttpState).
int32_t GetConfigHttpState();
// True when the settings list the URL's host.
bool IsConfigUrlAllowed(const char* url);
// The bound of a fetch or a URL read in milliseconds.
int64_t ConfigFetchBoundMs();
