// The standard GL ES and EGL names inside the module. Each is a forwarding function that jumps to
// the layer's implementation of the name (QxGL_ and the name) when the layer has one, else to the
// driver name (QxDrv_ and the name): a direct transfer with the caller's registers, so arguments
// and result pass unchanged and the forwarder adds no work. All are hidden: the module exports no
// GL name.
#include "gl/gl_layer.h"
#include "qxcrt/gl_driver.h"

asm(".pushsection .text\n"
// Marks the names the layer implements, for the choice below.
#define QX_GL_OWN(name) ".set qx_gl_own_" #name ", 1\n"
#define QX_GL_SEAM(name)
#include "gl/gl_entries.inc"
#undef QX_GL_OWN
#undef QX_GL_SEAM
#define ZYR_GL_ENTRY(name)                          \
  "\t.globl " #name "\n"                            \
  "\t.hidden " #name "\n"                           \
  "\t.type " #name ", @function\n"                  \
  "\t.p2align 4\n" #name ":\n"                      \
  ".ifdef qx_gl_own_" #name "\n"                    \
  "\tjmp QxGL_" #name "\n"                          \
  ".else\n"                                         \
  "\tjmp QxDrv_" #name "\n"                         \
  ".endif\n"                                        \
  "\t.size " #name ", .-" #name "\n"
#include "zyr/zyr_gl_entries.inc"
#undef ZYR_GL_ENTRY
    ".popsection\n");
