// The callback registry: see callbacks.h.
#include "callbacks.h"

#include <atomic>
#include <cstring>

#include "app_stack.h"
#include "device.h"
#include "entries.h"
#include "errors.h"
#include "heap.h"
#include "loader.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "timers.h"

namespace {

// Keeps callback registrations in a hash table and carries raised events to the threads that own a
// match. Raising an event puts one copy per owning thread on a shared queue; that thread later
// takes its copies, looks the registrations up afresh and calls them. A thread inside a yield that
// owns every match processes the event at once instead. One lock guards the buckets and the queue,
// while heap calls and callbacks happen outside it. callbacksStart must come first, because
// registering and dispatching fail until g_running is set, and callbacksStop drops whatever is
// left.
constexpr int kSubsystemIndex = __builtin_ctz(SUBSYS_CALLBACKS);
// Written over a record or a queued event before it goes back to the heap, so that anything still
// holding it reads garbage that is easy to recognise rather than a plausible registration.
constexpr int kFreedFill = 0xFD;

// All-zero bytes are a valid empty registry, which is what start and stop rely on. The queue is
// empty exactly when queueHead and queueTail are both null; code that unlinks events must keep the
// two in step.
struct Registry {
  // Null before the first start and after a stop; callbacksFreeAll and callbacksThreadDetach test
  // for that.
  zyrLock* lock;
  zyrCallbackRegistration* buckets[CALLBACK_BUCKETS];
  zyrCallbackEvent* queueHead;  // queued copies, oldest first
  zyrCallbackEvent* queueTail;
};
Registry g_registry;
// Read by threads that raise events without the loader lock.
std::atomic<bool> g_running;

// The destructor releases unconditionally, so code that drops the lock inside a guarded scope must
// take it back before leaving that scope, as the growth paths of dispatch and
// callbacksProcessEvent do.
struct RegistryGuard {
  RegistryGuard() { lockAcquire(g_registry.lock, -1); }
  ~RegistryGuard() { lockRelease(g_registry.lock); }
  RegistryGuard(const RegistryGuard&) = delete;
  RegistryGuard& operator=(const RegistryGuard&) = delete;
};

// What a call needs of a registration, taken under the lock so the record may go meanwhile.
struct CallCopy {
  CallbackFn function;
  // Also selects the signature: invoke passes a non-null instance as an extra first argument.
  void* instance;
  void* userData;
  // Nonzero means the loader's own function, called directly and on any thread; zero means
  // application code, which goes through callAppClosure.
  uint8_t internal;
};

// A small array on the stack that moves to the loader heap when it must hold more.
template <typename T>
class CopyArray {
 public:
  // Elements are never constructed or destroyed once on the heap, so T must be a plain type.
  ~CopyArray() {
    if (items_ != local_) loaderHeapFree(items_);
  }
  // Makes room for n items; false when the heap has none (the heap reports it).
  bool reserve(int n) {
    if (n <= capacity_) return true;
    auto* more = static_cast<T*>(loaderHeapAlloc(sizeof(T) * static_cast<size_t>(n)));
    // On failure the old array and capacity stay in place and usable.
    if (!more) return false;
    // The old items are not carried over. Both users start counting and filling from zero after
    // growing, so a caller that needs its contents kept cannot use this as it stands.
    if (items_ != local_) loaderHeapFree(items_);
    items_ = more;
    capacity_ = n;
    return true;
  }
  int capacity() const { return capacity_; }
  // Unchecked: i must be below capacity().
  T& operator[](int i) { return items_[i]; }

