// Outside bytes as a test script. A refused script says which line and why and hands back no line;
// an accepted one holds only waits and actions of the known kinds with values in their ranges,
// and written back as text it reads again to the same lines.
// TestScriptFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_gui_test_script, replays as an ordinary test.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "gui/test_script.h"

namespace {

// Feeds arbitrary bytes to the script reader and aborts on the first broken promise.
// testScriptFuzzOne parses the input and checks either the form of the refusal or the range of
// each accepted line. Accepted lines are then turned back into text, parsed a second time and
// compared with the first reading. The checks abort instead of using gtest macros because the same
// code also builds with VARNOK_FUZZ_ONLY, where gtest is not included.
void check(bool ok) {
  if (!ok) std::abort();
}

// A wait's kind and value in its range (the after pause among them when pause is true).
bool validWait(int32_t wait, float seconds, int32_t number, const char* clip, bool pause) {
  switch (wait) {
    case SCRIPT_WAIT_AFTER:
      // An unless holds a state and not a pause, so its caller passes pause as false and an after
      // is refused there.
      if (!pause) return false;
      [[fallthrough]];
    case SCRIPT_WAIT_TIME:
    // A NaN fails both comparisons, so it is refused just like a number out of range.
    case SCRIPT_WAIT_LEVEL: return seconds >= 0.0f && seconds <= TEST_SCRIPT_SECONDS_MAX;
    case SCRIPT_WAIT_MODE: return number >= 0 && number <= 2;
    case SCRIPT_WAIT_HUB: return number >= 1 && number <= 5;
    case SCRIPT_WAIT_HEARD:
    case SCRIPT_WAIT_SENT: return number >= 1 && number <= TEST_SCRIPT_NUMBER_MAX;
    case SCRIPT_WAIT_SHOWN:
    case SCRIPT_WAIT_HIDDEN: return std::strncmp(clip, "root", 4) == 0 && std::strlen(clip) < TEST_SCRIPT_CLIP_MAX;
    default: return false;
  }
}

bool validLine(const TestScriptLine& l) {
  // A target wait has no value of its own, and validWait would refuse it by its default case, so
  // it is let through first.
  if (l.wait != SCRIPT_WAIT_TARGET && !validWait(l.wait, l.seconds, l.waitNumber, l.waitClip, true)) return false;
  if (l.optional != 0 && l.optional != 1) return false;
  if (l.hasUnless != 0 && l.hasUnless != 1) return false;
  const TestScriptCondition& u = l.unlessState;
  // The condition has no clip field of its own: a shown or hidden unless keeps its path in the
  // line's waitClip.
  if (l.hasUnless && !validWait(u.wait, u.seconds, u.number, l.waitClip, false)) return false;
  const auto namesClip = [](int32_t wait) { return wait == SCRIPT_WAIT_SHOWN || wait == SCRIPT_WAIT_HIDDEN; };
  // With one waitClip for both, two clip waits on a line would overwrite each other, so at most
  // one of them may name a clip.
  if (l.hasUnless && namesClip(u.wait) && namesClip(l.wait)) return false;
  const auto pixel = [](int32_t v) { return v >= 0 && v <= TEST_SCRIPT_PIXEL_MAX; };
  switch (l.action) {
    case SCRIPT_DO_GUI:
    case SCRIPT_DO_MENU: return l.actionNumber >= 1 && l.actionNumber <= TEST_SCRIPT_NUMBER_MAX;
    case SCRIPT_DO_HUD: return std::strncmp(l.actionClip, "root", 4) == 0 && std::strlen(l.actionClip) < TEST_SCRIPT_CLIP_MAX;
    case SCRIPT_DO_WORLD: return pixel(l.actionNumber) && pixel(l.actionY);
    case SCRIPT_DO_KEY: return l.actionNumber >= 1 && l.actionNumber <= TEST_SCRIPT_KEY_MAX;
    case SCRIPT_DO_DRAG: return pixel(l.actionNumber) && pixel(l.actionY) && pixel(l.actionX2) && pixel(l.actionY2);
    default: return false;
  }
}

// A wait as the script writes it: its name and value and a space.
std::string waitText(int32_t wait, float seconds, int32_t number, const char* clip) {
  // Indexed by the wait's enum value, so the words must stay in the enum's order; a kind added in
  // the middle would shift the ones after it.
  static const char* const waits[] = {"time", "mode", "hub", "level", "shown", "after", "", "heard", "sent", "hidden"};
  char buffer[TEST_SCRIPT_CLIP_MAX + 32];
  // Three decimals move a value by at most about 0.0005, which is why the comparison of both
  // readings allows 0.001.
  if (wait == SCRIPT_WAIT_TIME || wait == SCRIPT_WAIT_LEVEL || wait == SCRIPT_WAIT_AFTER)
    std::snprintf(buffer, sizeof buffer, "%s %.3f ", waits[wait], static_cast<double>(seconds));
  else if (wait == SCRIPT_WAIT_SHOWN || wait == SCRIPT_WAIT_HIDDEN)
    std::snprintf(buffer, sizeof buffer, "%s %s ", waits[wait], clip);
  else
    std::snprintf(buffer, sizeof buffer, "%s %d ", waits[wait], static_cast<int>(number));
  return buffer;
}

std::string writeBack(const TestScript& s) {
  // Indexed by the action's enum value, in the same order as the enum.
  static const char* const actions[] = {"gui", "menu", "hud", "world", "drag", "key"};
  std::string text;
  for (int32_t i = 0; i < s.count; ++i) {
    const TestScriptLine& l = s.lines[i];
    const TestScriptCondition& u = l.unlessState;
    std::string argument = l.action == SCRIPT_DO_HUD ? l.actionClip : std::to_string(l.actionNumber);
    if (l.action == SCRIPT_DO_WORLD || l.action == SCRIPT_DO_DRAG) argument += " " + std::to_string(l.actionY);
    if (l.action == SCRIPT_DO_DRAG) argument += " " + std::to_string(l.actionX2) + " " + std::to_string(l.actionY2);
    // A line waiting only for its target is written without a wait.
    const std::string wait = l.wait == SCRIPT_WAIT_TARGET ? "" : waitText(l.wait, l.seconds, l.waitNumber, l.waitClip);
    const std::string unless = l.hasUnless ? "unless " + waitText(u.wait, u.seconds, u.number, l.waitClip) : "";
    // The order try, unless, wait, action is the one the reader takes. A line may come out as "try
    // unless sent 4 after 5.000 world 90 660".
    text += std::string(l.optional ? "try " : "") + unless + wait + actions[l.action] + " " + argument + "\n";
  }
  return text;
}

int testScriptFuzzOne(const uint8_t* data, size_t size) {
  auto script = std::make_unique<TestScript>();
  char error[TEST_SCRIPT_ERROR_MAX];
  if (!ParseTestScript(reinterpret_cast<const char*>(data), size, script.get(), error, sizeof error)) {
    // A refusal in the middle of the text must also drop the good lines read before it.
    check(script->count == 0);
    check(std::strncmp(error, "line ", 5) == 0);
    return 0;
  }
  // Zero is a valid count: a text of nothing but comments and blank lines is accepted.
  check(script->count >= 0 && script->count <= TEST_SCRIPT_LINES_MAX);
  int32_t lastLine = 0;
  for (int32_t i = 0; i < script->count; ++i) {
    check(validLine(script->lines[i]));
    // Line numbers start at 1 and rise strictly, since a line of the file gives at most one script
    // line. They are not compared after the second reading, because the written text has no
    // comments or blank lines.
    check(script->lines[i].fileLine > lastLine);
    lastLine = script->lines[i].fileLine;
  }
  const std::string text = writeBack(*script);
  auto again = std::make_unique<TestScript>();
  check(ParseTestScript(text.data(), text.size(), again.get(), error, sizeof error));
  check(again->count == script->count);
  for (int32_t i = 0; i < script->count; ++i) {
    const TestScriptLine& a = script->lines[i];
    const TestScriptLine& b = again->lines[i];
    // Fields the action does not use are compared too, so the reader must leave them the same for
    // equal lines.
    check(a.optional == b.optional && a.wait == b.wait && a.action == b.action && a.waitNumber == b.waitNumber &&
          a.actionNumber == b.actionNumber && a.actionY == b.actionY && a.actionX2 == b.actionX2 &&
          a.actionY2 == b.actionY2);
    check(std::strcmp(a.waitClip, b.waitClip) == 0 && std::strcmp(a.actionClip, b.actionClip) == 0);
    // Both differences are tested, so the sign of the rounding does not matter.
    check(a.seconds - b.seconds < 0.001f && b.seconds - a.seconds < 0.001f);
    const TestScriptCondition& ua = a.unlessState;
    const TestScriptCondition& ub = b.unlessState;
    check(a.hasUnless == b.hasUnless && ua.wait == ub.wait && ua.number == ub.number);
    check(ua.seconds - ub.seconds < 0.001f && ub.seconds - ua.seconds < 0.001f);
  }
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return testScriptFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(TestScriptFuzzCorpus, ReplaysWithoutAFault) {
  // A result of 0 fails the test, so a replay that did nothing cannot pass unnoticed.
  EXPECT_GT(testsupport::replayCorpus("game_gui_test_script", testScriptFuzzOne), 0);
}
#endif
