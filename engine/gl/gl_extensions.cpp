// The extensions the layer knows and the entry points it resolves for them. An extension counts
// as present when the driver's extension string names it and every one of its functions resolves:
// code that finds an extension present may call all of them.
#include <cstring>

#include "gl/gl_egl.h"

// A name's position is its index everywhere else: in the availability bytes, in QxGLExtensionIndex
// and in the numbers given to QX_EXT below. "GL_OES_mapbuffer" stands third and so is 2, the value
// of QX_GL_EXT_MAPBUFFER. A name inserted or moved here shifts those after it, and the enum and
// the QX_EXT numbers have to follow.
const char* const kQxGLExtensionNames[QX_GL_EXTENSION_COUNT] = {
    "GL_OES_fragment_precision_high", "GL_OES_texture_mirrored_repeat", "GL_OES_mapbuffer",
    "GL_OES_packed_depth_stencil", "GL_QCOM_perfmon_global_mode", "GL_OES_single_precision",
    "GL_OES_element_index_uint", "GL_OES_texture_cube_map", "GL_OES_texture_half_float_linear",
    "GL_IMG_user_clip_plane", "GL_NV_fence", "GL_OES_blend_equation_separate", "GL_OES_blend_subtract",
    "GL_EXT_read_format_bgra", "GL_OES_framebuffer_object", "GL_EXT_shader_texture_lod", "GL_ARM_rgba8",
    "GL_EXT_texture_compression_s3tc", "GL_QCOM_extended_get2", "GL_IMG_shader_binary",
    "GL_OES_extended_matrix_palette", "GL_OES_get_program_binary", "GL_OES_compressed_ETC1_RGB8_texture",
    "GL_OES_rgb8_rgba8", "GL_QCOM_writeonly_rendering", "GL_AMD_compressed_3DC_texture",
    "GL_IMG_texture_env_enhanced_fixed_function", "GL_APPLE_texture_format_BGRA8888",
    "GL_EXT_discard_framebuffer", "GL_OES_fixed_point", "GL_EXT_texture_compression_dxt1",
    "GL_OES_matrix_palette", "GL_ARB_texture_env_combine", "GL_IMG_multisampled_render_to_texture",
    "GL_OES_depth32", "GL_APPLE_texture_2D_limited_npot", "GL_OES_texture_npot",
    "GL_APPLE_framebuffer_multisample", "GL_ARM_mali_shader_binary", "GL_EXT_texture_format_BGRA8888",
    "GL_OES_blend_func_separate", "GL_OES_texture_half_float", "GL_OES_EGL_image", "GL_QCOM_extended_get",
    "GL_OES_vertex_half_float", "GL_ANGLE_framebuffer_multisample", "GL_QCOM_tiled_rendering",
    "GL_OES_stencil8", "GL_ATI_extended_texture_coordinate_data_formats", "GL_ANGLE_framebuffer_blit",
    "GL_AMD_program_binary_Z400", "GL_OES_stencil4", "GL_OES_stencil1", "GL_APPLE_texture_max_level",
    "GL_OES_texture_3D", "GL_OES_draw_texture", "GL_APPLE_rgb_422", "GL_VIV_shader_binary",
    "GL_OES_byte_coordinates", "GL_EXT_texture_lod_bias", "GL_AMD_performance_monitor",
    "GL_IMG_program_binary", "GL_OES_vertex_type_10_10_10_2", "GL_OES_query_matrix",
    "GL_OES_texture_env_crossbar", "GL_NV_coverage_sample", "GL_EXT_multi_draw_arrays",
    "GL_EXT_texture_type_2_10_10_10_REV", "GL_OES_fbo_render_mipmap", "GL_OES_compressed_paletted_texture",
    "GL_OES_vertex_array_object", "GL_OES_standard_derivatives", "GL_OES_texture_float",
    "GL_OES_texture_float_linear", "GL_EXT_texture_filter_anisotropic", "GL_NV_depth_nonlinear",
    "GL_EXT_blend_minmax", "GL_IMG_read_format", "GL_OES_depth24", "GL_OES_stencil_wrap",
    "GL_OES_matrix_get", "GL_OES_depth_texture", "GL_IMG_texture_compression_pvrtc",
    "GL_AMD_compressed_ATC_texture", "GL_QCOM_driver_control", "GL_ANGLE_texture_compression_dxt3",
    "GL_ANGLE_texture_compression_dxt5"};

