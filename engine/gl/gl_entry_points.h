// The layer's implementations of its entry points, declared from the standard prototypes: a
// definition that strays from its prototype does not compile, because the standard names jump to
// these with the caller's registers.
#pragma once
#include "zyr/zyr_gl.h"

extern "C" {
#define QX_GL_OWN(name) decltype(::name) QxGL_##name;
#define QX_GL_SEAM(name)
#include "gl/gl_entries.inc"
#undef QX_GL_OWN
#undef QX_GL_SEAM
}
