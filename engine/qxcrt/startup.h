// What module code may do when the module is loaded: set fields and link a record into an
// intrusive list. Everything that allocates or calls the system layer waits for the module's
// start-up, which runs after the function table is bound: there every registered start-up step
// runs, by phase and then by name, so the order does not depend on link order. Tunable records,
// factories and tables link themselves into their own StaticList the same way, and the steps of
// their subsystems read those lists.
//
//   void TunablesStart();
//   QX_STARTUP_STEP(Tunables, QX_STARTUP_TUNABLES, TunablesStart, nullptr);
#pragma once

namespace qxcrt {

// An intrusive singly linked list that nodes join from static initialisers. Constant-initialised,
// so it is ready before any initialiser runs, in whatever order they run. T has a `T* next`.
template <typename T>
class StaticList {
 public:
  constexpr StaticList() = default;
  void Link(T* node) {
    node->next = head_;
    head_ = node;
    ++count_;
  }
  T* Head() const { return head_; }
  int Count() const { return count_; }

 private:
  T* head_ = nullptr;
  int count_ = 0;
};

// Phases of the start-up, run in this order.
enum StartupPhase : int {
  QX_STARTUP_CRT = 0,         // the runtime's own state
  QX_STARTUP_ENGINE = 100,    // engine registries (factories, resources)
  QX_STARTUP_TUNABLES = 200,  // the game's tunables and their registry
  QX_STARTUP_GAME = 300,      // the game's tables and its world record
};

struct StartupStep {
  const char* name;  // unique; orders the steps of one phase
  int phase;
  void (*start)();
  void (*stop)();  // null or run at exit, last started first, among the exit handlers
  StartupStep* next;
  bool started;
};

// Links a step at load time and does nothing else.
class StartupRegistration {
 public:
  explicit StartupRegistration(StartupStep& step);
};

// Runs every registered step once, in order; a step's stop becomes an exit handler.
void StartupRun();
// Runs the exit handlers, last registered first, and empties the list; steps may start again.
void ExitRun();
int StartupStepCount();

// What a module keeps from one run to the next (queues, tables) is forgotten when the module is
// detached, so that the next run starts clean. An engine module above the runtime registers its
// own reset here, so the runtime calls it without linking against that module.
struct ResetHook {
  const char* name;
  void (*reset)();
  ResetHook* next;
};

class ResetRegistration {
 public:
  explicit ResetRegistration(ResetHook& hook);
};

// Runs every registered reset, in no particular order; each must stand on its own.
void ResetRun();
int ResetHookCount();

}  // namespace qxcrt

#define QX_STARTUP_STEP(id, phase, start, stop)                                        \
  constinit qxcrt::StartupStep id##StartupStep{#id, phase, start, stop, nullptr, false}; \
  const qxcrt::StartupRegistration id##StartupRegistration { id##StartupStep }

#define QX_RESET_HOOK(id, reset)                                     \
  constinit qxcrt::ResetHook id##ResetHook{#id, reset, nullptr}; \
  const qxcrt::ResetRegistration id##ResetRegistration { id##ResetHook }
