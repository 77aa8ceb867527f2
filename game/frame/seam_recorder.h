// The seam recorder: the game's tests watch the calls between the game's modules through it. Real
// code reports a call with SeamNote (or SeamNoteValues for an array of numbers); a service that
// the tests still script asks SeamOverride, which gives the recorder's answer when it chose one.
// The recorder notes the call with its number arguments (tests/support/game_fakes.h). The shipped
// game installs none, so each report costs one test of a null pointer.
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

// Reports a call.
template <typename... Args>
void SeamNote(const char* name, const Args&... args) {
  if (!gSeamRecorder) return;
  SeamCall call{name, 0, {}};
  (seamdetail::note(call, args), ...);
  double ignored = 0;
  gSeamRecorder(call, &ignored);
}

// Reports a call whose numbers come as an array: the first number, then up to SEAM_ARGS_MAX - 1 of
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

// Reports a call of a service that a test may still script: the recorder's answer into *out
// (true), or false when it chose none and the service works its answer out.
template <typename R, typename... Args>
bool SeamOverride(const char* name, R* out, const Args&... args) {
  if (!gSeamRecorder) return false;
  SeamCall call{name, 0, {}};
  (seamdetail::note(call, args), ...);
  double answer = 0;
  if (!gSeamRecorder(call, &answer)) return false;
  *out = static_cast<R>(answer);
  return true;
}
