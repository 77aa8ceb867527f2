// A GL driver for tests: every GL ES and EGL name of the loader's table answered by a function
// with the name's own prototype that records the call (per name, in call order, with its
// arguments) and answers what the test configured. Bound into a TestTable, it stands where the
// loader's GL would be, so tests see exactly which calls reach the driver.
//
//   testsupport::TestTable table;
//   testsupport::GlRecorder& gl = testsupport::GlRecorder::instance();
//   gl.reset();
//   gl.bind(table);
//   ... bind the table, run code ...
//   EXPECT_EQ(gl.count("glBlendFunc"), 1);
//   EXPECT_EQ(gl.last("glBlendFunc"), testsupport::glArgs(GL_ONE, GL_ZERO));
//
// Arguments are kept as doubles (integers, enums, floats and pointer values all fit exactly).
// Configurable answers: glGetString, glGetIntegerv / glGetFloatv / glGetBooleanv, a queue of
// glGetError codes, the names glGen* hands out (a first driver name, so driver and layer names can
// differ), EGL configs with their attributes, eglGetProcAddress for chosen names, and a plain
// result for any other entry. In pass-through mode each call is recorded and then made on a real
// table's entry of the same name.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "support/test_table.h"
#include "zyr/zyr_gl.h"

namespace testsupport {

enum GlRecorderIndex : int {
#define ZYR_GL_ENTRY(name) GL_RECORDER_##name,
#include "zyr/zyr_gl_entries.inc"
#undef ZYR_GL_ENTRY
  GL_RECORDER_COUNT
};

inline const char* const* glRecorderNames() {
  static const char* const names[] = {
#define ZYR_GL_ENTRY(name) #name,
#include "zyr/zyr_gl_entries.inc"
#undef ZYR_GL_ENTRY
  };
  return names;
}

inline int glRecorderIndexOf(const char* name) {
  for (int i = 0; i < GL_RECORDER_COUNT; ++i)
    if (std::strcmp(glRecorderNames()[i], name) == 0) return i;
  return -1;
}

using GlArgs = std::vector<double>;

template <typename T>
double glArgValue(T value) {
  if constexpr (std::is_pointer_v<T>)
    return static_cast<double>(reinterpret_cast<uintptr_t>(value));
  else
    return static_cast<double>(value);
}

// The expected arguments of a call, in the recorder's form.
template <typename... A>
GlArgs glArgs(A... values) {
  return GlArgs{glArgValue(values)...};
}

struct GlCall {
  int entry;
  GlArgs args;
  std::string name() const { return glRecorderNames()[entry]; }
};

class GlRecorder {
 public:
  static GlRecorder& instance() {
    static GlRecorder recorder;
    return recorder;
  }

  // Every GL and EGL name of the table answered by the recorder.
  void bind(TestTable& table);

  // Forgets the calls; the answers stay.
  void clear() {
    calls_.clear();
    for (int& c : counts_) c = 0;
  }
  // Forgets calls and answers.
  void reset() {
    clear();
    results_.clear();
    strings_.clear();
    values_.clear();
    errors_.clear();
    configs_.clear();
    procs_.clear();
    real_.clear();
    nextName_ = 1;
  }

  int count(const char* name) const {
    const int i = glRecorderIndexOf(name);
    return i < 0 ? 0 : counts_[i];
  }
  const std::vector<GlCall>& calls() const { return calls_; }
  // The names of the calls in order.
  std::vector<std::string> sequence() const {
    std::vector<std::string> names;
    for (const GlCall& c : calls_) names.push_back(c.name());
    return names;
  }
  // The arguments of every call of one name, in order.
  std::vector<GlArgs> argsOf(const char* name) const {
    std::vector<GlArgs> all;
    const int i = glRecorderIndexOf(name);
    for (const GlCall& c : calls_)
      if (c.entry == i) all.push_back(c.args);
    return all;
  }
  // The arguments of the last call of a name (empty when there was none).
  GlArgs last(const char* name) const {
    const int i = glRecorderIndexOf(name);
    for (auto c = calls_.rbegin(); c != calls_.rend(); ++c)
      if (c->entry == i) return c->args;
    return {};
  }

