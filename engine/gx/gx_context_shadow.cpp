// The context shadow: its entries, its own memory, and the suspend, resume and progress steps.
#include "gx/gx_context_shadow.h"

#include <cstring>
#include <new>

#include "gl/gl_egl.h"
#include "gl/gl_layer.h"
#include "graphics/material.h"
#include "graphics/texture.h"
#include "gx/gx.h"
#include "gx/gx_render.h"
#include "gx/gx_shader.h"
#include "gx/gx_stream.h"
#include "qxcrt/zyr_api.h"
#include "resources/resmanager.h"
#include "util/bucket.h"

namespace {

// Keeps a list of GL objects with enough data beside each to make it again after the context is
// lost. The start reads the settings, installs hooks through which textures, streams and
// techniques report themselves, and prepares shadow memory; each report replaces the object's
// entry at the list's tail. A suspend walks the list from the oldest entry calling Save, and the
// outermost resume walks it with Invalidate and then again with Restore. All of this shares g.
// Inside scopes switch the thread's allocator to shadow memory, and Outside scopes switch back
// while an object's own memory is touched.
constexpr uint32_t kProgressIntervalMs = 1000;
constexpr int32_t kProgressFull = 4096;
constexpr int32_t kShadowHeap = 6;

// ---- entries ----

struct Entry : QxCrtAllocated {
  // Virtual because removeEntry and the reset delete entries through this base, and the derived
  // destructors free the private copies.
  virtual ~Entry() = default;
  virtual void Save() {}        // suspend
  virtual void Restore() {}     // resume
  virtual void Invalidate() {}  // resume, before restoring
  // The recorded object, which is also the key find() searches by. The entry does not own it, so
  // the object has to be removed from the list before it dies.
  void* object = nullptr;
  Entry* previous = nullptr;
  Entry* next = nullptr;
};

// Zero is a valid idle state for each field: the reset assigns an empty ShadowState, after which
// the start can run again.
struct ShadowState {
  bool started;  // the start runs once
  bool prepared;
  bool active;
  bool heap6;
  // Set while the resume walks the list, so that the adding hooks stand still meanwhile.
  bool restoring;
  bool readBack;
  int32_t shadowSurfaces;
  int32_t suspendDepth;
  uint32_t resumeGeneration;  // a resume that started later than ours makes ours stop
  int32_t saves, restores;
  Entry* head;  // oldest
  Entry* tail;  // newest
  int32_t count;
  // Shadow memory: heap 6, or a bucket over a buffer of the base heap.
  void* buffer;
  CQxMemBucketDLBuffer* bucket;
  // The bucket is built here by placement new, so its records lie outside the buffer it manages
  // and the reset must call its destructor by hand.
  alignas(CQxMemBucketDLBuffer) unsigned char bucketStorage[sizeof(CQxMemBucketDLBuffer)];
  // What was in force outside shadow memory while inside it.
  int32_t inside;
  // Filled by the outermost Inside scope and used by the shadow functions too, for blocks that the
  // bucket does not own.
  QxCrtAllocatorRecord outsideAllocator;
  int32_t outsideHeap;
  void (*progress)(int32_t);
  uint32_t lastProgressMs;
  bool progressShown;
};
ShadowState g{};

// ---- shadow memory ----

void reportOutOfMemory() {
  // Picks the setting to name in the message: [zyr] MemSize6 when EGLTerminateOnSuspend is set,
  // otherwise [GX] useGLContextShadow. The value printed is 0 when the setting is absent.
  int32_t terminate = 0;
  zyrConfigGetInt("gl", "EGLTerminateOnSuspend", &terminate);
  const char* section = terminate ? "zyr" : "GX";
  const char* key = terminate ? "MemSize6" : "useGLContextShadow";
  int32_t current = 0;
  zyrConfigGetInt(section, key, &current);
  QxCrtErrorShow("GL Context Shadow has run out of memory allocating %d remaining (%d LFB). Increase [%s] %s "
                 "(currently %d)",
                 g.bucket ? g.bucket->GetFreeBytes() : 0, g.bucket ? g.bucket->GetLargestFreeBlock() : 0, section, key,
                 current);
  // The trap instruction raises a signal that ends the process when no debugger catches it, hence
  // the check.
  if (zyrDebugIsDebuggerPresent()) asm volatile("int3");
}

// Needs g.bucket; installInside hands these three functions to the thread only when the bucket
// exists. A failed request is reported and still returns null, so callers check.
void* shadowAllocate(size_t size) {
  void* block = g.bucket->Realloc(nullptr, size);
  if (!block) reportOutOfMemory();
  return block;
}
void* shadowReallocate(void* block, size_t size) {
  if (!block) return shadowAllocate(size);
  // A block from before the shadow's memory stays where it was made.
  if (!g.bucket->OwnsBlock(block)) return g.outsideAllocator.reallocate(block, size);
  void* grown = g.bucket->Realloc(block, size);
  if (!grown) reportOutOfMemory();
  return grown;
}
// Code running inside may free a block made before the scope began, so the owner is looked up
// instead of assumed.
void shadowFree(void* block) {
  if (!block) return;
  if (g.bucket->OwnsBlock(block))
    g.bucket->Free(block);
  else
    g.outsideAllocator.free(block);
}

void installInside() {
  // Heap 6 needs no functions of its own: the current heap is switched and the base functions are
  // installed. The bucket is the reverse, with its own functions and the heap left alone. With
  // neither, nothing changes, which lets a suspend open the scope even when no entries are kept.
  if (g.heap6) {
    zyrMemorySetInt(0, kShadowHeap);
    static const QxCrtAllocatorRecord kBase = {zyrMallocBase, zyrReallocBase, zyrFreeBase};
    QxCrtSetThreadAllocator(&kBase);
  } else if (g.bucket) {
    static const QxCrtAllocatorRecord kBucket = {shadowAllocate, shadowReallocate, shadowFree};
    QxCrtSetThreadAllocator(&kBucket);
  }
}
void installOutside() {
  QxCrtSetThreadAllocator(&g.outsideAllocator);
  zyrMemorySetInt(0, g.outsideHeap);
}

// Every change of the list runs inside shadow memory; scopes nest.
class Inside {
 public:
  Inside() {
    // Only the outermost scope records the outside allocator. A nested one would read back the
    // shadow's own functions and lose the real ones.
    if (g.inside++ > 0) return;
    g.outsideHeap = zyrMemoryGetInt(0);
    QxCrtGetThreadAllocator(&g.outsideAllocator);
    installInside();
  }
  ~Inside() {
    if (--g.inside == 0) installOutside();
  }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;
};

// Work on the objects' own memory (a texture's texels) runs outside it for its duration.
class Outside {
 public:
  // Remembers whether a scope was open, so that outside shadow memory this does nothing at either
  // end.
  Outside() : was_(g.inside > 0) {
    if (was_) installOutside();
  }
  ~Outside() {
    if (was_) installInside();
  }
  Outside(const Outside&) = delete;
  Outside& operator=(const Outside&) = delete;

