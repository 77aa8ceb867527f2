// The graphics module's context shadow: on a device that loses its GL context on a suspend, every
// uploaded texture, uploaded vertex stream and shader technique keeps an entry in memory of the
// shadow's own (a memory bucket "ContextShadow" over a buffer of "useGLContextShadow" bytes, or
// heap 6 when the context is always lost). The suspend lets each entry save what the lost context
// would take with it (texels read back through the screen, buffers, programs); the resume sets
// GL's default state again and restores each object under a progress bar, yielding to the system
// between steps so that a suspend arriving meanwhile is seen. Suspends and resumes nest: only the
// outermost pair works.
// The shadow runs only where asked for ("useLegacyContextShadow"): the GL layer's own shadows
// (gl_shadows.h, gl_object_shadows.h) serve otherwise.
// Settings (group "GX"): "useGLContextShadow" (bytes; default whether the context is lost),
// "useLegacyContextShadow" (default 0), "ShadowSurfaces" (default 1); group "gl":
// "EGLTerminateOnSuspend" (names the setting to raise when shadow memory runs out).
#pragma once
#include <cstdint>

class CQxTexture;
class CQxGxStream;

// Shadow memory smaller than this cannot hold the bucket's own records.
constexpr int32_t QX_GX_SHADOW_MIN_MEMORY = 952;

// Called by the GL back end when it starts (once).
void QxGxShadowStart();
// The GL layer's events (registered by the start; tests may call them).
void QxGxShadowSuspend();
void QxGxShadowResume();

void QxGxShadowAddTexture(CQxTexture* texture);
void QxGxShadowAddStream(CQxGxStream* stream, bool isStatic, bool freeData);
void QxGxShadowAddShader(void* technique);
void QxGxShadowRemove(const void* object);
void QxGxShadowRebind(const void* from, void* to);

// The restore progress display (0 .. 4096), drawn at most once a second.
void QxGxShadowShowProgress(int32_t progress);

struct QxGxShadowStatus {
  bool prepared;  // the suspend and resume handlers are registered
  bool active;    // entries are kept
  bool heap6;     // shadow memory is heap 6 (else the bucket)
  int32_t entries;
  int32_t suspendDepth;
  int32_t saves, restores;  // suspend and resume passes that did their work
};
QxGxShadowStatus QxGxShadowGetStatus();
void QxGxShadowReset();
