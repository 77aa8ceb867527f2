// The callback registry: how devices tell the application about things that happen.
//
// The application registers a function per (device, callback id). An event raised on any thread
// (the UI thread, a service thread, another application thread) is queued to each thread that
// registered for it and delivered inside that thread's next yield, on the application's stack,
// so application callbacks run on the thread that registered them. An event raised by a thread
// inside its own yield for its own registrations is delivered at once.
//
// Registrations live in 128 buckets; every bucket walk and every removal happens under the
// registry's lock, so a registration is never seen half-made and a record is never freed while
// another thread walks it. Callbacks are always called from copies taken under the lock, with the
// lock released, so a callback may register, unregister and raise events itself.
#pragma once
#include <cstdint>

#include "zyr/zyr_types.h"

struct zyrThreadEntry;

constexpr int CALLBACK_BUCKETS = 128;
constexpr int CALLBACK_LOCAL_COPIES = 10;  // matches copied on the stack; more come from the heap
constexpr uint32_t CALLBACK_EVENT_ONE_SHOT = 2;
constexpr uint32_t CALLBACK_EVENT_HEADER_SIZE = 24;

// Callback-id counts of the devices whose entries are plain registry calls.
constexpr int32_t CALLBACK_IDS_DEVICE = 19;  // 0 pause, 1 unpause, 2 quit, 17/18 volume up/down
constexpr int32_t CALLBACK_IDS_SURFACE = 3;
constexpr int32_t CALLBACK_IDS_AUDIO = 3;
constexpr int32_t CALLBACK_IDS_POINTER = 4;
constexpr int32_t CALLBACK_IDS_VIDEO = 3;
constexpr int32_t CALLBACK_IDS_KEYBOARD = 2;
constexpr int32_t CALLBACK_IDS_DEBUG = 2;
constexpr int32_t CALLBACK_IDS_GL = 2;

// Either form of callback; a registration with an instance holds a zyrInstanceCallback.
using CallbackFn = void (*)();

struct zyrCallbackRegistration {
  uint32_t device;        // device id, or an extension's id
  int32_t callbackId;
  CallbackFn function;
  void* instance;         // only events about this instance; passed to the function first
  void* userData;
  uint8_t internal;       // 1: loader-side function, called directly
  zyrCallbackRegistration* next;  // in the same bucket
  zyrThreadEntry* owner;  // the registering thread; null for internal ones and threadless callers
};

struct zyrCallbackEvent {
  void* data;                        // the device's record for this callback id
  uint32_t dataSize;
  void* instance;                    // the instance the event concerns, or null
  zyrCallbackCompletion completion;  // once after all callbacks, with the last result
  void* completionData;
  uint32_t flags;                    // CALLBACK_EVENT_ONE_SHOT
  uint32_t size;                     // CALLBACK_EVENT_HEADER_SIZE + dataSize
  uint32_t device;
  int32_t callbackId;
  int64_t timeStamp;                 // timer milliseconds when made, renewed when queued
  zyrThreadEntry* owner;             // a queued copy's thread
  zyrCallbackEvent* next;            // a queued copy's successor
};

// ---- subsystem -----------------------------------------------------------------------------------

bool callbacksRunning();
// Removes every registration and every queued event (the loader does this at every stop).
void callbacksFreeAll();
// The bucket of (device, id).
uint32_t callbacksBucketOf(uint32_t device, int32_t callbackId);

// ---- registering -----------------------------------------------------------------------------------

// All return 0 on success and 1 on failure, with the error in the device's slot.
int callbacksRegisterFull(CallbackFn function, uint32_t device, int32_t callbackId, int32_t idCount,
                          void* userData, bool onlyOne, void* instance, bool internal,
                          zyrThreadEntry* owner);
int callbacksRegister(uint32_t device, int32_t idCount, int32_t callbackId, zyrCallback function,
                      void* userData, bool onlyOne);
int callbacksRegisterSpecific(uint32_t device, int32_t idCount, int32_t callbackId,
                              zyrInstanceCallback function, void* userData, bool onlyOne,
                              void* instance);
int callbacksRegisterForThread(uint32_t device, int32_t idCount, int32_t callbackId,
                               zyrCallback function, void* userData, bool onlyOne,
                               zyrThreadEntry* owner);
int callbacksRegisterInstanceForThread(uint32_t device, int32_t idCount, int32_t callbackId,
                                       zyrInstanceCallback function, void* userData, bool onlyOne,
                                       void* instance, zyrThreadEntry* owner);
int callbacksRegisterInternal(uint32_t device, int32_t idCount, int32_t callbackId,
                              zyrCallback function, void* userData, bool onlyOne);

// Removes the calling thread's registrations of (device, id) with that function and instance
// (null: any); id -1 removes all of the device. Registrations without an owner belong to every
// thread.
int callbacksUnRegister(uint32_t device, int32_t idCount, int32_t callbackId, CallbackFn function,
                        void* instance);
void callbacksUnRegisterDevice(uint32_t device, void* instance);
// 1 when a registration matches (owner null: any owner).
int callbacksIsRegistered(uint32_t device, int32_t callbackId, void* instance, zyrThreadEntry* owner);
// A thread leaves: its registrations and queued events go. Registrations without an owner go only
// when the application's main thread leaves, at the end of the application.
void callbacksThreadDetach(zyrThreadEntry* entry);

// ---- events -----------------------------------------------------------------------------------------

void callbackEventInit(zyrCallbackEvent* event, uint32_t device, int32_t callbackId);
int callbacksEnqueueEvent(uint32_t device, int32_t callbackId, void* data, uint32_t dataSize,
                          void* instance, bool oneShot, zyrCallbackCompletion completion,
                          void* completionData);
// Delivers now or queues: 1 when the registry or the application does not run, else 0 (or the
// result of an immediate delivery).
int callbacksDispatch(zyrCallbackEvent* event);
// Queues copies for every registering thread but the calling one (which processes the event itself).
int callbacksDispatchToOthers(zyrCallbackEvent* event);
// Calls the calling thread's matching callbacks now; 1 when nothing matched.
int callbacksProcessEvent(zyrCallbackEvent* event, int32_t* resultOut);
// Delivers the calling thread's queued events in the order they were queued.
void callbacksDeliverQueued();
// Events queued for a thread (null: for any thread) and not yet delivered.
int callbacksQueuedCount(const zyrThreadEntry* owner);

// ---- calling application code ---------------------------------------------------------------------

// The one way the loader calls application code: on the application's stack, with the loader lock
// released and the thread's running function and in-yield flag saved (a callback raising an event
// has it queued, not delivered inside itself). Returns the 64-bit result.
int64_t callAppFunction(const void* function, intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                        intptr_t e);
// The same bracket around a typed call: fn(context) runs where application code runs.
void callAppClosure(void (*fn)(void*), void* context);