 private:
  bool was_;
};

// ---- the list ----

Entry* find(const void* object) {
  // A linear search from the oldest entry; each add and remove pays for it.
  for (Entry* e = g.head; e; e = e->next)
    if (e->object == object) return e;
  return nullptr;
}
void unlink(Entry* e) {
  (e->previous ? e->previous->next : g.head) = e->next;
  (e->next ? e->next->previous : g.tail) = e->previous;
  // The entry leaves the list with both links null, but it is not freed; the caller deletes it.
  e->previous = e->next = nullptr;
  --g.count;
}
// The newest goes last, so the walks from g.head save and restore objects in the order they were
// added.
void append(Entry* e) {
  e->previous = g.tail;
  (g.tail ? g.tail->next : g.head) = e;
  g.tail = e;
  ++g.count;
}
void removeEntry(const void* object) {
  if (Entry* e = find(object)) {
    unlink(e);
    delete e;
  }
}

// A private copy of an image's header, texels and palette (texels only when asked).
bool copyImage(const CQxBitmap& from, CQxBitmap& to, bool texels) {
  // The target's old buffers go first, then the header is copied field by field. New memory comes
  // from the allocator in force, so the same function makes shadow copies within Inside and the
  // texture's own buffers within Outside.
  to.FreeData();
  to.m_flags = 0;
  to.SetFormat(from.m_format);
  to.SetWidth(from.m_width);
  to.SetHeight(from.m_height);
  to.SetPitch(from.m_pitch);
  to.m_dataSize = from.m_dataSize;
  // Without texels the palette is still copied, into a block marked as the target's own. This also
  // covers a source that has a header but no texels.
  if (!texels || !from.m_texels) {
    if (from.IsPalettised() && from.m_palette) {
      void* palette = QxCrtThreadMalloc(static_cast<size_t>(CQxBitmap::GetPaletteSize(from.m_format)));
      if (!palette) return false;
      std::memcpy(palette, from.m_palette, static_cast<size_t>(CQxBitmap::GetPaletteSize(from.m_format)));
      to.m_palette = static_cast<uint8_t*>(palette);
      to.m_flags |= CQxBitmap::kOwnsPalette;
    }
    return true;
  }
  // Null pointers ask for new buffers of the given size, which is why the texels are checked for
  // null and then filled.
  to.SetBuffers(nullptr, from.GetDataSize(), nullptr);
  if (!to.m_texels) return false;
  std::memcpy(to.m_texels, from.m_texels, from.GetDataSize());
  if (from.IsPalettised() && from.m_palette && to.m_palette)
    std::memcpy(to.m_palette, from.m_palette, static_cast<size_t>(CQxBitmap::GetPaletteSize(from.m_format)));
  return true;
}

struct TextureEntry : Entry {
  CQxBitmap* copy = nullptr;  // null: the texture keeps its own texels
  CQxResGroup* group = nullptr;
  ~TextureEntry() override { delete copy; }
  CQxTexture* texture() const { return static_cast<CQxTexture*>(object); }

