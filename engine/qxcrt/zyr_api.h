// The system layer as the game module calls it: every entry by its own name. Each name is a call
// stub in this module (stubs.cpp) that jumps through the slot that binding filled from the loader's
// table, so a call passes its arguments and result through untouched. An entry the loader did not
// export answers its failure value. The GL ES and EGL names come with zyr/zyr_gl.h.
// The extension kit's zyrEdk names are declared but have no stub: the module must not call them.
#pragma once
#include "zyr/zyr_types.h"

extern "C" {
#define ZYR_ENTRY(ret, name, params, flags, failure) ret name params;
#include "zyr/zyr_entries.inc"
#undef ZYR_ENTRY
}
