// Declarations of the loader's system-layer entry functions, made from the one entry list.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "zyr/zyr_types.h"

#define ZYR_ENTRY(ret, name, params, flags, failure) ret name params;
#include "zyr/zyr_entries.inc"
#undef ZYR_ENTRY
