// Services that are built but that the game's tests still script as they did the null forms
// (frame/svc_null.h): the call is noted like a null form's, and when the recorder chose an answer
// the service returns it instead of working one out. The shipped game installs no recorder, so
// this costs one test of a null pointer there.
#pragma once
#include "frame/svc_null.h"

// The recorder's answer into *out (true), or false when it chose none.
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
