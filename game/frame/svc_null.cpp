/*
 * Defines the two recorder pointers, tested separately: numbers go through one, texts and records
 * through the other.
 */
#include "frame/svc_null.h"

SeamRecorder gSeamRecorder = nullptr;
SeamObjectRecorder gSeamObjectRecorder = nullptr;