 private:
  T local_[CALLBACK_LOCAL_COPIES];
  T* items_ = local_;
  int capacity_ = CALLBACK_LOCAL_COPIES;
};

// The wildcard is on the registration's side: one without an instance hears events of any
// instance. An event with a null instance reaches only registrations that have none, unlike in
// removalMatches, where a null request matches everything.
bool eventMatches(const zyrCallbackRegistration* r, uint32_t device, int32_t id, const void* instance) {
  return r->device == device && r->callbackId == id && (!r->instance || r->instance == instance);
}

// The removal rule: null function or instance means any; a registration without an owner belongs
// to every thread.
bool removalMatches(const zyrCallbackRegistration* r, uint32_t device, int32_t id, bool anyId,
                    CallbackFn function, const void* instance, const zyrThreadEntry* caller) {
  return r->device == device && (anyId || r->callbackId == id) && (!function || r->function == function) &&
         (!instance || r->instance == instance) && (!r->owner || r->owner == caller);
}

// size must cover the whole block, including any payload behind the header.
void freeRecord(void* block, size_t size) {
  std::memset(block, kFreedFill, size);
  loaderHeapFree(block);
}

void freeRegistrations(zyrCallbackRegistration* list) {
  while (list) {
    zyrCallbackRegistration* next = list->next;
    freeRecord(list, sizeof *list);
    list = next;
  }
}

void freeEvents(zyrCallbackEvent* list) {
  while (list) {
    zyrCallbackEvent* next = list->next;
    // The payload lies in the same block as the event, so dataSize must still be the value the
    // block was allocated with.
    freeRecord(list, sizeof *list + list->dataSize);
    list = next;
  }
}

// Unlinks every queued event of one owner (registry lock held) and hands them back in queue order.
zyrCallbackEvent* takeQueuedEventsOf(const zyrThreadEntry* owner) {
  // Example: with A1, B1, A2 queued and owner A, the result is A1, A2, the queue keeps B1, and
  // last ends on B1.
  zyrCallbackEvent* taken = nullptr;
  zyrCallbackEvent** tail = &taken;
  zyrCallbackEvent* last = nullptr;
  for (zyrCallbackEvent** link = &g_registry.queueHead; *link;) {
    zyrCallbackEvent* e = *link;
    if (e->owner != owner) {
      last = e;
      link = &e->next;
      continue;
    }
    *link = e->next;
    // Cleared only after the line above has used it to close the gap in the queue.
    e->next = nullptr;
    *tail = e;
    tail = &e->next;
  }
  // The last event that stayed, or null when none did. A stale tail here would make the next
  // dispatch append to an event that has already left the queue.
  g_registry.queueTail = last;
  return taken;
}

// Unlinks every registration the predicate accepts (registry lock held) and hands them back as a
// list, to be freed once the lock is released.
template <typename Pred>
zyrCallbackRegistration* unlinkWhere(zyrCallbackRegistration** head, Pred pred, int* count) {
  zyrCallbackRegistration* removed = nullptr;
  zyrCallbackRegistration** removedTail = &removed;
  // Walking the links rather than the records makes removal at the head no special case. After a
  // removal link stays put, because it already points at the next candidate.
  for (zyrCallbackRegistration** link = head; *link;) {
    zyrCallbackRegistration* r = *link;
    if (!pred(r)) {
      link = &r->next;
      continue;
    }
    *link = r->next;
    r->next = nullptr;
    *removedTail = r;
    removedTail = &r->next;
    // Adds to the caller's value, so the caller must set it to zero first.
    if (count) ++*count;
  }
  return removed;
}

void recordError(uint32_t device, uint32_t code, uint32_t priority) { errorSet(device, code, priority); }

// The owner of an extension kit registration: the calling application thread; the thread whose
// request the UI thread is running; else the application's main thread.
zyrThreadEntry* kitOwner() {
  if (zyrThreadEntry* self = threadCurrent()) return self;
  if (zyrThreadEntry* requester = threadOsCallRequester()) return requester;
  return threadFromHandle(THREAD_HANDLE_BASE);
}

// Bundles one call into the single pointer that callAppClosure can carry, and brings the result
// back.
struct Invocation {
  const CallCopy* copy;
  zyrCallbackEvent* event;
  int32_t result;
};

void invoke(void* context) {
  auto* call = static_cast<Invocation*>(context);
  const CallCopy& c = *call->copy;
  if (c.instance)
    call->result = reinterpret_cast<zyrInstanceCallback>(c.function)(c.instance, call->event->data, c.userData);
  else
    call->result = reinterpret_cast<zyrCallback>(c.function)(call->event->data, c.userData);
}

// Runs as a thread stage without an argument, so the leaving thread is looked up here;
// callbacksThreadDetach ignores a null one.
void stageDetach() { callbacksThreadDetach(threadCurrent()); }

}  // namespace

// ---- subsystem -----------------------------------------------------------------------------------------

int callbacksStart() {
  zeroGlobalsOnce(kSubsystemIndex, &g_registry, sizeof g_registry);
  // Created only if there is none yet, so a repeated start keeps the existing lock.
  if (!g_registry.lock) g_registry.lock = lockCreate();
  if (!g_registry.lock) return 1;
  threadCoreSetStage(THREAD_STAGE_CALLBACKS, nullptr, stageDetach);
  // Set last, once the lock exists, because other entries take the lock as soon as they see this
  // flag.
  g_running.store(true);
  return 0;
}

