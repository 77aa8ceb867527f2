// The UI message thread: see ui_thread.h.
//
// Each start makes a fresh instance (queue, wake pipe, X connection). A stop that has to give up
// on a busy thread abandons its instance to it: the thread frees it when it finally ends, and a
// later start never shares anything with it.
#include "ui_thread.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "thread_core.h"

namespace {

constexpr int kStopWaitMs = 200;

struct Message {
  uint32_t message;
  intptr_t w;
  intptr_t l;
  void (*fn)(void*);
  void* context;
};

enum Ownership : int { OWNED = 0, FINISHED = 1, ABANDONED = 2 };

struct UiThread {
  pthread_t thread;
  std::atomic<bool> quit{false};
  std::atomic<int> ownership{OWNED};
  int wake[2] = {-1, -1};
  pthread_mutex_t queueLock = PTHREAD_MUTEX_INITIALIZER;
  Message queue[UI_QUEUE_CAPACITY];
  int head = 0;
  int count = 0;
  std::atomic<Display*> display{nullptr};
  sem_t started;
  sem_t stopped;

  ~UiThread() {
    if (wake[0] >= 0) ::close(wake[0]);
    if (wake[1] >= 0) ::close(wake[1]);
    sem_destroy(&started);
    sem_destroy(&stopped);
    pthread_mutex_destroy(&queueLock);
  }
};

std::atomic<UiThread*> g_current;  // the running UI thread, or null
std::atomic<UiXEventHandler> g_handler;
// Slots are claimed and freed under the lock; the UI thread reads them without it, so a handler
// removed while an event is being served may still see that one event.
std::atomic<UiXEventHandler> g_handlers[UI_X_HANDLER_CAPACITY];
pthread_mutex_t g_handlersLock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<zyrSemaphore* (*)(intptr_t)> g_semaphoreLookup;
thread_local UiThread* t_ui;  // the instance this thread serves (the UI thread only)

bool post(UiThread* ui, const Message& m) {
  pthread_mutex_lock(&ui->queueLock);
  if (ui->count == UI_QUEUE_CAPACITY) {
    pthread_mutex_unlock(&ui->queueLock);
    std::fprintf(stderr, "UI thread: message queue full (%d), message 0x%x dropped\n",
                 UI_QUEUE_CAPACITY, m.message);
    errno = ENOBUFS;
    return false;
  }
  ui->queue[(ui->head + ui->count) % UI_QUEUE_CAPACITY] = m;
  ++ui->count;
  pthread_mutex_unlock(&ui->queueLock);
  const char byte = 1;
  // A full pipe already wakes the thread; the record is queued either way.
  (void)!::write(ui->wake[1], &byte, 1);
  return true;
}

bool takeMessage(UiThread* ui, Message* out) {
  pthread_mutex_lock(&ui->queueLock);
  const bool any = ui->count > 0;
  if (any) {
    *out = ui->queue[ui->head];
    ui->head = (ui->head + 1) % UI_QUEUE_CAPACITY;
    --ui->count;
  }
  pthread_mutex_unlock(&ui->queueLock);
  return any;
}

void serveXEvents(UiThread* ui) {
  Display* d = ui->display.load();
  if (!d) return;
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (UiXEventHandler h = g_handler.load()) h(&event);
    for (auto& slot : g_handlers)
      if (UiXEventHandler h = slot.load()) h(&event);
  }
}

Display* openDisplay() {
  // A busy server refuses or resets a new connection for a moment: try again for a second. On a
  // loaded machine a first attempt has also failed as a missing socket while the server was up and
  // other clients connected, so that and a plain refusal are tried again too.
  for (int attempt = 0;; ++attempt) {
    errno = 0;
    if (Display* d = XOpenDisplay(nullptr)) return d;
    const bool passing = errno == EAGAIN || errno == ECONNRESET || errno == EINTR || errno == ENOENT ||
                         errno == ECONNREFUSED;
    if (!passing || attempt == 50) return nullptr;
    ::usleep(20000);
  }
}

void* uiMain(void* arg) {
  UiThread* ui = static_cast<UiThread*>(arg);
  t_ui = ui;
  threadSetUiOsId(threadOsIdCurrent());
  // The starter need not wait for the display: everything that uses it arrives through the queue,
  // which is served only once the connection is open.
  sem_post(&ui->started);
  if (const char* name = std::getenv("DISPLAY"); name && *name) {
    ui->display.store(openDisplay());
    if (!ui->display.load())
      std::fprintf(stderr, "DISPLAY: cannot open display \"%s\" (%s); going on without windows\n",
                   name, std::strerror(errno));
  } else {
    // Said once, so that a player who started the game from a text console knows why nothing opens.
    std::fprintf(stderr, "DISPLAY: not set; going on without windows\n");
  }
  pollfd fds[2];
  while (!ui->quit.load()) {
    int n = 0;
    Display* d = ui->display.load();
    fds[n++] = {ui->wake[0], POLLIN, 0};
    if (d) {
      fds[n++] = {ConnectionNumber(d), POLLIN, 0};
      XFlush(d);
    }
    if (::poll(fds, n, -1) < 0 && errno != EINTR) break;
    if (!uiThreadDispatchPending()) break;
  }
  // A request handed over just before the stop still gets its answer.
  runPendingOsCall();
  if (Display* d = ui->display.exchange(nullptr)) XCloseDisplay(d);
  sem_post(&ui->stopped);
  t_ui = nullptr;
  if (ui->ownership.exchange(FINISHED) == ABANDONED) delete ui;
  return nullptr;
}

}  // namespace