  void Save() override {
    CQxTexture* t = texture();
    // Nothing to save when the texture keeps its own texels, when the copy already holds texels or
    // a palette, or when the texture was never uploaded.
    if (!copy || copy->m_texels || copy->m_palette || !t->IsUploaded()) return;
    if (g.shadowSurfaces) {
      Outside outside;
      t->ReadBack();
      g.readBack = true;
    } else {
      // The texels are gone with the context: a texture of the right size and format comes back.
      copy->SetFormat(t->image.m_format);
      copy->SetWidth(t->image.m_width);
      copy->SetHeight(t->image.m_height);
      copy->SetPitch(t->image.m_pitch);
      copy->SetBuffers(nullptr, t->image.GetDataSize(), nullptr);
    }
  }
  // Touches flags and the name alone and makes no GL call, because the old name belonged to the
  // lost context and could mean another texture in the new one.
  void Invalidate() override {
    CQxTexture* t = texture();
    t->texFlags &= ~(QX_TEXTURE_UPLOADED | QX_TEXTURE_WRAP_CLAMPED);
    t->glName = QX_TEXTURE_NO_NAME;
  }
  void Restore() override {
    CQxTexture* t = texture();
    // The kept flag and the UV scales are taken before the upload and put back after it, so that a
    // restore leaves them as the game last saw them.
    const uint32_t kept = t->texFlags & QX_TEXTURE_KEPT_2000;
    const float scaleU = t->uvScaleU, scaleV = t->uvScaleV;
    t->texFlags &= ~QX_TEXTURE_KEPT_2000;
    {
      Outside outside;
      if (copy && copy->m_format) copyImage(*copy, t->image, true);
      CQxResManager* manager = QxResManager();
      // The upload runs with the resource group that was current when the texture was added. The
      // resume puts the manager's own group back at its end.
      if (manager) manager->m_current = group;
      t->Upload();
    }
    t->uvScaleU = scaleU;
    t->uvScaleV = scaleV;
    t->texFlags |= kept;
  }
};

// With a copy, the resume uploads from the copy's data and hands the new buffer to the stream.
// Without one, the stream uploads again from its own data.
struct StreamEntry : Entry {
  CQxGxStream* copy = nullptr;  // the client data, when the upload frees the stream's own
  bool isStatic = false;
  ~StreamEntry() override {
    if (copy) {
      copy->Release();
      delete copy;
    }
  }
  CQxGxStream* stream() const { return static_cast<CQxGxStream*>(object); }