void callbacksStop() {
  // Must come before the lock is destroyed, since it takes the lock to detach the lists.
  callbacksFreeAll();
  g_running.store(false);
  lockDestroy(g_registry.lock);
  zeroGlobals(kSubsystemIndex, &g_registry, sizeof g_registry);
}

bool callbacksRunning() { return g_running.load(); }

// Joins all buckets into one list under the lock by hanging each on the tail of the one before,
// then frees outside it. Completions of dropped events are not called. The registry stays usable
// afterwards.
void callbacksFreeAll() {
  if (!g_registry.lock) return;
  zyrCallbackRegistration* records = nullptr;
  zyrCallbackEvent* events = nullptr;
  {
    RegistryGuard guard;
    zyrCallbackRegistration** tail = &records;
    for (zyrCallbackRegistration*& head : g_registry.buckets) {
      *tail = head;
      while (*tail) tail = &(*tail)->next;
      head = nullptr;
    }
    events = g_registry.queueHead;
    g_registry.queueHead = g_registry.queueTail = nullptr;
  }
  freeRegistrations(records);
  freeEvents(events);
}

// Mixes both keys and keeps bits 10 to 16, giving 0 to 127, so CALLBACK_BUCKETS must be at least
// 128. Example: device 0 and callback 1 give 12345 and 32422; their exclusive or is 20127, and
// shifted right by 10 that is bucket 19. Equal device and callback values always land in bucket 0.
uint32_t callbacksBucketOf(uint32_t device, int32_t callbackId) {
  const uint32_t a = device * 20077u + 12345u;
  const uint32_t b = static_cast<uint32_t>(callbackId) * 20077u + 12345u;
  return ((a ^ b) >> 10) & 0x7Fu;
}

// ---- registering -------------------------------------------------------------------------------------

int callbacksRegisterFull(CallbackFn function, uint32_t device, int32_t callbackId, int32_t idCount,
                          void* userData, bool onlyOne, void* instance, bool internal,
                          zyrThreadEntry* owner) {
  if (!function) {
    errorSetDetail("Null callback");
    recordError(device, ZYR_ERR_PARAM, ZYR_PRI_MISUSE);
    return 1;
  }
  // idCount is exclusive: with a count of 3 the highest valid ID is 2.
  if (callbackId >= idCount) {
    errorSetDetail("Invalid callback ID: %ld", static_cast<long>(callbackId));
    recordError(device, ZYR_ERR_PARAM, ZYR_PRI_MISUSE);
    return 1;
  }
  if (!g_running.load()) {
    errorSetDetail(nullptr);
    recordError(device, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE);
    return 1;
  }
  // Made and filled before it is linked, and the heap is never called under the registry lock.
  auto* record = static_cast<zyrCallbackRegistration*>(loaderHeapAlloc(sizeof(zyrCallbackRegistration)));
  if (!record) return 1;
  *record = {device, callbackId, function, instance, userData, static_cast<uint8_t>(internal ? 1 : 0),
             nullptr, owner};
  // The record is allocated before the search, so every outcome other than kAdded has to give it
  // back.
  enum { kAdded, kDuplicate, kTaken } outcome = kAdded;
  {
    RegistryGuard guard;
    // The walk goes to the end of the bucket, so a new record is appended and callbacks run in the
    // order they were registered.
    zyrCallbackRegistration** link = &g_registry.buckets[callbacksBucketOf(device, callbackId)];
    for (; *link; link = &(*link)->next) {
      const zyrCallbackRegistration* r = *link;
      // Different device and callback pairs can share a bucket, so the keys are compared again.
      if (r->device != device || r->callbackId != callbackId) continue;
      // An earlier registration without an instance already covers every instance, so it counts as
      // a duplicate. A null owner matches whichever thread owns the earlier one.
      if (r->function == function && (!r->instance || r->instance == instance) && (!owner || r->owner == owner)) {
        outcome = kDuplicate;
        break;
      }
      // No break here: a duplicate further along must still win, because it is reported at the
      // milder priority.
      if (onlyOne && !r->instance) outcome = kTaken;
    }
    if (outcome == kAdded) *link = record;
  }
  if (outcome == kAdded) return 0;
  // Never linked, so nothing else can hold it and it needs no overwriting first.
  loaderHeapFree(record);
  if (outcome == kDuplicate) {
    errorSetDetail("callback %p is already registered on device %d callback %d",
                   reinterpret_cast<void*>(function), static_cast<int>(device), callbackId);
    recordError(device, ZYR_ERR_ALREADY_REG, ZYR_PRI_EXPECTED);
  } else {
    errorSetDetail("A callback is already registered for device %d callback %d. Only one function can "
                   "be registered for this callback.",
                   static_cast<int>(device), callbackId);
    recordError(device, ZYR_ERR_ALREADY_REG, ZYR_PRI_FAILURE);
  }
  return 1;
}

