// A fuzz target whose corpus replays inside a test fixture's world: the libFuzzer entry makes that
// fixture once, set up as the test would be, and keeps it for the fuzzer's run. What its fakes
// recorded is forgotten at every input, or a run of millions of inputs would keep all of it.
#pragma once

namespace testsupport {

template <typename Fixture>
class FixtureFuzzRun : public Fixture {
 public:
  void TestBody() override {}

  // The fixture, made and set up at the first call; what it recorded so far forgotten.
  static FixtureFuzzRun& ForNextInput() {
    static FixtureFuzzRun* run = [] {
      auto* r = new FixtureFuzzRun();
      r->SetUp();
      return r;
    }();
    run->world().clearCalls();
    run->world().clearDebugLines();
    run->world().fakes().clear();
    return *run;
  }
};

}  // namespace testsupport