  void Save() override {
    CQxGxStream* s = stream();
    if (!s->buffer) return;
    GLuint buffer = s->buffer;
    glDeleteBuffers(1, &buffer);
  }
  void Restore() override {
    Outside outside;
    CQxGxStream* s = stream();
    if (copy) {
      // Clears the name from the lost context before the copy is uploaded again.
      copy->buffer = 0;
      if (copy->Upload(isStatic, false)) {
        s->buffer = copy->buffer;
        s->streamFlags = static_cast<uint16_t>((s->streamFlags & ~QX_STREAM_BUFFER_FLOATS) |
                                               (copy->streamFlags & QX_STREAM_BUFFER_FLOATS) | QX_STREAM_OWNS_BUFFER);
      }
      // The buffer now belongs to the stream. The copy must forget it, or its Release in the
      // destructor could take the stream's buffer with it.
      copy->buffer = 0;
      copy->streamFlags &= ~(QX_STREAM_OWNS_BUFFER | QX_STREAM_BUFFER_FLOATS);
    } else {
      s->buffer = 0;
      s->Upload(isStatic, false);
    }
  }
};

// Copies no data: the technique can rebuild its program itself, so the entry just tells it when.
struct ShaderEntry : Entry {
  CQxGxShaderTechnique* technique() const { return static_cast<CQxGxShaderTechnique*>(object); }
  // The program lives in the module's own memory, never in the shadow's.
  void Save() override {
    Outside outside;
    technique()->DestroyProgram();
  }
  void Restore() override {
    Outside outside;
    technique()->BuildProgram();
  }
};

// Adding stops during a restore. An upload that reported its object again would delete the very
// entry the resume's loop stands on.
bool recording() { return g.active && !g.restoring; }

// ---- the hooks the objects call ----

void addStreamHook(CQxGxStream* stream, bool isStatic, bool freeData) { QxGxShadowAddStream(stream, isStatic, freeData); }
void removeHook(CQxGxStream* stream) { QxGxShadowRemove(stream); }
void addTechniqueHook(void* technique) { QxGxShadowAddShader(technique); }
void removeTechniqueHook(void* technique) { QxGxShadowRemove(technique); }
void addTextureHook(CQxTexture* texture) { QxGxShadowAddTexture(texture); }
void removeTextureHook(CQxTexture* texture) { QxGxShadowRemove(texture); }
void rebindHook(const void* from, void* to) { QxGxShadowRebind(from, to); }

// A rectangle of one colour from the screen's left edge, untextured, with a per-frame material.
void drawBar(int16_t top, int16_t width, int16_t height, const uint8_t colour[4]) {
  CQxMaterial* m = QxGxAllocMaterial();
  if (!m) return;
  for (CQxTexture*& t : m->textures) t = nullptr;
  m->shader = nullptr;
  std::memcpy(m->colAmbient, colour, 4);
  QxGxSetMaterial(m);
  QxGxDrawRectScreenSpace(0, top, width, height);
}

void suspendEvent(int32_t, void*) { QxGxShadowSuspend(); }
void resumeEvent(int32_t, void*) { QxGxShadowResume(); }

}  // namespace

void QxGxShadowStart() {
  if (g.started) return;
  g.started = true;
  const int32_t must = zyrGLGetInt(2);
  // The default is the lost-context value itself, so without the setting a non-zero value acts as
  // a switch and not as a size. That is why the size check below applies only when the context is
  // not always lost.
  int32_t memory = must;
  zyrConfigGetInt("GX", "useGLContextShadow", &memory);
  if (!must && !memory) return;
  int32_t legacy = 0;
  zyrConfigGetInt("GX", "useLegacyContextShadow", &legacy);
  if (!legacy) return;
  if (memory && !must && memory <= QX_GX_SHADOW_MIN_MEMORY) {
    // No bucket can be made of it: the shadow stays unprepared and start-up goes on.
    QxCrtErrorShow("Context shadow must be over '%d'", QX_GX_SHADOW_MIN_MEMORY);
    if (zyrDebugIsDebuggerPresent()) asm volatile("int3");
    return;
  }
  // Turns off the GL layer's options one by one from textures to shaders, which relies on their
  // numbers being contiguous.
  for (int option = QX_GL_OPT_CACHE_TEXTURES; option <= QX_GL_OPT_CACHE_SHADERS; ++option) QxGLSetOption(option, 0);
  g.shadowSurfaces = 1;
  zyrConfigGetInt("GX", "ShadowSurfaces", &g.shadowSurfaces);
  g.progress = QxGxShadowShowProgress;
  QxGLRegisterCallback(QX_GL_CALLBACK_SUSPEND, suspendEvent, nullptr);
  QxGLRegisterCallback(QX_GL_CALLBACK_RESUME, resumeEvent, nullptr);
  QxGxShadowHooks& hooks = QxGxShadow();
  hooks.addStream = addStreamHook;
  hooks.removeStream = removeHook;
  hooks.addTechnique = addTechniqueHook;
  hooks.removeTechnique = removeTechniqueHook;
  hooks.addTexture = addTextureHook;
  hooks.removeTexture = removeTextureHook;
  hooks.rebind = rebindHook;
  // Prepared comes before active. With a memory setting of 0 the callbacks and hooks are in place,
  // but recording() stays false and no entry is made.
  g.prepared = true;
  if (!memory) return;
  if (must) {
    // The context is always lost: a progress bar would be drawn into nothing.
    g.progress = nullptr;
    zyrMemoryHeapCreate(kShadowHeap);
    g.heap6 = true;
    g.active = true;
    return;
  }
  // The minimum is taken off the setting: 1048576 gives a buffer of 1047624 bytes.
  const size_t bytes = static_cast<size_t>(memory - QX_GX_SHADOW_MIN_MEMORY);
  g.buffer = zyrMallocBase(bytes);
  if (!g.buffer) {
    QxCrtErrorShow("Context shadow: no memory for its %d bytes", memory);
    return;
  }
  g.bucket = new (g.bucketStorage) CQxMemBucketDLBuffer(g.buffer, bytes, "ContextShadow");
  g.active = true;
}