// The calling thread becomes the owner. On a thread that is not an application thread
// threadCurrent gives null, and the registration then belongs to no thread.
int callbacksRegister(uint32_t device, int32_t idCount, int32_t callbackId, zyrCallback function,
                      void* userData, bool onlyOne) {
  return callbacksRegisterFull(reinterpret_cast<CallbackFn>(function), device, callbackId, idCount,
                               userData, onlyOne, nullptr, false, threadCurrent());
}

int callbacksRegisterSpecific(uint32_t device, int32_t idCount, int32_t callbackId,
                              zyrInstanceCallback function, void* userData, bool onlyOne,
                              void* instance) {
  return callbacksRegisterFull(reinterpret_cast<CallbackFn>(function), device, callbackId, idCount,
                               userData, onlyOne, instance, false, threadCurrent());
}

int callbacksRegisterForThread(uint32_t device, int32_t idCount, int32_t callbackId,
                               zyrCallback function, void* userData, bool onlyOne,
                               zyrThreadEntry* owner) {
  return callbacksRegisterFull(reinterpret_cast<CallbackFn>(function), device, callbackId, idCount,
                               userData, onlyOne, nullptr, false, owner);
}

int callbacksRegisterInstanceForThread(uint32_t device, int32_t idCount, int32_t callbackId,
                                       zyrInstanceCallback function, void* userData, bool onlyOne,
                                       void* instance, zyrThreadEntry* owner) {
  return callbacksRegisterFull(reinterpret_cast<CallbackFn>(function), device, callbackId, idCount,
                               userData, onlyOne, instance, false, owner);
}

// Registered without an owner, so it survives the detaching of any application thread.
int callbacksRegisterInternal(uint32_t device, int32_t idCount, int32_t callbackId,
                              zyrCallback function, void* userData, bool onlyOne) {
  return callbacksRegisterFull(reinterpret_cast<CallbackFn>(function), device, callbackId, idCount,
                               userData, onlyOne, nullptr, true, nullptr);
}

int callbacksUnRegister(uint32_t device, int32_t idCount, int32_t callbackId, CallbackFn function,
                        void* instance) {
  if (!g_running.load()) return 1;
  if (callbackId >= idCount) {
    errorSetDetail("Invalid callback ID: %ld", static_cast<long>(callbackId));
    recordError(device, ZYR_ERR_PARAM, ZYR_PRI_MISUSE);
    return 1;
  }
  // An ID of -1 clears the device for this caller in every bucket. It succeeds even when nothing
  // was registered, and function plays no part.
  if (callbackId == -1) {
    callbacksUnRegisterDevice(device, nullptr);
    return 0;
  }
  // Another thread's registrations are left alone, so a function that only another thread
  // registered is reported as not found.
  const zyrThreadEntry* self = threadCurrent();
  int removed = 0;
  zyrCallbackRegistration* list;
  {
    RegistryGuard guard;
    list = unlinkWhere(&g_registry.buckets[callbacksBucketOf(device, callbackId)],
                       [&](const zyrCallbackRegistration* r) {
                         return removalMatches(r, device, callbackId, false, function, instance, self);
                       },
                       &removed);
  }
  freeRegistrations(list);
  if (removed > 0) return 0;
  errorSetDetail("Callback 0x%08x not found for unregistering for notification %d on device %d ",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(function)), callbackId,
                 static_cast<int>(device));
  recordError(device, ZYR_ERR_NOT_FOUND, ZYR_PRI_EXPECTED);
  return 1;
}

// The callback ID is part of the hash, so one device's registrations are spread out and every
// bucket has to be searched. A null instance removes those of all instances.
void callbacksUnRegisterDevice(uint32_t device, void* instance) {
  if (!g_running.load()) return;
  const zyrThreadEntry* self = threadCurrent();
  zyrCallbackRegistration* removed = nullptr;
  {
    RegistryGuard guard;
    for (zyrCallbackRegistration*& head : g_registry.buckets) {
      zyrCallbackRegistration* list = unlinkWhere(&head,
                                                  [&](const zyrCallbackRegistration* r) {
                                                    return removalMatches(r, device, 0, true, nullptr,
                                                                          instance, self);
                                                  },
                                                  nullptr);
      // Pushes each bucket's removals onto the front of one list, so that everything is freed
      // after the lock is released; the order does not matter for freeing.
      while (list) {
        zyrCallbackRegistration* next = list->next;
        list->next = removed;
        removed = list;
        list = next;
      }
    }
  }
  freeRegistrations(removed);
}