namespace {

// The functions of each extension that has entry points, in resolution order.
struct ExtensionFunctions {
  // Position in kQxGLExtensionNames, and so also in the availability bytes.
  int index;
  // Points to one of the constant arrays below, which last as long as the program, so nothing is
  // copied or freed.
  const char* const* names;
  int count;
};

// The semicolon is part of the macro, which is why the uses below have none. The array takes its
// length from the names given, and QX_EXT derives the count from that, so a list can grow without
// a number to update.
#define QX_NAMES(var, ...) const char* const var[] = {__VA_ARGS__};
// The place in a list is the function number that QxGLExtensionEntry takes: here 0 is
// glMapBufferOES and 1 is glUnmapBufferOES. The forwarders at the end of the file use such
// numbers, so reordering a list would make them call the wrong function.
QX_NAMES(kMapBuffer, "glMapBufferOES", "glUnmapBufferOES", "glGetBufferPointervOES")
QX_NAMES(kSinglePrecision, "glDepthRangefOES", "glFrustumfOES", "glOrthofOES", "glClipPlanefOES",
         "glGetClipPlanefOES", "glClearDepthfOES")
QX_NAMES(kCubeMap, "glTexGenfOES", "glTexGenfvOES", "glTexGeniOES", "glTexGenivOES", "glTexGenxOES",
         "glTexGenxvOES", "glGetTexGenfvOES", "glGetTexGenivOES", "glGetTexGenxvOES")
QX_NAMES(kUserClipPlane, "glClipPlanefIMG", "glClipPlanexIMG")
QX_NAMES(kFence, "glDeleteFencesNV", "glGenFencesNV", "glIsFenceNV", "glTestFenceNV", "glGetFenceivNV",
         "glFinishFenceNV", "glSetFenceNV")
QX_NAMES(kBlendEquationSeparate, "glBlendEquationSeparateOES")
QX_NAMES(kBlendSubtract, "glBlendEquationOES")
QX_NAMES(kFramebufferObject, "glIsRenderbufferOES", "glBindRenderbufferOES", "glDeleteRenderbuffersOES",
         "glGenRenderbuffersOES", "glRenderbufferStorageOES", "glGetRenderbufferParameterivOES",
         "glIsFramebufferOES", "glBindFramebufferOES", "glDeleteFramebuffersOES", "glGenFramebuffersOES",
         "glCheckFramebufferStatusOES", "glFramebufferRenderbufferOES", "glFramebufferTexture2DOES",
         "glGetFramebufferAttachmentParameterivOES", "glGenerateMipmapOES")
QX_NAMES(kExtendedGet2, "glExtGetShadersQCOM", "glExtGetProgramsQCOM", "glExtIsProgramBinaryQCOM",
         "glExtGetProgramBinarySourceQCOM")
QX_NAMES(kProgramBinary, "glGetProgramBinaryOES", "glProgramBinaryOES")
QX_NAMES(kDiscardFramebuffer, "glDiscardFramebufferEXT")
QX_NAMES(kFixedPoint, "glAlphaFuncxOES", "glClearColorxOES", "glClearDepthxOES", "glClipPlanexOES",
         "glColor4xOES", "glDepthRangexOES", "glFogxOES", "glFogxvOES", "glFrustumxOES", "glGetClipPlanexOES",
         "glGetFixedvOES", "glGetLightxvOES", "glGetMaterialxvOES", "glGetTexEnvxvOES",
         "glGetTexParameterxvOES", "glLightModelxOES", "glLightModelxvOES", "glLightxOES", "glLightxvOES",
         "glLineWidthxOES", "glLoadMatrixxOES", "glMaterialxOES", "glMaterialxvOES", "glMultMatrixxOES",
         "glMultiTexCoord4xOES", "glNormal3xOES", "glOrthoxOES", "glPointParameterxOES",
         "glPointParameterxvOES", "glPointSizexOES", "glPolygonOffsetxOES", "glRotatexOES",
         "glSampleCoveragexOES", "glScalexOES", "glTexEnvxOES", "glTexEnvxvOES", "glTexParameterxOES",
         "glTexParameterxvOES", "glTranslatexOES")
QX_NAMES(kMatrixPalette, "glCurrentPaletteMatrixOES", "glLoadPaletteFromModelViewMatrixOES",
         "glMatrixIndexPointerOES", "glWeightPointerOES")
QX_NAMES(kMultisampledRenderToTexture, "glRenderbufferStorageMultisampleIMG",
         "glFramebufferTexture2DMultisampleIMG")
QX_NAMES(kFramebufferMultisample, "glRenderbufferStorageMultisampleAPPLE", "glResolveMultisampleFramebufferAPPLE")
QX_NAMES(kBlendFuncSeparate, "glBlendFuncSeparateOES")
QX_NAMES(kEglImage, "glEGLImageTargetTexture2DOES", "glEGLImageTargetRenderbufferStorageOES")
QX_NAMES(kExtendedGet, "glExtGetTexturesQCOM", "glExtGetBuffersQCOM", "glExtGetRenderbuffersQCOM",
         "glExtGetFramebuffersQCOM", "glExtGetTexLevelParameterivQCOM", "glExtTexObjectStateOverrideiQCOM",
         "glExtGetTexSubImageQCOM", "glExtGetBufferPointervQCOM")
QX_NAMES(kTiledRendering, "glStartTilingQCOM", "glEndTilingQCOM")
QX_NAMES(kDrawTexture, "glDrawTexsOES", "glDrawTexiOES", "glDrawTexxOES", "glDrawTexsvOES", "glDrawTexivOES",
         "glDrawTexxvOES", "glDrawTexfOES", "glDrawTexfvOES")
QX_NAMES(kQueryMatrix, "glQueryMatrixxOES")
QX_NAMES(kMultiDrawArrays, "glMultiDrawArraysEXT", "glMultiDrawElementsEXT")
QX_NAMES(kVertexArrayObject, "glBindVertexArrayOES", "glDeleteVertexArraysOES", "glGenVertexArraysOES",
         "glIsVertexArrayOES")
QX_NAMES(kDriverControl, "glGetDriverControlsQCOM", "glGetDriverControlStringQCOM", "glEnableDriverControlQCOM",
         "glDisableDriverControlQCOM")
#undef QX_NAMES

#define QX_EXT(index, names) {index, names, static_cast<int>(sizeof(names) / sizeof(names[0]))}
constexpr ExtensionFunctions kFunctions[] = {
    QX_EXT(2, kMapBuffer),         QX_EXT(5, kSinglePrecision),
    QX_EXT(7, kCubeMap),           QX_EXT(9, kUserClipPlane),
    QX_EXT(10, kFence),            QX_EXT(11, kBlendEquationSeparate),
    QX_EXT(12, kBlendSubtract),    QX_EXT(14, kFramebufferObject),
    QX_EXT(18, kExtendedGet2),     QX_EXT(21, kProgramBinary),
    QX_EXT(28, kDiscardFramebuffer), QX_EXT(29, kFixedPoint),
    QX_EXT(31, kMatrixPalette),    QX_EXT(33, kMultisampledRenderToTexture),
    QX_EXT(37, kFramebufferMultisample), QX_EXT(40, kBlendFuncSeparate),
    QX_EXT(42, kEglImage),         QX_EXT(43, kExtendedGet),
    QX_EXT(46, kTiledRendering),   QX_EXT(55, kDrawTexture),
    QX_EXT(63, kQueryMatrix),      QX_EXT(66, kMultiDrawArrays),
    QX_EXT(70, kVertexArrayObject), QX_EXT(84, kDriverControl)};
#undef QX_EXT

// Evaluated by the compiler, so that g_entries has exactly one slot for each listed function and
// follows any change to the lists.
constexpr int totalFunctions() {
  int n = 0;
  for (const ExtensionFunctions& f : kFunctions) n += f.count;
  return n;
}
constexpr int kTotalFunctions = totalFunctions();

// The resolved entry points, extension after extension in the order above.
QxGLProc g_entries[kTotalFunctions];

// Where an extension's functions start in g_entries, and how many it has; -1 for none.
int firstOf(int extension, int* count) {
  // The start is the sum of the counts before the extension. For index 7 those are 3 (index 2) and
  // 6 (index 5), so its nine functions take the slots 9 to 17.
  int first = 0;
  for (const ExtensionFunctions& f : kFunctions) {
    if (f.index == extension) {
      *count = f.count;
      return first;
    }
    first += f.count;
  }
  *count = 0;
  // Not 0, which is a real start: the slots of the first extension in the table begin there.
  return -1;
}

}  // namespace

