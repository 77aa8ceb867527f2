// The UI message thread: a thread of the loader's own that owns the X11 connection (when there is
// a display) and serves a queue of message records, woken through a pipe that it polls together
// with the X connection. Windows, dialogs and the clipboard live on it; other threads reach it
// through the thread core's hand-over (UI_MSG_RUN_OS_CALL) and posted messages.
// A nested loop on the UI thread (a dialog) keeps serving the queue by polling uiThreadWakeFd()
// and calling uiThreadDispatchPending(), so hand-overs also run while a dialog is open.
#pragma once
#include <cstdint>

// Thread messages that have no window.
enum : uint32_t {
  UI_MSG_QUIT = 0x0012,
  UI_MSG_RUN_OS_CALL = 0x8400,    // run the thread core's pending hand-over
  UI_MSG_SEMAPHORE_WAIT = 0x8401,  // wait on a thread-extension semaphore (w: handle, l: ms)
  UI_MSG_CALL = 0x8402,            // run a function of the loader's own (uiThreadPostCall)
};

constexpr int UI_QUEUE_CAPACITY = 1024;  // queued messages; a full queue refuses further posts

// Started by the program entry before the loader runs; stopped after it, waiting at most 200 ms.
void uiThreadStart();
void uiThreadStop();
bool uiThreadRunning();
bool uiThreadIsCurrent();

// Queues a message; false (with errno set) when the UI thread does not run or the queue is full.
bool uiThreadPostMessage(uint32_t message, intptr_t w, intptr_t l);
// Queues a call of fn(context) on the UI thread.
bool uiThreadPostCall(void (*fn)(void* context), void* context);

// The X connection of the UI thread (a Display*), or null when there is no display.
void* uiThreadDisplay();
// Called on the UI thread for every event of its X connection (an XEvent*). Every registered
// handler sees every event, in the order they were added; each picks the windows it owns.
using UiXEventHandler = void (*)(void* xevent);
constexpr int UI_X_HANDLER_CAPACITY = 16;
// False when the list is full; adding a handler twice keeps one entry. Safe from any thread.
bool uiThreadAddXEventHandler(UiXEventHandler handler);
void uiThreadRemoveXEventHandler(UiXEventHandler handler);
// The first handler, kept apart from the list (older callers): null removes it.
void uiThreadSetXEventHandler(UiXEventHandler handler);
// Resolves the semaphore handle of UI_MSG_SEMAPHORE_WAIT; set by the thread extension.
struct zyrSemaphore;
void uiThreadSetSemaphoreLookup(zyrSemaphore* (*lookup)(intptr_t handle));

// For nested loops on the UI thread: readable when messages are queued; serves them (and the X
// connection's events). Returns false once the quit message has been taken.
int uiThreadWakeFd();
bool uiThreadDispatchPending();
