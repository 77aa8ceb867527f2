/*
 * Keeps the module's start-up steps, exit handlers and reset hooks in one constant-initialised
 * state. The registration objects only link records into it; StartupRun later sorts the steps
 * once, starts those not yet marked as started and hands their stop functions to atexit. ExitRun
 * empties the handler stack from the top and clears the marks, so that StartupRun can run the
 * steps again. ResetRun walks its own list, independent of the other two.
 */
#include "qxcrt/startup.h"

#include <cstring>

#include "qxcrt/qxcrt.h"

namespace {

// At least the 32 handlers the C library promises.
constexpr int kExitHandlersMax = 64;

struct StartupState {
  qxcrt::StaticList<qxcrt::StartupStep> steps;
  bool sorted;
  void (*exitHandlers[kExitHandlersMax])();
  int exitHandlerCount;
  qxcrt::StaticList<qxcrt::ResetHook> resets;
};
constinit StartupState g_startup{};

bool runsBefore(const qxcrt::StartupStep* a, const qxcrt::StartupStep* b) {
  if (a->phase != b->phase) return a->phase < b->phase;
  return std::strcmp(a->name, b->name) < 0;
}

// Orders the list by phase and name once (names are unique).
void sortSteps() {
  qxcrt::StartupStep* sorted = nullptr;
  for (qxcrt::StartupStep* step = g_startup.steps.Head(); step;) {
    qxcrt::StartupStep* next = step->next;
    qxcrt::StartupStep** at = &sorted;
    while (*at && !runsBefore(step, *at)) at = &(*at)->next;
    step->next = *at;
    *at = step;
    step = next;
  }
  // Relink in the new order without counting twice.
  qxcrt::StaticList<qxcrt::StartupStep> list;
  // Link puts a node at the head, so the sorted chain is reversed first: A, B, C becomes C, B, A,
  // and linking those in turn leaves A at the head.
  qxcrt::StartupStep* reversed = nullptr;
  while (sorted) {
    qxcrt::StartupStep* next = sorted->next;
    sorted->next = reversed;
    reversed = sorted;
    sorted = next;
  }
  while (reversed) {
    qxcrt::StartupStep* next = reversed->next;
    list.Link(reversed);
    reversed = next;
  }
  g_startup.steps = list;
  g_startup.sorted = true;
}

}  // namespace

namespace qxcrt {

StartupRegistration::StartupRegistration(StartupStep& step) { g_startup.steps.Link(&step); }

void StartupRun() {
  if (!g_startup.sorted) sortSteps();
  for (StartupStep* step = g_startup.steps.Head(); step; step = step->next) {
    if (step->started) continue;
    step->started = true;
    if (step->start) step->start();
    // Registered after start has returned, so the stop runs before any handler that start itself
    // registered.
    if (step->stop) atexit(step->stop);
  }
}

void ExitRun() {
  // A handler may register another; it runs in turn.
  while (g_startup.exitHandlerCount > 0) g_startup.exitHandlers[--g_startup.exitHandlerCount]();
  for (StartupStep* step = g_startup.steps.Head(); step; step = step->next) step->started = false;
}

int StartupStepCount() { return g_startup.steps.Count(); }

ResetRegistration::ResetRegistration(ResetHook& hook) { g_startup.resets.Link(&hook); }

void ResetRun() {
  for (ResetHook* hook = g_startup.resets.Head(); hook; hook = hook->next)
    if (hook->reset) hook->reset();
}

int ResetHookCount() { return g_startup.resets.Count(); }

int atexit(void (*handler)()) {
  if (!handler || g_startup.exitHandlerCount >= kExitHandlersMax) return 1;
  g_startup.exitHandlers[g_startup.exitHandlerCount++] = handler;
  return 0;
}

}  // namespace qxcrt