QxGLProc QxGLExtensionEntry(int extension, int function) {
  int count;
  const int first = firstOf(extension, &count);
  // The tests run from left to right, so the array is read only with a known extension and a
  // function number within its list. For extension 21 and function 1 the start is 48 and the slot
  // read is 49.
  return first < 0 || function < 0 || function >= count ? nullptr : g_entries[first + function];
}

// An unknown extension or a number outside its list is ignored without a sign to the caller. The
// availability byte is not touched, and the next resolving overwrites what was set here.
void QxGLSetExtensionEntry(int extension, int function, QxGLProc entry) {
  int count;
  const int first = firstOf(extension, &count);
  if (first >= 0 && function >= 0 && function < count) g_entries[first + function] = entry;
}

// Sets the availability bytes from the extension string and resolves the entry points; the
// default framebuffer is read between the two (gl_egl.cpp).
void QxGLDetectExtensionNames(const char* extensions, int32_t glVersion, uint8_t* available) {
  // glGetString can return null, for instance without a current context, and strstr must not be
  // given that.
  if (!extensions) extensions = "";
  // Writes every byte, so nothing is carried over from an earlier context.
  for (int i = 0; i < QX_GL_EXTENSION_COUNT; ++i)
    available[i] = std::strstr(extensions, kQxGLExtensionNames[i]) != nullptr;
  // The driver may announce this format under another name, which counts as the same extension.
  if (std::strstr(extensions, "GL_ATI_texture_compression_atitc")) available[QX_GL_EXT_ATC_TEXTURE] = 1;
  // Version 0x101 is ES 1.1. From there on, 0x200 included, the extension counts as present
  // without being named in the string.
  if (glVersion >= 0x101) available[QX_GL_EXT_TEXTURE_ENV_COMBINE] = 1;
}

