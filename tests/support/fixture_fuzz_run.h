// A fuzz target whose corpus replays inside a test fixture's world: the libFuzzer entry makes that
// fixture once, set up as the test would be, and keeps it for the fuzzer's run. What its fakes
// recorded is forgotten at every input, or a run of millions of inputs would keep all of it. Its
// world's game log keeps to loaderside::kFuzzLogBytes, and the fixture is torn down and its world's
// folder removed when the process exits (a crash may leave the folder, beside its artifact).
#pragma once
#include <cstdlib>

#include "engine/qxcrt/loader_side.h"
#include "support/test_world.h"

namespace testsupport {

template <typename Fixture>
class FixtureFuzzRun : public Fixture {
 public:
  void TestBody() override {}

  // The fixture, made and set up at the first call; what it recorded so far forgotten.
  static FixtureFuzzRun& ForNextInput() {
    static FixtureFuzzRun* run = [] {
      g_worldGameLogBytes = loaderside::kFuzzLogBytes;
      auto* r = new FixtureFuzzRun();
      r->SetUp();
      made() = r;
      std::atexit([] {
        made()->TearDown();
        delete made();
      });
      return r;
    }();
    run->world().clearCalls();
    run->world().clearDebugLines();
    run->world().fakes().clear();
    return *run;
  }

 private:
  static FixtureFuzzRun*& made() {
    static FixtureFuzzRun* r = nullptr;
    return r;
  }
};

}  // namespace testsupport
