// Test programs that drive the real GL library run the sanitizer's leak check once every test is
// done, while the library's threads are idle: at the process's exit they are being torn down, and
// the checker's own thread faulted now and then stopping them, failing a run whose tests had all
// passed. The check itself is the same one the exit would run.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

namespace {
class LeakCheckBeforeExit : public ::testing::Environment {
 public:
  void TearDown() override { __lsan_do_leak_check(); }
};
const ::testing::Environment* const kLeakCheck = ::testing::AddGlobalTestEnvironment(new LeakCheckBeforeExit);
}  // namespace
#endif