void QxGxShadowAddTexture(CQxTexture* texture) {
  if (!recording() || !texture) return;
  Inside inside;
  // The old entry goes before the new one is made, so adding an object again refreshes its data
  // and moves it to the tail. If memory then fails, the object has no entry.
  removeEntry(texture);
  TextureEntry* e = new TextureEntry();
  if (!e) return;
  e->object = texture;
  CQxResManager* manager = QxResManager();
  e->group = manager ? manager->m_current : nullptr;
  if (!(texture->texFlags & (QX_TEXTURE_MODIFIABLE | QX_TEXTURE_KEEP_TEXELS))) {
    e->copy = new CQxBitmap();
    // A texture that shares another's texels keeps only its header and palette.
    if (!e->copy || !copyImage(texture->image, *e->copy, !(texture->texFlags & QX_TEXTURE_SHARES_TEXELS))) {
      delete e;
      return;
    }
  }
  append(e);
}

void QxGxShadowAddStream(CQxGxStream* stream, bool isStatic, bool freeData) {
  if (!recording() || !stream) return;
  Inside inside;
  removeEntry(stream);
  StreamEntry* e = new StreamEntry();
  if (!e) return;
  e->object = stream;
  e->isStatic = isStatic;
  const int64_t bytes = stream->GetByteSize();
  // A copy is made only when the caller lets the data go, the setting frees stream data and there
  // are bytes to copy. Otherwise the stream still has its data at the resume.
  if (freeData && QxGxStatePtr && QxGx().settings.freeStreamData && stream->data && bytes > 0) {
    e->copy = new CQxGxStream();
    void* data = e->copy ? QxCrtThreadMalloc(static_cast<size_t>(bytes)) : nullptr;
    if (!data) {
      delete e;
      return;
    }
    std::memcpy(data, stream->data, static_cast<size_t>(bytes));
    *e->copy = CQxGxStream{};
    e->copy->Init(stream->format, data, stream->count, stream->stride);
  }
  append(e);
}

void QxGxShadowAddShader(void* technique) {
  if (!recording() || !technique) return;
  Inside inside;
  removeEntry(technique);
  ShaderEntry* e = new ShaderEntry();
  if (!e) return;
  e->object = technique;
  append(e);
}

void QxGxShadowRemove(const void* object) {
  if (!g.active || !object) return;
  Inside inside;
  removeEntry(object);
}

void QxGxShadowRebind(const void* from, void* to) {
  if (!recording() || !from) return;
  // Changes the key in place, so the entry keeps its saved data and its position in the list.
  if (Entry* e = find(from)) e->object = to;
}

void QxGxShadowSuspend() {
  // Nested suspends only count. With a depth of 2, the first resume lowers it to 1 and returns,
  // and the second does the work.
  if (++g.suspendDepth != 1) return;
  Inside inside;
  g.readBack = false;
  if (g.active)
    for (Entry* e = g.head; e; e = e->next) e->Save();
  // Reading texels back goes through the screen, so it is cleared afterwards, once for all
  // entries.
  if (g.readBack && QxGxStatePtr) QxGxClearByDrawing();
  ++g.saves;
}

