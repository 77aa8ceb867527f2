// The call stubs: one function for each name of the bind list, hidden inside the module. The system
// layer's own entries go under their own names; the GL ES and EGL entries under their driver names
// (QxDrv_ and the name, gl_driver.h), because the standard GL names belong to the GL layer.
// A stub is an indirect jump through its slot of the bind list, so arguments, calling convention
// and result pass through untouched whatever the prototype. A stub whose slot is empty (the loader
// did not export the name) goes to the name's failure path instead: it reports the name once and
// returns the entry's failure value (0 for the GL ES and EGL entries), where a jump through the
// empty slot would crash.
// The stubs are assembled from the one entry list at compile time; nothing is made at run time.
#include "qxcrt/bind.h"
#include "qxcrt/zyr_api.h"
#include "qxcrt/gl_driver.h"

extern "C" void QxAppReportUnbound(int index);

namespace {

// Each name's position in the bind list (the extension kit's names come after its end).
enum BindIndex : int {
#define ZYR_GL_ENTRY(name) QX_BIND_##name,
#include "zyr/zyr_gl_entries.inc"
#undef ZYR_GL_ENTRY
#define ZYR_ENTRY(ret, name, params, flags, failure) QX_BIND_##name,
#include "zyr/zyr_entries.inc"
#undef ZYR_ENTRY
};

}  // namespace

// The stubs count with this literal; it must be the bind list's length.
#define QX_BIND_LIMIT 515
static_assert(QX_BIND_LIMIT == QX_APP_BIND_COUNT, "the stubs cover exactly the bind list");

// The failure paths of the system layer's own entries, each with the entry's prototype.
extern "C" {
#define ZYR_ENTRY(ret, name, params, flags, failure)                            \
  __attribute__((used, visibility("hidden"))) ret qxUnbound_##name params {    \
    QxAppReportUnbound(QX_BIND_##name);                                         \
    return failure;                                                             \
  }
#include "zyr/zyr_entries.inc"
#undef ZYR_ENTRY
}

#define QX_STRING2(x) #x
#define QX_STRING(x) QX_STRING2(x)

// Slot address: the bind list, plus 32 bytes an entry, plus 16 to the bound function.
#define QX_STUB_HEAD(name)                                                       \
  ".if qx_bind_index < " QX_STRING(QX_BIND_LIMIT) "\n"                           \
  "\t.globl " #name "\n"                                                         \
  "\t.hidden " #name "\n"                                                        \
  "\t.type " #name ", @function\n"                                               \
  "\t.p2align 4\n" #name ":\n"                                                   \
  "\tmovq QxAppBindList+16+32*qx_bind_index(%rip), %r11\n"                      \
  "\ttestq %r11, %r11\n"                                                         \
  "\tjz 1f\n"                                                                    \
  "\tjmp *%r11\n"                                                                \
  "1:\t"
#define QX_STUB_TAIL(name)                                                       \
  "\t.size " #name ", .-" #name "\n"                                             \
  ".endif\n"                                                                     \
  ".set qx_bind_index, qx_bind_index + 1\n"

// One statement, so that the counter runs over the entries in list order.
asm(".pushsection .text\n"
    ".set qx_bind_index, 0\n"
    // The GL ES and EGL failure path: report, then 0 in every result register.
    "\t.p2align 4\n"
    "qxUnboundZero:\n"
    "\tsubq $8, %rsp\n"
    "\tcall QxAppReportUnbound\n"
    "\taddq $8, %rsp\n"
    "\txorl %eax, %eax\n"
    "\txorl %edx, %edx\n"
    "\tpxor %xmm0, %xmm0\n"
    "\tret\n"
#define ZYR_GL_ENTRY(name)                                                                     \
  QX_STUB_HEAD(QxDrv_##name) "movl $qx_bind_index, %edi\n\tjmp qxUnboundZero\n" QX_STUB_TAIL(QxDrv_##name)
#include "zyr/zyr_gl_entries.inc"
#undef ZYR_GL_ENTRY
#define ZYR_ENTRY(ret, name, params, flags, failure) \
  QX_STUB_HEAD(name) "jmp qxUnbound_" #name "\n" QX_STUB_TAIL(name)
#include "zyr/zyr_entries.inc"
#undef ZYR_ENTRY
    ".popsection\n");
