// Every standard GL ES and EGL name inside the module reaches the driver with its arguments
// unchanged and returns the driver's result: the layer's entry points (with the cache off, so
// nothing is dropped) and the names that go to the driver directly. The layer's error delay.
#include <tuple>
#include <type_traits>

#include "gl_fixture.h"

namespace {

using gltest::GlLayer;

// Writable room for whatever an entry writes through a pointer argument.
alignas(16) unsigned char g_scratch[1 << 16];

template <typename T>
T argumentAt(size_t i) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(g_scratch + 64 * i);
  else if constexpr (std::is_floating_point_v<T>)
    return static_cast<T>(0.25 + static_cast<double>(i));
  else
    return static_cast<T>(3 + i);  // small: a count, a size or a name, never a known query
}

template <typename... A, size_t... I>
std::tuple<A...> arguments(std::index_sequence<I...>) {
  return std::tuple<A...>(argumentAt<A>(I)...);
}

// Entries whose recorder answers by its own rules (strings, names, configs) rather than the
// plain result.
bool answersByRule(const std::string& name) {
  static const char* const kNames[] = {"glGetString",      "glGetError",        "glGenTextures",
                                       "glGenBuffers",     "glGenFramebuffers", "glGenRenderbuffers",
                                       "glCreateShader",   "glCreateProgram",   "eglGetConfigs",
                                       "eglGetConfigAttrib", "eglGetProcAddress"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

template <typename R, typename... A>
void checkForwarder(const char* name, R (*entry)(A...)) {
  SCOPED_TRACE(name);
  testsupport::GlRecorder& gl = testsupport::GlRecorder::instance();
  gl.clear();
  gl.answer(name, 0x4D);
  auto args = arguments<A...>(std::index_sequence_for<A...>{});
  if constexpr (std::is_void_v<R>) {
    std::apply(entry, args);
  } else {
    const R result = std::apply(entry, args);
    if (!answersByRule(name)) {
      EXPECT_EQ(testsupport::glArgValue(result), 0x4D);
    }
  }
  ASSERT_EQ(gl.calls().size(), 1u);
  EXPECT_EQ(gl.calls()[0].name(), name);
  EXPECT_EQ(gl.calls()[0].args, std::apply([](auto... a) { return testsupport::glArgs(a...); }, args));
}

TEST_F(GlLayer, EveryGlNameReachesItsDriverEntryWithItsArgumentsAndResult) {
  settings()["gl/CacheState"] = 0;
  start();
#define ZYR_GL_ENTRY(name) checkForwarder(#name, &::name);
#include "zyr/zyr_gl_entries.inc"
#undef ZYR_GL_ENTRY
}

TEST_F(GlLayer, ALayerErrorIsAnsweredOnceThenTheDriversOwn) {
  start();
  gl().pushError(GL_INVALID_ENUM);
  EXPECT_EQ(QxGLTakeError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(QxGLTakeError(), 0u) << "one kept error at a time";
  gl().pushError(GL_OUT_OF_MEMORY);
  gl().clear();
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(gl().count("glGetError"), 0);
  EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