// A null owner asks about registrations of any thread. The instance follows the event rule, so a
// registration without one answers for every instance.
int callbacksIsRegistered(uint32_t device, int32_t callbackId, void* instance, zyrThreadEntry* owner) {
  if (!g_running.load()) return 0;
  RegistryGuard guard;
  for (const zyrCallbackRegistration* r = g_registry.buckets[callbacksBucketOf(device, callbackId)]; r;
       r = r->next)
    if (eventMatches(r, device, callbackId, instance) && (!owner || r->owner == owner)) return 1;
  return 0;
}

void callbacksThreadDetach(zyrThreadEntry* entry) {
  if (!entry || !g_running.load() || !g_registry.lock) return;
  zyrCallbackRegistration* removed = nullptr;
  zyrCallbackEvent* events = nullptr;
  {
    RegistryGuard guard;
    // Only the thread's own: registrations without an owner are the loader's and the devices',
    // and must outlive any one application thread.
    for (zyrCallbackRegistration*& head : g_registry.buckets) {
      zyrCallbackRegistration* list =
          unlinkWhere(&head, [&](const zyrCallbackRegistration* r) { return r->owner == entry; }, nullptr);
      while (list) {
        zyrCallbackRegistration* next = list->next;
        list->next = removed;
        removed = list;
        list = next;
      }
    }
    // Taken in the same hold of the lock as the registrations. dispatch checks for a registration
    // under this lock before it queues, so no event for this thread can slip in once both are
    // gone.
    events = takeQueuedEventsOf(entry);
  }
  freeRegistrations(removed);
  freeEvents(events);
}

// ---- events --------------------------------------------------------------------------------------------

void callbackEventInit(zyrCallbackEvent* event, uint32_t device, int32_t callbackId) {
  std::memset(static_cast<void*>(event), 0, sizeof *event);
  event->size = CALLBACK_EVENT_HEADER_SIZE;
  event->device = device;
  event->callbackId = callbackId;
  event->timeStamp = timerNowMs();
}

int callbacksEnqueueEvent(uint32_t device, int32_t callbackId, void* data, uint32_t dataSize,
                          void* instance, bool oneShot, zyrCallbackCompletion completion,
                          void* completionData) {
  // Can live on the stack: dispatch either processes it before returning or queues deep copies, so
  // data need only last for this call.
  zyrCallbackEvent event;
  callbackEventInit(&event, device, callbackId);
  event.data = data;
  // Without data the size is forced to zero, so a stray dataSize never leads to a copy from null.
  event.dataSize = data ? dataSize : 0;
  event.size = CALLBACK_EVENT_HEADER_SIZE + event.dataSize;
  event.instance = instance;
  event.flags = oneShot ? CALLBACK_EVENT_ONE_SHOT : 0;
  event.completion = completion;
  event.completionData = completionData;
  return callbacksDispatch(&event);
}