  // ---- answers ----
  void answer(const char* name, int64_t value) { results_[glRecorderIndexOf(name)] = value; }
  void setString(GLenum name, const char* text) { strings_[name] = text; }
  // The values glGetIntegerv, glGetFloatv and glGetBooleanv write for a name (converted).
  void setValues(GLenum pname, std::vector<double> values) { values_[pname] = std::move(values); }
  void pushError(GLenum error) { errors_.push_back(error); }
  // The first name glGenTextures, glGenBuffers, glGenFramebuffers and glGenRenderbuffers hand
  // out (then counting up), and the one glCreateShader and glCreateProgram answer next.
  void setFirstName(GLuint name) { nextName_ = name; }
  // EGL configs: each a map of attribute to value; eglGetConfigs hands out the configs as handles
  // 1, 2, ...; eglGetConfigAttrib answers their attributes (false for an unknown one).
  void setConfigs(std::vector<std::map<EGLint, EGLint>> configs) { configs_ = std::move(configs); }
  // eglGetProcAddress answers this function for the name; null for names not given.
  void setProcAddress(const char* name, void (*function)()) { procs_[name] = function; }
  // Pass-through: each call is recorded, then made on the real table's entry of the same name.
  void passThrough(const zyrFunctionTable* real) {
    real_.assign(GL_RECORDER_COUNT, nullptr);
    for (int i = 0; i < GL_RECORDER_COUNT; ++i) {
      const uint32_t hash = zyrHashName(glRecorderNames()[i]);
      for (uint32_t k = 0; k < real->count; ++k)
        if (real->hashes[k] == hash) real_[i] = real->functions[k];
    }
  }

  // ---- used by the recording functions ----
  void record(int entry, GlArgs args) {
    ++counts_[entry];
    calls_.push_back(GlCall{entry, std::move(args)});
  }
  zyrFn real(int entry) const { return real_.empty() ? nullptr : real_[entry]; }
  int64_t result(int entry) const {
    auto it = results_.find(entry);
    return it == results_.end() ? 0 : it->second;
  }
  const char* string(GLenum name) const {
    auto it = strings_.find(name);
    return it == strings_.end() ? nullptr : it->second.c_str();
  }
  const std::vector<double>* values(GLenum pname) const {
    auto it = values_.find(pname);
    return it == values_.end() ? nullptr : &it->second;
  }
  GLenum takeError() {
    if (errors_.empty()) return GL_NO_ERROR;
    const GLenum e = errors_.front();
    errors_.erase(errors_.begin());
    return e;
  }
  GLuint nextName() { return nextName_++; }
  const std::vector<std::map<EGLint, EGLint>>& configs() const { return configs_; }
  void (*proc(const char* name) const)() {
    auto it = procs_.find(name ? name : "");
    return it == procs_.end() ? nullptr : it->second;
  }