void uiThreadStart() {
  if (g_current.load()) return;
  XInitThreads();
  UiThread* ui = new UiThread;
  sem_init(&ui->started, 0, 0);
  sem_init(&ui->stopped, 0, 0);
  if (::pipe2(ui->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("UI thread: pipe");
    delete ui;
    return;
  }
  if (pthread_create(&ui->thread, nullptr, uiMain, ui) != 0) {
    std::perror("UI thread: start");
    delete ui;
    return;
  }
  while (sem_wait(&ui->started) != 0 && errno == EINTR) {
  }
  g_current.store(ui);
}

void uiThreadStop() {
  UiThread* ui = g_current.exchange(nullptr);
  if (!ui) return;
  // The flag, not a queued message, so that a full queue cannot keep the thread alive.
  ui->quit.store(true);
  const char byte = 1;
  (void)!::write(ui->wake[1], &byte, 1);
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_nsec += kStopWaitMs * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_nsec -= 1000000000L;
    ++deadline.tv_sec;
  }
  int rc;
  do rc = sem_clockwait(&ui->stopped, CLOCK_MONOTONIC, &deadline);
  while (rc != 0 && errno == EINTR);
  if (rc == 0 || ui->ownership.exchange(ABANDONED) == FINISHED) {
    pthread_join(ui->thread, nullptr);
    delete ui;
  } else {
    // Busy past its time: the process goes on without it; it frees its instance when it ends.
    pthread_detach(ui->thread);
  }
  threadSetUiOsId(0);
}

bool uiThreadRunning() { return g_current.load() != nullptr; }
bool uiThreadIsCurrent() { return t_ui != nullptr; }

bool uiThreadPostMessage(uint32_t message, intptr_t w, intptr_t l) {
  UiThread* ui = t_ui ? t_ui : g_current.load();
  if (!ui) {
    errno = ESRCH;
    return false;
  }
  return post(ui, {message, w, l, nullptr, nullptr});
}

bool uiThreadPostCall(void (*fn)(void*), void* context) {
  UiThread* ui = t_ui ? t_ui : g_current.load();
  if (!fn || !ui) {
    errno = ESRCH;
    return false;
  }
  return post(ui, {UI_MSG_CALL, 0, 0, fn, context});
}

void* uiThreadDisplay() {
  UiThread* ui = t_ui ? t_ui : g_current.load();
  return ui ? ui->display.load() : nullptr;
}

void uiThreadSetXEventHandler(UiXEventHandler handler) { g_handler.store(handler); }

bool uiThreadAddXEventHandler(UiXEventHandler handler) {
  if (!handler) return false;
  pthread_mutex_lock(&g_handlersLock);
  bool done = false;
  for (auto& slot : g_handlers)
    if (slot.load() == handler) done = true;
  for (int i = 0; !done && i < UI_X_HANDLER_CAPACITY; ++i) {
    if (!g_handlers[i].load()) {
      g_handlers[i].store(handler);
      done = true;
    }
  }
  pthread_mutex_unlock(&g_handlersLock);
  return done;
}

void uiThreadRemoveXEventHandler(UiXEventHandler handler) {
  pthread_mutex_lock(&g_handlersLock);
  for (auto& slot : g_handlers)
    if (slot.load() == handler) slot.store(nullptr);
  pthread_mutex_unlock(&g_handlersLock);
}
void uiThreadSetSemaphoreLookup(zyrSemaphore* (*lookup)(intptr_t)) { g_semaphoreLookup.store(lookup); }

int uiThreadWakeFd() { return t_ui ? t_ui->wake[0] : -1; }

bool uiThreadDispatchPending() {
  UiThread* ui = t_ui;
  if (!ui) return false;
  char buffer[256];
  while (::read(ui->wake[0], buffer, sizeof buffer) > 0) {
  }
  Message m;
  while (!ui->quit.load() && takeMessage(ui, &m)) {
    switch (m.message) {
      case UI_MSG_QUIT: ui->quit.store(true); break;
      case UI_MSG_RUN_OS_CALL: runPendingOsCall(); break;
      case UI_MSG_SEMAPHORE_WAIT:
        if (auto lookup = g_semaphoreLookup.load())
          semaphoreWaitServicingOsCalls(lookup(m.w), static_cast<int32_t>(m.l));
        break;
      case UI_MSG_CALL: m.fn(m.context); break;
      default: break;
    }
  }
  serveXEvents(ui);
  return !ui->quit.load();
}
