/*
 * Defines the recorder pointer that every seam report tests first; while it is null, reports
 * return at once.
 */
#include "frame/seam_recorder.h"

SeamRecorder gSeamRecorder = nullptr;