namespace {

// Dispatch; with othersOnly, only the copies for threads other than the calling one.
int dispatch(zyrCallbackEvent* event, bool othersOnly) {
  // Events raised before the start, after the stop or while the application is not running are
  // refused, not kept for later.
  if (!g_running.load() || !g_appRunning) return 1;
  zyrThreadEntry* self = threadCurrent();
  const zyrThreadRecord* record = threadRecordCurrent();
  const uint32_t bucket = callbacksBucketOf(event->device, event->callbackId);
  CopyArray<zyrThreadEntry*> owners;
  int count = 0;
  bool allOwn = true;
  for (;;) {
    RegistryGuard guard;
    count = 0;
    allOwn = true;
    for (const zyrCallbackRegistration* r = g_registry.buckets[bucket]; r; r = r->next) {
      if (!eventMatches(r, event->device, event->callbackId, event->instance)) continue;
      // Stores only what fits but goes on counting, so that the retry knows how much room to ask
      // for.
      if (count < owners.capacity()) owners[count] = r->owner;
      ++count;
      // Stays true only if every match belongs to the calling thread; one ownerless match is
      // enough to force the queue.
      if (!self || r->owner != self) allOwn = false;
    }
    if (count <= owners.capacity()) break;
    // More registrations than room: grow outside the lock and look again.
    lockRelease(g_registry.lock);
    // The four spare places allow for registrations added while the lock is open. If even more
    // arrive, the loop comes round again.
    const bool grown = owners.reserve(count + 4);
    // Taken back because the guard releases it, both on the return below and at the end of this
    // pass.
    lockAcquire(g_registry.lock, -1);
    if (!grown) return 1;
  }
  if (othersOnly) {
    // A null entry means finished, so striking out the calling thread leaves only the others to
    // serve.
    for (int i = 0; i < count; ++i)
      if (owners[i] == self) owners[i] = nullptr;
  } else if (count == 0) {
    appThreadNotify(nullptr);
    // A yielding thread that owns all matches can be called straight away without a copy.
    // callAppClosure clears inYield during a callback, so an event raised from inside one is
    // queued instead.
    return 0;
  } else if (record && record->inYield && allOwn) {
    int32_t result = 0;
    return callbacksProcessEvent(event, &result);
  }
  for (;;) {
    zyrThreadEntry* owner = nullptr;
    // Serves each owner once, the latest registration first. Example: owners A, B, A give A, whose
    // two entries are both cleared, and then B. Ownerless registrations are null here and get no
    // copy.
    for (int i = count - 1; i >= 0 && !owner; --i) owner = owners[i];
    if (!owner) break;
    for (int i = 0; i < count; ++i)
      if (owners[i] == owner) owners[i] = nullptr;
    const uint32_t dataSize = event->data ? event->dataSize : 0;
    auto* copy = static_cast<zyrCallbackEvent*>(loaderHeapAlloc(sizeof(zyrCallbackEvent) + dataSize));
    // This owner is already struck out, so a failed allocation costs only its copy and the loop
    // moves on.
    if (!copy) continue;
    *copy = *event;
    copy->dataSize = dataSize;
    // The payload sits right behind the event in the same block, so one free releases both. A
    // pointer given with size zero arrives as null in the copy.
    copy->data = dataSize ? reinterpret_cast<char*>(copy) + sizeof(zyrCallbackEvent) : nullptr;
    if (dataSize) std::memcpy(copy->data, event->data, dataSize);
    // The queued copy carries the time it was queued, not the time the event was set up.
    copy->timeStamp = timerNowMs();
    copy->owner = owner;
    copy->next = nullptr;
    bool queued = false;
    {
      RegistryGuard guard;
      // The owner may have left meanwhile; its registrations went with it, and so must this.
      for (const zyrCallbackRegistration* r = g_registry.buckets[bucket]; r && !queued; r = r->next)
        queued = r->owner == owner && eventMatches(r, event->device, event->callbackId, event->instance);
      if (queued) {
        // A null tail means an empty queue, so the copy becomes the head as well.
        if (g_registry.queueTail) g_registry.queueTail->next = copy;
        else g_registry.queueHead = copy;
        g_registry.queueTail = copy;
      }
    }
    if (!queued) {
      freeEvents(copy);
      continue;
    }
    // Wakes the owner after the lock is released, since it needs that lock to fetch the event.
    appThreadNotify(owner);
  }
  return 0;
}

}  // namespace

int callbacksDispatch(zyrCallbackEvent* event) { return dispatch(event, false); }
int callbacksDispatchToOthers(zyrCallbackEvent* event) { return dispatch(event, true); }