 private:
  GlRecorder() { reset(); }
  std::vector<GlCall> calls_;
  int counts_[GL_RECORDER_COUNT] = {};
  std::map<int, int64_t> results_;
  std::map<GLenum, std::string> strings_;
  std::map<GLenum, std::vector<double>> values_;
  std::vector<GLenum> errors_;
  GLuint nextName_ = 1;
  std::vector<std::map<EGLint, EGLint>> configs_;
  std::map<std::string, void (*)()> procs_;
  std::vector<zyrFn> real_;
};

// The recording function of one entry, made from the entry's own prototype.
template <int I, typename F>
struct GlRecorderEntry;
template <int I, typename R, typename... A>
struct GlRecorderEntry<I, R (*)(A...)> {
  static R call(A... a) {
    GlRecorder& r = GlRecorder::instance();
    r.record(I, GlArgs{glArgValue(a)...});
    if (zyrFn real = r.real(I)) return reinterpret_cast<R (*)(A...)>(real)(a...);
    if constexpr (std::is_void_v<R>)
      return;
    else if constexpr (std::is_pointer_v<R>)
      return reinterpret_cast<R>(static_cast<uintptr_t>(r.result(I)));
    else
      return static_cast<R>(r.result(I));
  }
};

namespace glrecorder {

// Records, then runs the real entry in pass-through mode; true when it did.
template <typename R, typename... A>
bool passed(int entry, R* result, A... a) {
  GlRecorder& r = GlRecorder::instance();
  r.record(entry, GlArgs{glArgValue(a)...});
  zyrFn real = r.real(entry);
  if (!real) return false;
  if constexpr (std::is_void_v<R>)
    reinterpret_cast<void (*)(A...)>(real)(a...);
  else
    *result = reinterpret_cast<R (*)(A...)>(real)(a...);
  return true;
}

template <typename T>
void writeValues(GLenum pname, T* data) {
  const std::vector<double>* v = GlRecorder::instance().values(pname);
  if (!v || !data) return;
  for (size_t i = 0; i < v->size(); ++i) data[i] = static_cast<T>((*v)[i]);
}

inline const GLubyte* getString(GLenum name) {
  const GLubyte* out = nullptr;
  if (passed(GL_RECORDER_glGetString, &out, name)) return out;
  return reinterpret_cast<const GLubyte*>(GlRecorder::instance().string(name));
}
inline void getIntegerv(GLenum pname, GLint* data) {
  if (!passed<void>(GL_RECORDER_glGetIntegerv, nullptr, pname, data)) writeValues(pname, data);
}
inline void getFloatv(GLenum pname, GLfloat* data) {
  if (!passed<void>(GL_RECORDER_glGetFloatv, nullptr, pname, data)) writeValues(pname, data);
}
inline void getBooleanv(GLenum pname, GLboolean* data) {
  const std::vector<double>* v = GlRecorder::instance().values(pname);
  if (passed<void>(GL_RECORDER_glGetBooleanv, nullptr, pname, data) || !v || !data) return;
  for (size_t i = 0; i < v->size(); ++i) data[i] = (*v)[i] != 0 ? GL_TRUE : GL_FALSE;
}
inline GLenum getError() {
  GLenum out = 0;
  if (passed(GL_RECORDER_glGetError, &out)) return out;
  return GlRecorder::instance().takeError();
}
template <int I>
void genNames(GLsizei n, GLuint* names) {
  if (passed<void>(I, nullptr, n, names) || !names) return;
  for (GLsizei i = 0; i < n; ++i) names[i] = GlRecorder::instance().nextName();
}
inline GLuint createShader(GLenum type) {
  GLuint out = 0;
  if (passed(GL_RECORDER_glCreateShader, &out, type)) return out;
  return GlRecorder::instance().nextName();
}
inline GLuint createProgram() {
  GLuint out = 0;
  if (passed(GL_RECORDER_glCreateProgram, &out)) return out;
  return GlRecorder::instance().nextName();
}
inline EGLBoolean getConfigs(EGLDisplay display, EGLConfig* configs, EGLint size, EGLint* count) {
  EGLBoolean out = EGL_FALSE;
  if (passed(GL_RECORDER_eglGetConfigs, &out, display, configs, size, count)) return out;
  const auto& all = GlRecorder::instance().configs();
  EGLint n = 0;
  for (size_t i = 0; i < all.size() && (!configs || n < size); ++i, ++n)
    if (configs) configs[n] = reinterpret_cast<EGLConfig>(i + 1);
  if (count) *count = configs ? n : static_cast<EGLint>(all.size());
  return EGL_TRUE;
}
inline EGLBoolean getConfigAttrib(EGLDisplay display, EGLConfig config, EGLint attribute, EGLint* value) {
  EGLBoolean out = EGL_FALSE;
  if (passed(GL_RECORDER_eglGetConfigAttrib, &out, display, config, attribute, value)) return out;
  const auto& all = GlRecorder::instance().configs();
  const uintptr_t index = reinterpret_cast<uintptr_t>(config);
  if (index == 0 || index > all.size()) return EGL_FALSE;
  auto it = all[index - 1].find(attribute);
  if (it == all[index - 1].end()) return EGL_FALSE;
  if (value) *value = it->second;
  return EGL_TRUE;
}
using ProcAddress = void (*(*)(const char*))();
inline void (*getProcAddress(const char* name))() {
  void (*out)() = nullptr;
  if (passed(GL_RECORDER_eglGetProcAddress, &out, name)) return out;
  return GlRecorder::instance().proc(name);
}

}  // namespace glrecorder

inline void GlRecorder::bind(TestTable& table) {
#define ZYR_GL_ENTRY(name) \
  table.set(#name, &GlRecorderEntry<GL_RECORDER_##name, decltype(&::name)>::call);
#include "zyr/zyr_gl_entries.inc"
#undef ZYR_GL_ENTRY
  table.set("glGetString", &glrecorder::getString);
  table.set("glGetIntegerv", &glrecorder::getIntegerv);
  table.set("glGetFloatv", &glrecorder::getFloatv);
  table.set("glGetBooleanv", &glrecorder::getBooleanv);
  table.set("glGetError", &glrecorder::getError);
  table.set("glGenTextures", &glrecorder::genNames<GL_RECORDER_glGenTextures>);
  table.set("glGenBuffers", &glrecorder::genNames<GL_RECORDER_glGenBuffers>);
  table.set("glGenFramebuffers", &glrecorder::genNames<GL_RECORDER_glGenFramebuffers>);
  table.set("glGenRenderbuffers", &glrecorder::genNames<GL_RECORDER_glGenRenderbuffers>);
  table.set("glCreateShader", &glrecorder::createShader);
  table.set("glCreateProgram", &glrecorder::createProgram);
  table.set("eglGetConfigs", &glrecorder::getConfigs);
  table.set("eglGetConfigAttrib", &glrecorder::getConfigAttrib);
  table.set("eglGetProcAddress", &glrecorder::getProcAddress);
}

}  // namespace testsupport
