// The GL ES and EGL entries of the system layer under their driver names. Each is a call stub
// (stubs.cpp) that jumps through the slot binding filled, exactly as the system layer's own
// entries do; an unbound one answers 0. Only the GL layer (engine/gl) calls them: everything else
// calls the standard names, which are the layer's entry points.
#pragma once
#include "zyr/zyr_gl.h"

extern "C" {
#define ZYR_GL_ENTRY(name) decltype(::name) QxDrv_##name;
#include "zyr/zyr_gl_entries.inc"
#undef ZYR_GL_ENTRY
}