// Looks the registrations up when the event is processed, not when it was raised: one removed
// meanwhile is not called, and if none is left the result is 1 and the completion is skipped.
// resultOut gets the result of the last function called, or 0 if none ran.
int callbacksProcessEvent(zyrCallbackEvent* event, int32_t* resultOut) {
  if (!g_running.load()) return 1;
  zyrThreadEntry* self = threadCurrent();
  const bool oneShot = (event->flags & CALLBACK_EVENT_ONE_SHOT) != 0;
  const uint32_t bucket = callbacksBucketOf(event->device, event->callbackId);
  // An application thread sees only its own registrations; a thread without an entry sees those of
  // all owners.
  auto mine = [&](const zyrCallbackRegistration* r) {
    return eventMatches(r, event->device, event->callbackId, event->instance) && (!self || r->owner == self);
  };
  CopyArray<CallCopy> copies;
  int count = 0;
  zyrCallbackRegistration* removed = nullptr;
  for (;;) {
    RegistryGuard guard;
    count = 0;
    for (const zyrCallbackRegistration* r = g_registry.buckets[bucket]; r; r = r->next)
      if (mine(r)) ++count;
    // Counting and copying happen in one hold of the lock, so the number cannot change between the
    // two walks.
    if (count <= copies.capacity()) {
      int i = 0;
      for (const zyrCallbackRegistration* r = g_registry.buckets[bucket]; r; r = r->next)
        if (mine(r)) copies[i++] = {r->function, r->instance, r->userData, r->internal};
      // One-shot: the registrations go before any of them is called.
      if (oneShot) removed = unlinkWhere(&g_registry.buckets[bucket], mine, nullptr);
      break;
    }
    lockRelease(g_registry.lock);
    const bool grown = copies.reserve(count + 4);
    lockAcquire(g_registry.lock, -1);
    if (!grown) return 1;
  }
  // The calls below work from the copies, so the records can go now, and a callback may itself
  // register or unregister.
  freeRegistrations(removed);
  if (count == 0) return 1;
  int32_t result = 0;
  for (int i = 0; i < count; ++i) {
    Invocation call{&copies[i], event, result};
    if (copies[i].internal) {
      invoke(&call);
    } else {
      // Application code runs only on application threads.
      if (!self) continue;
      callAppClosure(invoke, &call);
    }
    result = call.result;
  }
  appThreadNotify(self);
  if (resultOut) *resultOut = result;
  // Runs once per processed event, after all its functions. An event queued for three threads can
  // therefore complete three times, once on each.
  if (event->completion)
    event->completion(event->device, event->callbackId, event->data, event->instance, result,
                      event->completionData);
  return 0;
}

void callbacksDeliverQueued() {
  zyrThreadEntry* self = threadCurrent();
  if (!self || !g_running.load()) return;
  // Goes round until the queue holds nothing for this thread, so events that callbacks raise for
  // it meanwhile are delivered in the same call.
  for (;;) {
    // Take every event of this thread in one walk of the shared queue: taking them one walk each
    // costs a walk past every other thread's backlog per event, which a busy raiser turns into
    // quadratic time while this thread falls further behind.
    zyrCallbackEvent* batch = nullptr;
    {
      RegistryGuard guard;
      batch = takeQueuedEventsOf(self);
    }
    if (!batch) return;
    while (batch) {
      zyrCallbackEvent* event = batch;
      batch = event->next;
      // Cut off from the batch first, because freeEvents follows next and would free the waiting
      // events too.
      event->next = nullptr;
      int32_t result = 0;
      callbacksProcessEvent(event, &result);
      freeEvents(event);
      // The registry may have stopped inside a callback (the application ended): what is left
      // of the batch is dropped, as the stop drops the queue.
      if (!g_running.load()) {
        freeEvents(batch);
        return;
      }
    }
  }
}

// A null owner counts the events of all threads. A batch already taken by callbacksDeliverQueued
// is no longer included.
int callbacksQueuedCount(const zyrThreadEntry* owner) {
  if (!g_running.load()) return 0;
  RegistryGuard guard;
  int n = 0;
  for (const zyrCallbackEvent* e = g_registry.queueHead; e; e = e->next)
    if (!owner || e->owner == owner) ++n;
  return n;
}

// ---- calling application code -----------------------------------------------------------------------

void callAppClosure(void (*fn)(void*), void* context) {
  zyrThreadRecord* record = threadRecordCurrent();
  const void* savedFunction = record ? record->currentFunction : nullptr;
  const int32_t savedInYield = record ? record->inYield : 0;
  // Makes dispatch queue events raised by the callback rather than process them in the middle of
  // it.
  if (record) record->inYield = 0;
  const int depth = loaderLockReleaseAll();
  callOnAppStack(fn, context);
  loaderLockRestore(depth);
  if (record) {
    record->currentFunction = savedFunction;
    record->inYield = savedInYield;
  }
}

namespace {

// Carries a function, its five word arguments and its result through the single context pointer of
// callAppClosure.
struct WordCall {
  const void* function;
  intptr_t args[5];
  int64_t result;
};

void callWords(void* context) {
  auto* call = static_cast<WordCall*>(context);
  using WordFn = int64_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
  const intptr_t* a = call->args;
  // The function is called with six words, the last of them zero.
  call->result = reinterpret_cast<WordFn>(const_cast<void*>(call->function))(a[0], a[1], a[2], a[3], a[4], 0);
}

}  // namespace

