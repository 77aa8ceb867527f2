// The null forms of the neighbour services. Until the subsystem that owns a service is built, the
// game links a null form of each of its calls that gives the service's "absent" answer (no sound,
// no session, nothing saved, nothing unlocked but "always", ...). The owner's real definition
// replaces it: the two would collide at link time, so the null form is deleted then.
//
// A null form reports its call to the seam recorder when one is installed (the game tests' fakes,
// tests/support/game_fakes.h), which notes the call with its number arguments and may choose the
// answer. The shipped game installs none.
#pragma once
#include <cstdint>
#include <type_traits>

constexpr int SEAM_ARGS_MAX = 8;

struct SeamCall {
  const char* name;
  int argCount;
  double args[SEAM_ARGS_MAX];  // the number arguments in order; pointers and records are left out
};

// Notes the call; true when it chose the answer.
using SeamRecorder = bool (*)(const SeamCall& call, double* answer);
extern SeamRecorder gSeamRecorder;

namespace seamdetail {
template <typename T>
void note(SeamCall& call, const T& value) {
  if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
    if (call.argCount < SEAM_ARGS_MAX) call.args[call.argCount++] = static_cast<double>(value);
  }
}
}  // namespace seamdetail

// The answer of a null form: the recorder's when it gives one, else the absent answer.
template <typename R, typename... Args>
R SeamAnswer(const char* name, R absent, const Args&... args) {
  if (!gSeamRecorder) return absent;
  SeamCall call{name, 0, {}};
  (seamdetail::note(call, args), ...);
  double answer = 0;
  return gSeamRecorder(call, &answer) ? static_cast<R>(answer) : absent;
}

// A null form without a result.
template <typename... Args>
void SeamNote(const char* name, const Args&... args) {
  if (!gSeamRecorder) return;
  SeamCall call{name, 0, {}};
  (seamdetail::note(call, args), ...);
  double ignored = 0;
  gSeamRecorder(call, &ignored);
}

// A null form whose answer is a text or a record: the object recorder's when it gives one (it sets
// answered), else the absent answer. The recorder keeps the object alive.
using SeamObjectRecorder = const void* (*)(const SeamCall& call, bool* answered);
extern SeamObjectRecorder gSeamObjectRecorder;

template <typename T, typename... Args>
const T* SeamObject(const char* name, const T* absent, const Args&... args) {
  if (!gSeamObjectRecorder) return absent;
  SeamCall call{name, 0, {}};
  (seamdetail::note(call, args), ...);
  bool answered = false;
  const void* object = gSeamObjectRecorder(call, &answered);
  return answered ? static_cast<const T*>(object) : absent;
}

// A null form whose numbers come as an array: the first number, then up to SEAM_ARGS_MAX - 1 of
// the array's (fewer when count is smaller; none for a null array).
template <typename T>
void SeamNoteValues(const char* name, double first, const T* values, int count) {
  if (!gSeamRecorder) return;
  SeamCall call{name, 1, {first}};
  for (int i = 0; values && i < count && call.argCount < SEAM_ARGS_MAX; ++i)
    call.args[call.argCount++] = static_cast<double>(values[i]);
  double ignored = 0;
  gSeamRecorder(call, &ignored);
}
