/*
 * Holds the argument check for the movie's calls and the plain behaviour of a panel. A call
 * reaches OnFlashCallback, which reads an argument only after HudCallHasShape has passed it; a
 * state asked for with RequestState becomes current at the next Update.
 */
#include "hud/hud_panel.h"

#include <cstring>

#include "frame/game_log.h"

namespace {

bool ArgumentFits(const movie::Value& value, char kind) {
  switch (kind) {
    case 's':
      return value.IsString();
    case 'n':
      return value.IsNumber();
    case 'b':
      return value.IsBool();
    case 'c':
      return value.IsDisplayObject();
    case '?':
      return true;
    default:
      return false;
  }
}

const char* OrNone(const char* text) { return text ? text : "(none)"; }

}  // namespace

bool HudCallHasShape(const char* object, const movie::Value* args, uint32_t argCount, const char* shape) {
  size_t wanted = std::strlen(shape);
  const bool more = wanted > 0 && shape[wanted - 1] == '*';
  if (more) --wanted;
  // The null test counts only when arguments are claimed, so an empty call with a null args
  // pointer still fits a shape that wants none. For "sc*" wanted is 2: one argument fails this
  // count, two or five pass it.
  if (argCount < wanted || (!more && argCount > wanted) || (argCount > 0 && !args)) {
    LogPrint(LOG_FLASH, "FLASH:: Ignored %s call: %u arguments where %s%zu are expected", OrNone(object), argCount,
             more ? "at least " : "", wanted);
    return false;
  }
  for (size_t i = 0; i < wanted; ++i)
    if (!ArgumentFits(args[i], shape[i])) {
      LogPrint(LOG_FLASH, "FLASH:: Ignored %s call: argument %zu is %s", OrNone(object), i + 1,
               args[i].Describe().c_str());
      return false;
    }
  return true;
}

void HudPanel::RequestState(int32_t n) {
  requestedState = n;
  LogPrint(LOG_FLASH, "MultiplayerController: Requested new State of %d", n);
}

void HudPanel::Update(float dt) {
  tween.Update(dt);
  // Taken without waiting for the tween, and the last of several requests wins.
  state = requestedState;
}

void HudPanel::OnFlashCallback(movie::Movie*, const char* name, const movie::Value* args, uint32_t argCount) {
  if (!HudCallHasShape(name, args, argCount, "s*")) return;
  const char* command = args[0].GetString();
  if (std::strncmp(command, "Register", 8) == 0) {
    if (!HudCallHasShape(name, args, argCount, "sc*")) return;
    clip = args[1];
    registered = true;
    return;
  }
  LogPrint(LOG_FLASH, "FLASH:: %s: command %s ignored", name_, command);
}