// Goes through the table in the order firstOf counts in, so both agree on the slots. It needs the
// bytes from QxGLDetectExtensionNames and may turn a 1 into a 0, never the reverse.
void QxGLResolveExtensionEntries(uint8_t* available) {
  int first = 0;
  for (const ExtensionFunctions& f : kFunctions) {
    // Cleared before the byte is looked at, so an extension that the new context lacks does not
    // keep pointers from the former one.
    for (int i = 0; i < f.count; ++i) g_entries[first + i] = nullptr;
    if (available[f.index])
      for (int i = 0; i < f.count; ++i) {
        // Asked through the layer and not straight from EGL, so that the two program-binary names
        // resolve to the layer's own functions.
        g_entries[first + i] = QxGLGetProcAddress(f.names[i]);
        if (!g_entries[first + i]) {
          // Absent as a whole: none of its functions is handed out.
          available[f.index] = 0;
          // Clears the slots filled before the failure. If the third of four names is missing, i
          // is 2 and slots 0 and 1 are cleared; slot 2 is null already and slot 3 was not reached.
          for (int k = 0; k < i; ++k) g_entries[first + k] = nullptr;
          break;
        }
      }
    // Stands outside the test, so an absent extension keeps its empty slots. Skipping them would
    // shift the start of every later extension away from what firstOf computes.
    first += f.count;
  }
}

// Called by QxGLEglReset. The availability bytes are not cleared here, as they are part of the
// state that the reset zeroes itself.
void QxGLForgetExtensionEntries() {
  for (QxGLProc& entry : g_entries) entry = nullptr;
}

// The extension forwarders of code written against the extension: each calls the entry point
// resolved for it, and answers nothing when that was not resolved.
extern "C" {
// The type comes from the prototype of glMapBufferOES, but decltype only names it and calls
// nothing. That matters because inside the module this name is the forwarder to this very
// function. A caller gets null when the entry is not resolved, as it would for a failed mapping.
void* QxGL_glMapBufferOES(GLenum target, GLenum access) {
  auto map = reinterpret_cast<decltype(&glMapBufferOES)>(QxGLExtensionEntry(QX_GL_EXT_MAPBUFFER, 0));
  return map ? map(target, access) : nullptr;
}
// GL_FALSE is also what GL answers when the buffer's contents were lost, so a caller that checks
// the result treats an unresolved entry as a failure.
GLboolean QxGL_glUnmapBufferOES(GLenum target) {
  auto unmap = reinterpret_cast<decltype(&glUnmapBufferOES)>(QxGLExtensionEntry(QX_GL_EXT_MAPBUFFER, 1));
  return unmap ? unmap(target) : GL_FALSE;
}
// The slot normally holds QxGLProgramBinary, since the resolving goes through QxGLGetProcAddress,
// so program is a name of the layer. When the entry is not resolved the call does nothing and
// raises no GL error here.
void QxGL_glProgramBinaryOES(GLuint program, GLenum format, const void* binary, GLint length) {
  auto load = reinterpret_cast<void (*)(GLuint, GLenum, const void*, GLint)>(QxGLExtensionEntry(QX_GL_EXT_GET_PROGRAM_BINARY, 1));
  if (load) load(program, format, binary, length);
}
}

// The extension names inside the module are hidden forwarders to the functions above, as the
// standard names are (gl_entries.cpp).
#define QX_GL_EXT_FORWARDER(name)                   \
  "\t.globl " #name "\n"                            \
  "\t.hidden " #name "\n"                           \
  "\t.type " #name ", @function\n"                  \
  "\t.p2align 4\n" #name ":\n"                      \
  "\tjmp QxGL_" #name "\n"                          \
  "\t.size " #name ", .-" #name "\n"
// Each forwarder is a single jump, so the arguments, the return address and the result pass
// through untouched. The jump finds its target by the plain symbol name, which is why the
// functions above have to stay extern "C". The closing .popsection gives the compiler back the
// section it was writing to.
asm(".pushsection .text\n"
    QX_GL_EXT_FORWARDER(glMapBufferOES)
    QX_GL_EXT_FORWARDER(glUnmapBufferOES)
    QX_GL_EXT_FORWARDER(glProgramBinaryOES)
    ".popsection\n");
#undef QX_GL_EXT_FORWARDER