void QxGxShadowResume() {
  if (g.suspendDepth <= 0) return;
  if (--g.suspendDepth != 0) return;
  int32_t count = 0;
  // Every entry is invalidated before the first is restored, so no texture still to come carries a
  // name from the lost context. The same walk counts the entries for the progress.
  if (g.active)
    for (Entry* e = g.head; e; e = e->next, ++count) e->Invalidate();
  const uint32_t generation = ++g.resumeGeneration;
  // A yield can let a whole suspend and resume run inside this one. The depth is then 0 again, but
  // the generation has moved, say from 5 to 6, and the older pass stops.
  auto superseded = [generation] { return generation != g.resumeGeneration || g.suspendDepth > 0; };
  Inside inside;
  CQxResManager* manager = QxResManager();
  CQxResGroup* group = manager ? manager->m_current : nullptr;
  zyrDeviceYield(10);
  if (!superseded() && QxGxStatePtr) {
    QxGxState& s = QxGx();
    QxGxEndBatch();
    if (s.glApi == 2) eglBindAPI(EGL_OPENGL_ES_API);
    s.hooks.textureParameter = s.glApi == 1 ? QxGxTextureParameterES1 : QxGxTextureParameterES2;
    zyrDeviceYield(5);
    if (!superseded()) {
      // A new context starts from GL's own defaults, so the module's state and clear colour are
      // sent before any object is restored.
      QxGxSetDefaultGLState();
      QxGxSetColClear(s.clearColour.r, s.clearColour.g, s.clearColour.b, s.clearColour.a);
      if (g.active) {
        g.restoring = true;
        int32_t index = 0;
        for (Entry* e = g.head; e; e = e->next, ++index) {
          // With 4 entries the steps report 0, 1024, 2048 and 3072. The count is tested because it
          // is the divisor.
          if (g.progress) g.progress(count ? kProgressFull * index / count : 0);
          e->Restore();
          zyrDeviceYield(0);
          if (superseded()) break;
        }
        g.restoring = false;
      }
      if (s.hooks.clear) s.hooks.clear(3);
      ++g.restores;
    }
  }
  // Runs on a superseded pass too, since texture entries may already have changed the current
  // group.
  if (manager) manager->m_current = group;
}

void QxGxShadowShowProgress(int32_t progress) {
  if (progress == 0 || !QxGxStatePtr) return;
  const uint32_t now = static_cast<uint32_t>(zyrTimerGetMs());
  // The unsigned difference survives the timer's wrap: a last time of 4294967000 and a present
  // time of 100 give 396 ms. The first call draws at once because nothing has been shown yet.
  if (g.progressShown && now - g.lastProgressMs < kProgressIntervalMs) return;
  QxGxState& s = QxGx();
  if (s.hooks.clear) s.hooks.clear(3);
  const uint32_t flags = s.flags;
  CQxMaterial* previous = s.currentMaterial;
  CQxMaterial* locked = s.lockedMaterial;
  // Lighting goes off so that the bars show their plain colours, and the material lock is lifted
  // so that they can set their own. Both come back below.
  s.flags &= ~QX_GX_LIGHTING_BITS;
  s.lockedMaterial = nullptr;
  // A screen 480 high gets a bar of 30 starting at 450. The grey bar spans the width, and the
  // coloured one covers its share: at 2048 of 4096 on a 320 wide screen, 160 pixels.
  const int16_t barHeight = static_cast<int16_t>(s.height / 16);
  const int16_t top = static_cast<int16_t>(s.height - barHeight);
  const uint8_t grey[4] = {64, 64, 64, 255};
  drawBar(top, static_cast<int16_t>(s.width), barHeight, grey);
  if (s.defaultMaterial)
    drawBar(top, static_cast<int16_t>(static_cast<int64_t>(s.width) * progress / kProgressFull), barHeight,
            s.defaultMaterial->colAmbient);
  // Draws what is pending while the bar's state is still in force, before the caller's material
  // and flags return.
  QxGxDrawPending();
  s.lockedMaterial = nullptr;
  QxGxSetMaterial(previous);
  s.lockedMaterial = locked;
  s.flags = flags;
  QxGxPresent();
  g.lastProgressMs = now;
  g.progressShown = true;
}

QxGxShadowStatus QxGxShadowGetStatus() {
  return {g.prepared, g.active, g.heap6, g.count, g.suspendDepth, g.saves, g.restores};
}

void QxGxShadowReset() {
  if (g.head) {
    // This scope has to end before the bucket is destroyed: its destructor gives the thread its
    // outside allocator back, and the entries are freed from shadow memory while that still
    // exists.
    Inside inside;
    while (g.head) {
      Entry* e = g.head;
      unlink(e);
      delete e;
    }
  }
  if (g.bucket) g.bucket->~CQxMemBucketDLBuffer();
  if (g.buffer) zyrFreeBase(g.buffer);
  if (g.prepared) QxGxShadow() = QxGxShadowHooks{};
  g = ShadowState{};
}