int64_t callAppFunction(const void* function, intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                        intptr_t e) {
  // A missing function counts as a result of 0, without leaving the loader lock.
  if (!function) return 0;
  WordCall call{function, {a, b, c, d, e}, 0};
  callAppClosure(callWords, &call);
  return call.result;
}

// ---- the devices' register entries --------------------------------------------------------------------

#define ZYR_CALLBACK_ENTRIES(Name, device, count)                                                   \
  int32_t zyr##Name##Register(int32_t callbackId, zyrCallback callback, void* userData) {          \
    return callbacksRegister(device, count, callbackId, callback, userData, false);                \
  }                                                                                                 \
  int32_t zyr##Name##UnRegister(int32_t callbackId, zyrCallback callback) {                        \
    return callbacksUnRegister(device, count, callbackId, reinterpret_cast<CallbackFn>(callback), \
                               nullptr);                                                            \
  }

// Each use defines one register and one unregister entry for a device. Several functions may share
// a callback ID, as onlyOne is false. Unregistering passes no instance, so it matches any, and a
// null callback removes every function the caller may remove from that ID.
ZYR_CALLBACK_ENTRIES(Device, ZYR_DEV_DEVICE, CALLBACK_IDS_DEVICE)
ZYR_CALLBACK_ENTRIES(Surface, ZYR_DEV_SURFACE, CALLBACK_IDS_SURFACE)
ZYR_CALLBACK_ENTRIES(Audio, ZYR_DEV_AUDIO, CALLBACK_IDS_AUDIO)
ZYR_CALLBACK_ENTRIES(Pointer, ZYR_DEV_POINTER, CALLBACK_IDS_POINTER)
ZYR_CALLBACK_ENTRIES(Video, ZYR_DEV_VIDEO, CALLBACK_IDS_VIDEO)
ZYR_CALLBACK_ENTRIES(Keyboard, ZYR_DEV_KEYBOARD, CALLBACK_IDS_KEYBOARD)
ZYR_CALLBACK_ENTRIES(GL, ZYR_DEV_GL, CALLBACK_IDS_GL)
#undef ZYR_CALLBACK_ENTRIES

// ---- the extension kit ----------------------------------------------------------------------------------

int32_t zyrEdkCallbacksEnqueue(zyrDeviceId device, int32_t callbackId, void* data, uint32_t dataSize,
                               void* instance, int32_t oneShot, zyrCallbackCompletion completion,
                               void* completionData) {
  return callbacksEnqueueEvent(device, callbackId, data, dataSize, instance, oneShot != 0, completion,
                               completionData);
}

// Asks across all threads, not just the calling one.
int32_t zyrEdkCallbacksIsRegistered(zyrDeviceId device, int32_t callbackId, void* instance) {
  return callbacksIsRegistered(device, callbackId, instance, nullptr);
}

int32_t zyrEdkCallbacksRegister(zyrDeviceId device, int32_t callbackIdCount, int32_t callbackId,
                                zyrCallback callback, void* userData, int32_t onlyOne) {
  // Names an owner through kitOwner, since extension code may run on a thread that is not an
  // application thread, and dispatch queues copies only for registrations that have an owner.
  return callbacksRegisterForThread(device, callbackIdCount, callbackId, callback, userData, onlyOne != 0,
                                    kitOwner());
}

int32_t zyrEdkCallbacksRegisterInternal(zyrDeviceId device, int32_t callbackIdCount, int32_t callbackId,
                                        zyrCallback callback, void* userData, int32_t onlyOne) {
  return callbacksRegisterInternal(device, callbackIdCount, callbackId, callback, userData, onlyOne != 0);
}

int32_t zyrEdkCallbacksRegisterSpecific(zyrDeviceId device, int32_t callbackIdCount, int32_t callbackId,
                                        zyrInstanceCallback callback, void* userData, int32_t onlyOne,
                                        void* instance) {
  return callbacksRegisterInstanceForThread(device, callbackIdCount, callbackId, callback, userData,
                                            onlyOne != 0, instance, kitOwner());
}

int32_t zyrEdkCallbacksUnRegister(zyrDeviceId device, int32_t callbackIdCount, int32_t callbackId,
                                  zyrCallback callback, void* instance) {
  return callbacksUnRegister(device, callbackIdCount, callbackId, reinterpret_cast<CallbackFn>(callback),
                             instance);
}

void zyrEdkCallbacksUnRegisterDevice(zyrDeviceId device, void* instance) {
  callbacksUnRegisterDevice(device, instance);
}
