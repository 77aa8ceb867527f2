// The thread extension's functions in the order of its table ("zyrThread", 19 slots). Applications
// reach them through the extension registry; the declarations are for the loader's own tests.
// Handles: threads 4000 to 4127, locks 5000 to 9095, semaphores 6000 to 10095. Milliseconds: 0
// tries once, -1 waits without limit.
#pragma once
#include <cstdint>

#include "thread_core.h"
#include "zyr/zyr_types.h"

constexpr int THREAD_EXT_SLOTS = 19;
constexpr int32_t THREAD_LOCK_HANDLE_BASE = 5000;
constexpr int32_t THREAD_SEM_HANDLE_BASE = 6000;
constexpr uint32_t THREAD_ERR_OWNERSHIP = 1001;

const char* zyrThreadGetErrorString();
uint32_t zyrThreadGetError();
int32_t zyrThreadGetCount();
int32_t zyrThreadCreate(ThreadFunction function, void* userData, void (*exitCallback)(),
                        uint32_t stackSize, void* stackMemory);
int32_t zyrThreadGetCurrent();
void zyrThreadExit(int32_t value);
int32_t zyrThreadDetach(int32_t handle);
int32_t zyrThreadJoin(int32_t handle, int32_t* exitValue);
int32_t zyrThreadCancel(int32_t handle);
int32_t zyrThreadLockCreate();
int32_t zyrThreadLockDestroy(int32_t handle);
int32_t zyrThreadLockAcquire(int32_t handle, int32_t ms);
int32_t zyrThreadLockRelease(int32_t handle);
int32_t zyrThreadSemCreate(int32_t initialCount);
int32_t zyrThreadSemDestroy(int32_t handle);
int32_t zyrThreadSemWait(int32_t handle, int32_t ms);
int32_t zyrThreadSemPost(int32_t handle);
int32_t zyrThreadSemGetValue(int32_t handle, int32_t* count);
// Runs function(null, userData) once inside the target thread's next yield.
int32_t zyrThreadCallOnThread(int32_t handle, zyrCallback function, void* userData);
