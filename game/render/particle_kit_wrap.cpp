/*
 * Connects a particle kit to the game's graphics, files and timer. The kit calls out through
 * tables of function pointers, and the thunks turn each call into a method of the atlas page,
 * device or platform behind it. The manager holds the emitters by handle, steps them in Update and
 * draws them in Render, during which the kit sends quads back through the page's thunks into the
 * device's shared vertex buffers. The objects find one another through g_host, which the device's
 * and manager's constructors fill, so the device has to exist before Initialize passes its table
 * to the kit.
 */
#include "render/particle_kit_wrap.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/game_log.h"
#include "graphics/material.h"
#include "graphics/texture.h"
#include "gx/gx.h"
#include "image/bitmap.h"
#include "qxcrt/zyr_api.h"
#include "render/particles.h"

namespace {

// The kit's three host objects.
struct KitHost {
  // Set by the manager's constructor and cleared by its destructor, so users test it for null
  // first. The platform has no field here and is reached through manager->platform.
  MP_Manager* manager;
  MP_Device_WRAP* device;
};
KitHost g_host{nullptr, nullptr};

// Indices of a 16-bit strip: four vertices a quad.
constexpr int32_t kMaxQuads = 65536 / 4 - 1;

// The target must hold MP_NAME_BYTES bytes. A longer name is cut to MP_NAME_BYTES - 1 bytes and
// still terminated; a null source gives an empty name.
void copyName(char* to, const char* from) {
  size_t n = from ? std::strlen(from) : 0;
  if (n > MP_NAME_BYTES - 1) n = MP_NAME_BYTES - 1;
  if (n) std::memcpy(to, from, n);
  to[n] = 0;
}

// Raises the capacity in whole steps until it covers the need: from 0 with a step of 64, a need of
// 65 gives 128. The step must be positive or the loop would not end, and T must survive being
// moved as raw bytes by realloc.
template <typename T>
bool growArray(T** array, int32_t* capacity, int32_t needed, int32_t step) {
  if (needed <= *capacity) return true;
  int32_t next = *capacity;
  while (next < needed) next += step;
  void* grown = qxcrt::realloc(*array, sizeof(T) * static_cast<size_t>(next));
  // On failure the old block and its capacity still stand, so the caller's array stays usable.
  if (!grown) return false;
  T* items = static_cast<T*>(grown);
  // New places start zeroed; the emitter table depends on this, because a null entry is how an
  // unused handle is recognised.
  for (int32_t i = *capacity; i < next; ++i) items[i] = T{};
  *array = items;
  *capacity = next;
  return true;
}

// ---- slot thunks: the kit's calls into the virtual operations ----

MP_Atlas* atlasOf(void* self) { return static_cast<MP_Atlas*>(self); }
void atlasRelease(void* s) { atlasOf(s)->ReleaseTexture(); }
void atlasLoad(void* s, int32_t x, int32_t y, int32_t w, int32_t h, const PtkFrameImage* image) {
  atlasOf(s)->LoadFrame(x, y, w, h, image);
}
void atlasClear(void* s, int32_t x, int32_t y, int32_t w, int32_t h) { atlasOf(s)->ClearRect(x, y, w, h); }
void atlasBind(void* s) { atlasOf(s)->Bind(); }
void atlasEndUse(void* s) { atlasOf(s)->EndUse(); }
void atlasBegin(void* s, int32_t quads) { atlasOf(s)->BeginPortion(quads); }
void atlasEnd(void* s) { atlasOf(s)->EndPortion(); }
void atlasQuad(void* s, const PtkQuad* q) { atlasOf(s)->AddQuad(q); }
void atlasBlend(void* s, int32_t f) { atlasOf(s)->SelectBlend(f); }

// The pointer was stored as an MP_Device by that class's constructor, so it must be cast back to
// exactly that type; the derived device is then reached by the method call.
MP_Device* deviceOf(void* self) { return static_cast<MP_Device*>(self); }
bool deviceInit(void* s) { return deviceOf(s)->Initialise(); }
void deviceRelease(void* s) { deviceOf(s)->ReleaseAtlasTextures(); }
void deviceRestore(void* s) { deviceOf(s)->Restore(); }
void deviceEnd(void* s) { deviceOf(s)->EndRender(); }
bool deviceLost(void* s) { return deviceOf(s)->Lost(); }
void deviceView(void* s) { deviceOf(s)->SetKitView(); }
// Runs while the kit builds its pages, inside RebuildAtlas. The kit receives just the slot table,
// while the page object itself goes to the manager's list, from which DestroyAtlases deletes it.
PtkAtlasSlots* deviceAtlas(void* s, int32_t w, int32_t h, const char* file) {
  MP_Atlas* atlas = deviceOf(s)->CreateAtlas(w, h, file);
  if (!atlas) return nullptr;
  // The manager keeps every page the kit asked for.
  if (g_host.manager)
    g_host.manager->AddAtlas(atlas);
  return atlas->Slots();
}

MP_Platform* platformOf(void* self) { return static_cast<MP_Platform*>(self); }
uint32_t platformTick(void* s) { return platformOf(s)->Tick(); }
const char* platformEffects(void* s) { return platformOf(s)->EffectFolder(); }
const char* platformTextures(void* s) { return platformOf(s)->TextureFolder(); }
const char* platformTemporary(void* s) { return platformOf(s)->TemporaryFolder(); }
const char* platformFirst(void* s) { return platformOf(s)->FindFirstEffect(); }
const char* platformNext(void* s) { return platformOf(s)->FindNextEffect(); }
const char* platformToWide(void* s, const char* t) { return platformOf(s)->ToWide(t); }
const char* platformFromWide(void* s, const char* t) { return platformOf(s)->FromWide(t); }
int32_t platformDelete(void* s, const char* path) { return platformOf(s)->DeleteFile(path); }

}  // namespace

// Null until an MP_Device_WRAP has been constructed, and again after it is destroyed.
MP_Device_WRAP* MP_GetDevice() { return g_host.device; }
MP_Manager* MP_GetManager() { return g_host.manager; }

// ---- copies ---------------------------------------------------------------------------------

MP_Copy::MP_Copy(MP_Manager* owner, uint32_t emitter) : manager(owner) {
  // FindCopy matches on this key, which is how emitters with equal keys come to share one saved
  // state when copyMode is on.
  key = PtkEmitterKey(emitter);
  // The platform has no temporary folder: the state is kept in memory.
  kitCopy = PtkCopyCreate(emitter);
}

MP_Copy::~MP_Copy() {
  PtkCopyDestroy(kitCopy);
  if (tempFile[0] && manager && manager->platform) manager->platform->DeleteFile(tempFile);
}

// Dropping the last reference deletes the object, so a caller must not touch its pointer
// afterwards. The copy leaves the manager's list first, otherwise FindCopy could hand out a
// deleted one.
void MP_Copy::Release() {
  if (--refs > 0) return;
  if (manager) manager->RemoveCopy(this);
  delete this;
}

bool MP_Copy::Restore(uint32_t emitter) const { return kitCopy && PtkCopyRestore(kitCopy, emitter); }

// ---- emitters -------------------------------------------------------------------------------

MP_Emitter::MP_Emitter(MP_Manager* owner, uint32_t kitHandle) : manager(owner), handle(kitHandle) {}

// The wrapper owns the kit's emitter: deleting it destroys the handle too, so nobody else may
// destroy that handle. Its reference to the shared copy is given back, not deleted outright,
// because other emitters may still use it.
MP_Emitter::~MP_Emitter() {
  if (copy) copy->Release();
  copy = nullptr;
  PtkEmitterDestroy(handle);
}

void MP_Emitter::SetPosition(const float* position) { PtkEmitterSetPosition(handle, position); }
void MP_Emitter::GetPosition(float* position) const { PtkEmitterGetPosition(handle, position); }
void MP_Emitter::SetScale(float scale) { PtkEmitterSetScale(handle, scale); }
const char* MP_Emitter::GetName() const { return PtkEmitterName(handle); }

const char* MP_Emitter::StateLetter(int32_t s) {
  switch (s) {
    case 0: return "S";
    case 1: return "U";
    case 2: return "I";
    case 3: return "V";
    default: return "?";
  }
}

// Goes back to the saved state; with no copy, or when the kit cannot restore from it, the emitter
// restarts from the beginning instead.
void MP_Emitter::restore() {
  if (!copy || !copy->Restore(handle)) PtkEmitterRestart(handle);
}

// Moves between stopped, updating and interrupted, keeping the kit's emitter in step. Asking for
// the current state does nothing, and a value other than these three is ignored.
void MP_Emitter::SetState(int32_t s) {
  if (s == state) return;
  if (s == MP_EMITTER_STOPPED) {
    // An interrupted emitter is only marked stopped, without the kit's stop call; Update and
    // StopAll treat it the same way.
    if (state != MP_EMITTER_INTERRUPTED) PtkEmitterStop(handle);
    state = MP_EMITTER_STOPPED;
    return;
  }
  if (s != MP_EMITTER_UPDATING && s != MP_EMITTER_INTERRUPTED) return;
  // The kit's interruption is lifted before the restore below, so a resumed emitter that still
  // shows particles simply carries on from where it was held.
  if (s == MP_EMITTER_UPDATING && state == MP_EMITTER_INTERRUPTED) PtkEmitterInterrupt(handle, false);
  // Starting from stopped, or with nothing left on show, begins again from the saved state. While
  // copyPending is set, Update has not yet reached MaterialiseCopy for this emitter, so the
  // restore is left out.
  if (!copyPending && (state == MP_EMITTER_STOPPED || !PtkEmitterShowing(handle))) restore();
  if (s == MP_EMITTER_INTERRUPTED) PtkEmitterInterrupt(handle, true);
  state = s;
}

// Update calls this just before the kit's step, so the state saved is the one from before that
// step. The flag is cleared first, which makes it happen once per emitter.
void MP_Emitter::MaterialiseCopy() {
  if (!copyPending) return;
  copyPending = false;
  if (copy) return;
  // With copyMode on, an emitter whose key already has a copy takes a reference to that one;
  // otherwise each emitter makes its own.
  if (manager->settings.copyMode) {
    if (MP_Copy* shared = manager->FindCopy(PtkEmitterKey(handle))) {
      shared->AddRef();
      copy = shared;
      return;
    }
  }
  copy = new MP_Copy(manager, handle);
  if (copy) manager->AddCopy(copy);
}

// ---- atlas pages ----------------------------------------------------------------------------

MP_Atlas::MP_Atlas(int32_t w, int32_t h, const char* file) : width(w), height(h) {
  copyName(fileName, file);
  // The table is filled by position, so the thunks must stand in the order of the struct's fields.
  // The leading this is what comes back to every thunk as its void pointer.
  slots_ = PtkAtlasSlots{this,      atlasRelease, atlasLoad, atlasClear, atlasBind,
                         atlasEndUse, atlasBegin,  atlasEnd,  atlasQuad,  atlasBlend};
}
MP_Atlas::~MP_Atlas() = default;

// Makes one of two kinds of page: a picture read from the texture folder when a file is named, or
// a blank page of w x h texels that LoadFrame fills piece by piece.
MP_Atlas_WRAP::MP_Atlas_WRAP(int32_t w, int32_t h, const char* file) : MP_Atlas(w, h, file) {
  texture = new CQxTexture();
  if (!texture) return;
  texture->SetMipMapping(false);
  if (file && *file) {
    char path[2 * MP_NAME_BYTES];
    const char* folder = g_host.manager && g_host.manager->platform ? g_host.manager->platform->TextureFolder() : "";
    std::snprintf(path, sizeof path, "%s%s", folder ? folder : "", file);
    texture->LoadFromFile(path);
    dirty = false;
    // A pitch of 0 marks a page that came from a file; LoadFrame and ClearRect return at once on
    // it, so its picture is never overwritten.
    pitch = 0;
    return;
  }
  // Blank texels of the page's own (one block: a page is megabytes).
  CQxBitmap& image = texture->image;
  image.SetFormat(CQxBitmap::ABGR_8888);
  image.SetWidth(static_cast<uint16_t>(w));
  image.SetHeight(static_cast<uint16_t>(h));
  image.SetBuffers(nullptr, 0, nullptr);
  if (image.GetTexels())
    std::memset(image.GetTexels(), 0, image.GetDataSize());
  else
    LogPrint(LOG_PARTICLES, "No memory for a %d x %d particle atlas page", static_cast<int>(w), static_cast<int>(h));
  // The pages change whenever frames are loaded: the texels stay after every upload.
  texture->SetModifiable(true);
  dirty = true;
  // Counted in texels, not bytes; the users multiply by 4.
  pitch = w;
}

MP_Atlas_WRAP::~MP_Atlas_WRAP() { ReleaseTexture(); }

// Takes the texture out of the device's materials before deleting it, or they would keep pointing
// at freed memory. The page object remains with a null texture, on which loading, clearing and
// binding do nothing, and a second call is harmless.
void MP_Atlas_WRAP::ReleaseTexture() {
  if (!texture) return;
  if (MP_Device_WRAP* d = g_host.device)
    for (CQxMaterial* m : d->materials)
      if (m && m->textures[0] == texture) m->textures[0] = nullptr;
  delete texture;
  texture = nullptr;
}

// Copies one frame image into its rectangle of the page, scaled to fit. The source is the raw
// texels if given, else the image file held in memory, else a file of that name in the texture
// folder.
void MP_Atlas_WRAP::LoadFrame(int32_t x, int32_t y, int32_t w, int32_t h, const PtkFrameImage* image) {
  if (!texture || !image || pitch == 0 || w <= 0 || h <= 0) return;
  uint8_t* page = texture->image.GetTexels();
  // A rectangle that reaches past the page is refused whole, not clipped, which keeps the copy
  // below inside the texels.
  if (!page || x < 0 || y < 0 || x + w > width || y + h > height) return;
  CQxBitmap decoded, rgba;
  const uint8_t* source = nullptr;
  int32_t sw = 0, sh = 0, sourcePitch = 0;
  if (image->rgba && image->width > 0 && image->height > 0) {
    source = image->rgba;
    sw = image->width;
    sh = image->height;
    sourcePitch = sw * 4;
  } else {
    bool read = false;
    if (image->fileData && image->fileSize)
      read = decoded.ReadMemory(image->fileData, image->fileSize);
    else if (image->name && *image->name && g_host.manager && g_host.manager->platform) {
      char path[2 * MP_NAME_BYTES];
      std::snprintf(path, sizeof path, "%s%s", g_host.manager->platform->TextureFolder(), image->name);
      read = decoded.LoadFromFile(path);
    }
    if (!read || decoded.GetWidth() == 0 || decoded.GetHeight() == 0) {
      LogPrint(LOG_PARTICLES, "A frame image could not be read; its rectangle stays clear");
      ClearRect(x, y, w, h);
      return;
    }
    // Whatever format the file had, it is converted to the page's four bytes a texel, since the
    // loop below copies texels unchanged.
    rgba.SetFormat(CQxBitmap::ABGR_8888);
    decoded.ConvertTo(rgba, false);
    source = rgba.GetTexels();
    sw = rgba.GetWidth();
    sh = rgba.GetHeight();
    sourcePitch = rgba.GetPitch();
    if (!source || sw == 0 || sh == 0) return;
  }
  // Nearest neighbour from the image's size to the rectangle's.
  for (int32_t row = 0; row < h; ++row) {
    // Rounds down, so the result stays below sh: 10 source rows into 4 give rows 0, 2, 5 and 7.
    // The product is taken in 64 bits so that large sizes cannot overflow.
    const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(row) * sh / h);
    // Byte offset of the row's first texel: with a pitch of 1024, x = 3 and y + row = 2 give (2 x
    // 1024 + 3) x 4 = 8204.
    uint8_t* out = page + (static_cast<size_t>(y + row) * static_cast<size_t>(pitch) + static_cast<size_t>(x)) * 4;
    const uint8_t* in = source + static_cast<size_t>(sy) * static_cast<size_t>(sourcePitch);
    for (int32_t col = 0; col < w; ++col) {
      const int32_t sx = static_cast<int32_t>(static_cast<int64_t>(col) * sw / w);
      std::memcpy(out + col * 4, in + sx * 4, 4);
    }
  }
  // The upload waits for the next Bind, so loading many frames costs one upload and not one each.
  dirty = true;
}

// Zeroes the rectangle, which makes it fully transparent. As in LoadFrame, a rectangle that does
// not fit the page is ignored.
void MP_Atlas_WRAP::ClearRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!texture || pitch == 0) return;
  uint8_t* page = texture->image.GetTexels();
  if (!page || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > width || y + h > height) return;
  for (int32_t row = 0; row < h; ++row)
    std::memset(page + (static_cast<size_t>(y + row) * static_cast<size_t>(pitch) + static_cast<size_t>(x)) * 4, 0,
                static_cast<size_t>(w) * 4);
  dirty = true;
}

void MP_Atlas_WRAP::Bind() {
  if (!texture) return;
  // The first upload creates the texture on the graphics side; later changes replace the texels of
  // the one already there.
  if (dirty && QxGxStarted()) {
    if (texture->IsUploaded())
      texture->ChangeTexels(texture->image.GetTexels(), texture->image.GetFormat());
    else
      texture->Upload();
  }
  dirty = false;
  // Both materials get the texture because the blend mode is picked separately by SelectBlend, and
  // either may be the one drawn with.
  if (MP_Device_WRAP* d = g_host.device)
    for (CQxMaterial* m : d->materials)
      if (m) m->textures[0] = texture;
}

// Makes room before the first quad arrives, so the buffers need not grow in the middle of a
// portion. When the request exceeds the strip's limit nothing is reserved, and AddQuad then draws
// the portion in several pieces.
void MP_Atlas_WRAP::BeginPortion(int32_t quads) {
  if (MP_Device_WRAP* d = g_host.device) d->EnsureCapacity(quads);
}
void MP_Atlas_WRAP::EndPortion() {
  if (MP_Device_WRAP* d = g_host.device) d->Flush();
}
void MP_Atlas_WRAP::AddQuad(const PtkQuad* quad) {
  if (MP_Device_WRAP* d = g_host.device)
    if (quad) d->AddQuad(*quad);
}
void MP_Atlas_WRAP::SelectBlend(int32_t blendFlag) {
  MP_Device_WRAP* d = g_host.device;
  if (!d || !QxGxStarted()) return;
  CQxMaterial* debug = ParticleDebugMaterial();
  // Flag 0 picks the alpha-blended material and any other value the additive one; a debug
  // material, when there is one, replaces both.
  QxGxSetMaterial(debug ? debug : d->materials[blendFlag == 0 ? 0 : 1]);
}

// ---- the device -----------------------------------------------------------------------------

MP_Device::MP_Device() {
  slots_ = PtkDeviceSlots{this, deviceInit, deviceRelease, deviceRestore, deviceEnd, deviceLost, deviceView, deviceAtlas};
}
MP_Device::~MP_Device() = default;

// Frees only the textures. The page objects stay in the manager's list until the next rebuild
// deletes them.
void MP_Device::ReleaseAtlasTextures() {
  if (MP_Manager* m = g_host.manager)
    for (int32_t i = 0; i < m->AtlasCount(); ++i) m->AtlasAt(i)->ReleaseTexture();
}

// Render calls this every frame, and it does nothing unless the device was lost. After a loss the
// pages are rebuilt last, once the device and the kit's view are set again.
void MP_Device::Restore() {
  if (!Lost()) return;
  Initialise();
  SetKitView();
  if (MP_Manager* m = g_host.manager) m->RebuildAtlas();
}

MP_Atlas* MP_Device::CreateAtlas(int32_t width, int32_t height, const char* file) {
  return new MP_Atlas_WRAP(width, height, file);
}

MP_Device_WRAP::MP_Device_WRAP() {
  g_host.device = this;
  for (int i = 0; i < 2; ++i) {
    CQxMaterial* m = new CQxMaterial();
    if (!m) continue;
    // Alpha-blended (the mode that keeps the vertex alpha whole) and additive; both seen from
    // either side and leaving depth alone. Lit, so the vertex colours count: the render turns the
    // lights off.
    m->flags = QX_MATERIAL_NO_DEPTH_WRITE | (static_cast<uint32_t>(i == 0 ? 4 : 2) << 16);
    m->SetCullMode(QX_CULL_NONE);
    materials[i] = m;
  }
  reserve(kInitialQuads);
}

MP_Device_WRAP::~MP_Device_WRAP() {
  // The graphics module may still hold one of these materials as current, so it is detached before
  // being deleted.
  if (QxGxStarted())
    for (CQxMaterial* m : materials)
      if (QxGx().currentMaterial == m) QxGxSetMaterial(nullptr);
  for (CQxMaterial*& m : materials) {
    // The texture belongs to an atlas page, so it is unlinked before the material goes.
    if (m) m->textures[0] = nullptr;
    delete m;
    m = nullptr;
  }
  qxcrt::free(positions);
  qxcrt::free(colours);
  qxcrt::free(uvs);
  qxcrt::free(indices);
  if (g_host.device == this) g_host.device = nullptr;
}

void MP_Device_WRAP::drain() {
  // Batches already handed to the graphics module point into the buffers until its next flush:
  // they are drawn now, so the buffers can be written from their start again.
  Flush();
  if (QxGxStarted()) QxGxDrawPending();
  // Resetting the base is right only after the pending draw above; earlier, new quads would
  // overwrite vertices still waiting to be drawn.
  frameBase = 0;
  flushesAtBase_ = QxGxStarted() ? QxGx().flushCount : 0;
}

// Grows the four buffers together. Since realloc may move them, no batch handed to the graphics
// module may still be waiting; the callers drain first when one could be.
bool MP_Device_WRAP::reserve(int32_t quads) {
  if (quads <= quadCapacity) return true;
  // The limit is 16383 quads, whose last vertex is 4 x 16382 + 3 = 65531, which still fits a
  // 16-bit index.
  if (quads > kMaxQuads) return false;
  const size_t n = static_cast<size_t>(quads);
  // Each pointer is stored as soon as its realloc succeeds, because the old block is gone by then.
  // If a later one fails, quadCapacity keeps its old value, which all four buffers still cover.
  float* p = static_cast<float*>(qxcrt::realloc(positions, n * 12 * sizeof(float)));
  if (p) positions = p;
  uint8_t* c = static_cast<uint8_t*>(qxcrt::realloc(colours, n * 16));
  if (c) colours = c;
  float* u = static_cast<float*>(qxcrt::realloc(uvs, n * 8 * sizeof(float)));
  if (u) uvs = u;
  uint16_t* x = static_cast<uint16_t*>(qxcrt::realloc(indices, n * 6 * sizeof(uint16_t)));
  if (x) indices = x;
  if (!p || !c || !u || !x) return false;
  // One strip through every quad: b, b, b + 1, b + 3, b + 2, b + 2, where the repeats join quads.
  for (int32_t q = 0; q < quads; ++q) {
    const auto b = static_cast<uint16_t>(4 * q);
    uint16_t* i = indices + 6 * q;
    // Quad 0 gives 0, 0, 1, 3, 2, 2 and quad 1 gives 4, 4, 5, 7, 6, 6. The triangles with area are
    // 0-1-3 and 1-3-2; those made across the join repeat a vertex and draw nothing.
    i[0] = i[1] = b;
    i[2] = static_cast<uint16_t>(b + 1);
    i[3] = static_cast<uint16_t>(b + 3);
    i[4] = i[5] = static_cast<uint16_t>(b + 2);
  }
  quadCapacity = quads;
  return true;
}

void MP_Device_WRAP::BeginFrame(int32_t quads) {
  // The graphics module drew everything handed to it since its last flush: the buffers are free.
  const uint32_t flushes = QxGxStarted() ? QxGx().flushCount : 0;
  if (flushes != flushesAtBase_) {
    frameBase = 0;
    flushesAtBase_ = flushes;
  }
  // A frame with more quads than one strip can index asks for the maximum; the rest finds room
  // later, when EnsureCapacity drains in mid-frame.
  const int32_t wanted = quads < kMaxQuads ? quads : kMaxQuads;
  // With a capacity of 1000, 600 quads already in the buffers and 500 wanted, the sum of 1100 does
  // not fit, so the 600 are drawn now and the new frame starts at 0 without growing.
  if (frameBase + quadCount + wanted > quadCapacity && (frameBase > 0 || quadCount > 0)) drain();
  reserve(wanted);
}

// Makes room for this many quads after those already in the buffers, drawing the pending ones if
// it must. False means the request is too large for a strip or memory ran out.
bool MP_Device_WRAP::EnsureCapacity(int32_t quads) {
  if (frameBase + quadCount + quads <= quadCapacity) return true;
  if (quads > kMaxQuads) return false;
  // Growing moves the buffers, and a full strip cannot index further: either way what is pending
  // is drawn first.
  if (frameBase > 0 || quadCount > 0) drain();
  return reserve(quads);
}

void MP_Device_WRAP::AddQuad(const PtkQuad& quad) {
  // A quad that finds no room even after draining is dropped.
  if (frameBase + quadCount >= quadCapacity && !EnsureCapacity(1)) return;
  const int32_t q = frameBase + quadCount++;
  // The kit's 0xAARRGGBB with its first and third bytes swapped: the bytes red, green, blue, alpha.
  const uint32_t c = quad.colour;
  // For example 0x80FF4020 becomes 0x802040FF, and written low byte first below that gives FF, 40,
  // 20, 80: red, green, blue, alpha.
  const uint32_t swapped = (c & 0xFF00FF00u) | (c & 0xFFu) << 16 | (c >> 16 & 0xFFu);
  for (int v = 0; v < 4; ++v) {
    const PtkVertex& k = quad.corners[v];
    float* p = positions + (q * 4 + v) * 3;
    p[0] = k.x;
    p[1] = k.y;
    p[2] = k.z;
    float* t = uvs + (q * 4 + v) * 2;
    t[0] = k.u;
    t[1] = k.v;
    uint8_t* col = colours + (q * 4 + v) * 4;
    for (int b = 0; b < 4; ++b) col[b] = static_cast<uint8_t>(swapped >> (8 * b));
  }
}

// Hands the quads gathered since the last flush to the graphics module as one strip. The count is
// cleared even when graphics has not started, so quads do not pile up.
void MP_Device_WRAP::Flush() {
  const int32_t n = quadCount, first = frameBase;
  quadCount = 0;
  if (n == 0) return;
  // Each portion keeps its own stretch of the buffers until the graphics module has drawn it.
  frameBase += n;
  if (!QxGxStarted()) return;
  // The streams start at the portion's own first vertex, so the indices can begin at 0 for every
  // portion and the list built in reserve never needs rewriting. With first = 10 the positions
  // start at float 120, which is vertex 40.
  QxGxSetVertStream(QX_GX_KIND_MODEL, positions + first * 12, 4 * n, 0);
  QxGxSetColStream(colours + first * 16, 4 * n);
  QxGxSetUVStream(uvs + first * 8, 0);
  QxGxSetNormStream(nullptr, 0);
  // Nothing is submitted while the emissive light flag is set, or when no draw function is
  // installed.
  if (!(QxGx().flags & QX_GX_LIGHT_EMISSIVE) && QxGx().hooks.drawPrimitives)
    QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_STRIP, indices, 6 * n);
}

// Builds the kit's view matrix from the camera's position and axes. If no usable axes come out, it
// returns early and the kit keeps the view it had.
void MP_Device_WRAP::SetKitView() {
  if (!QxGxStarted()) return;
  const CQxMat& v = QxGx().viewMatrix;
  const float eye[3] = {v.tx, v.ty, v.tz};
  // A right-handed look-at from the eye toward eye + forward: its z axis points back at the eye.
  float z[3] = {-v.m[6], -v.m[7], -v.m[8]};
  // Reports false for a vector shorter than a millionth, whose direction would mean nothing, and
  // avoids dividing by a length near zero.
  const auto normalise = [](float* a) {
    const float l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (l < 1e-6f) return false;
    for (int i = 0; i < 3; ++i) a[i] /= l;
    return true;
  };
  const auto cross = [](const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
  };
  if (!normalise(z)) return;
  // The view's up axis with its z negated; for a camera where that lies along the line of sight,
  // the up axis as it is (always across it), so the quads keep facing the camera.
  float up[3] = {v.m[3], v.m[4], -v.m[5]};
  float x[3];
  cross(up, z, x);
  if (!normalise(x)) {
    const float plain[3] = {v.m[3], v.m[4], v.m[5]};
    cross(plain, z, x);
    if (!normalise(x)) return;
  }
  float y[3];
  // Needs no normalising: z and x are unit vectors at right angles, so their cross product has
  // length 1 already.
  cross(z, x, y);
  const float* axes[3] = {x, y, z};
  for (int r = 0; r < 3; ++r) {
    // The axes go into the columns, with the translation in elements 12 to 14, so points are
    // multiplied as row vectors.
    for (int c = 0; c < 3; ++c) view_[r * 4 + c] = axes[c][r];
    view_[r * 4 + 3] = 0;
  }
  // Moves the eye to the origin. For an eye at (0, 0, 5) looking along +z, the z axis is (0, 0,
  // -1) and element 14 is 5; a point at z = 6 then lands at -1, so what lies ahead has negative z.
  for (int c = 0; c < 3; ++c) view_[12 + c] = -(axes[c][0] * eye[0] + axes[c][1] * eye[1] + axes[c][2] * eye[2]);
  view_[15] = 1;
  PtkSetView(view_);
}

// ---- the platform ---------------------------------------------------------------------------

MP_Platform::MP_Platform() {
  slots_ = PtkPlatformSlots{this,          platformTick,  platformEffects,  platformTextures, platformTemporary,
                            platformFirst, platformNext,  platformToWide,   platformFromWide, platformDelete};
}
MP_Platform::~MP_Platform() = default;

// Closes a listing left open by a walk that stopped before its end.
MP_Platform_QUILLMERE::~MP_Platform_QUILLMERE() {
  if (listing_) zyrFileListClose(static_cast<zyrFileList>(listing_));
  listing_ = nullptr;
}

uint32_t MP_Platform_QUILLMERE::Tick() { return static_cast<uint32_t>(zyrTimerGetMs()); }

const char* MP_Platform_QUILLMERE::EffectFolder() {
  if (!effectFolder_[0]) copyName(effectFolder_, "VFX/");
  return effectFolder_;
}

// Built once, as "VFX/textures/". The closing slash matters, because users append the file name
// directly.
const char* MP_Platform_QUILLMERE::TextureFolder() {
  if (!textureFolder_[0]) std::snprintf(textureFolder_, sizeof textureFolder_, "%stextures/", EffectFolder());
  return textureFolder_;
}

// Steps to the next name that contains ".ptc" and skips the others. The result points into
// current_, which the next call overwrites. At the end the list is closed and cleared, so further
// calls give null until FindFirstEffect opens a new one.
const char* MP_Platform_QUILLMERE::nextEffect() {
  zyrFileList list = static_cast<zyrFileList>(listing_);
  while (list && zyrFileListNext(list, current_, sizeof current_) == 0) {
    current_[sizeof current_ - 1] = 0;
    if (std::strstr(current_, ".ptc")) return current_;
  }
  if (list) zyrFileListClose(list);
  listing_ = nullptr;
  return nullptr;
}

const char* MP_Platform_QUILLMERE::FindFirstEffect() {
  if (listing_) zyrFileListClose(static_cast<zyrFileList>(listing_));
  listing_ = zyrFileListDirectory(EffectFolder());
  return nextEffect();
}

const char* MP_Platform_QUILLMERE::FindNextEffect() { return nextEffect(); }

int32_t MP_Platform_QUILLMERE::DeleteFile(const char* path) { return zyrFileDelete(path) != 0 ? 1 : 0; }

// ---- the manager ----------------------------------------------------------------------------

MP_Manager::MP_Manager() {
  g_host.manager = this;
  growArray(&table, &tableCapacity, kTableStep, kTableStep);
}

// Emitters go first, while the copies they release and the list those copies leave are still
// there. Then come leftover copies, the pages and the files, and the arrays last.
MP_Manager::~MP_Manager() {
  for (int32_t i = 0; i < orderCount; ++i) {
    const uint32_t h = order[i];
    delete table[h];
    table[h] = nullptr;
  }
  orderCount = 0;
  // Copies outlive no emitter; any left (none normally) go with the manager.
  while (copyCount > 0) {
    MP_Copy* c = copies[--copyCount];
    // Cut off from the manager, the copy's destructor no longer reaches for the platform.
    c->manager = nullptr;
    delete c;
  }
  DestroyAtlases();
  CloseFiles();
  qxcrt::free(table);
  qxcrt::free(order);
  qxcrt::free(atlases);
  qxcrt::free(copies);
  if (g_host.manager == this) g_host.manager = nullptr;
  if (PtkGetManager() == this) PtkSetHost(nullptr, nullptr, nullptr);
}

// The device's table is read here once, so a device constructed later would not be known to the
// kit. The platform is kept but not owned: the manager never deletes it, and it must stay alive as
// long as the manager uses it.
void MP_Manager::Initialize(MP_Platform* p, int32_t interpolation, int32_t infiniteDefault, int32_t optionMode,
                            int32_t atlasWidth, int32_t atlasHeight, int32_t atlasSpacing, float kitScale,
                            float atlasScale, int32_t copyMode) {
  platform = p;
  settings.interpolation = interpolation;
  settings.infiniteDefault = infiniteDefault;
  settings.optionMode = optionMode;
  settings.atlasWidth = atlasWidth;
  settings.atlasHeight = atlasHeight;
  settings.atlasSpacing = atlasSpacing;
  settings.atlasScale = atlasScale;
  settings.copyMode = copyMode;
  PtkSetHost(this, g_host.device ? g_host.device->Slots() : nullptr, p ? p->Slots() : nullptr);
  PtkSetAtlasSettings(atlasWidth, atlasHeight, atlasSpacing, atlasScale);
  PtkSetKitScale(kitScale);
}

// Files the emitter under its handle, which is its index in the table, and appends it to the order
// list that Update and Render follow. If either array cannot grow the emitter is deleted, so a
// caller must look the handle up again before using it.
void MP_Manager::registerEmitter(MP_Emitter* e) {
  const int32_t h = static_cast<int32_t>(e->handle);
  if (!growArray(&table, &tableCapacity, h + 1, kTableStep) ||
      !growArray(&order, &orderCapacity, orderCount + 1, kTableStep)) {
    delete e;
    return;
  }
  table[h] = e;
  order[orderCount++] = e->handle;
}

// Opens the data and loads every emitter in it. The kit reports success as -1; on any other code
// that code is returned, otherwise the file's handle.
int32_t MP_Manager::LoadFile(const uint8_t* data, uint32_t size) {
  int32_t file = 0;
  const int32_t result = PtkFileOpen(data, size, nullptr, &file);
  if (result != -1) {
    LogPrint(LOG_PARTICLES, "Particle file refused (%d): %s", result, PtkLastError());
    return result;
  }
  const bool restoreName = PtkFileFlagB(file) && PtkFileAtlasFileCount(file) == 0;
  // The directory from the root: emitters and group folders load as one emitter each; any other
  // folder is entered, walked the same way and left again. The kit enters folders by path, so only
  // a plain name is sure to go one level down, where ".." comes back: a name that is empty, "..",
  // or holds a separator could stay in place or climb, and the walk would never end.
  struct Walk {
    MP_Manager* m;
    int32_t file;
    bool restoreName;
    static bool entersOneLevel(const char* name) {
      return name[0] && std::strcmp(name, "..") != 0 && !std::strpbrk(name, "/\\");
    }
    // Works on the kit's current folder, so it must leave that folder as it found it: the index i
    // goes on counting in the parent after a nested walk returns.
    void folder() {
      PtkEntry entry;
      for (int32_t i = 0; PtkFolderEntry(file, i, &entry); ++i) {
        char name[MP_NAME_BYTES];
        copyName(name, entry.name);
        if (entry.folder && !entry.group) {
          if (!entersOneLevel(name)) {
            LogPrint(LOG_PARTICLES, "Folder \"%s\" not entered: its name is not a plain folder name", name);
            continue;
          }
          // A folder that could not be entered is skipped without the step back, which would
          // otherwise climb out of the folder being walked.
          if (!PtkFolderChange(file, name)) continue;
          folder();
          PtkFolderChange(file, "..");
          continue;
        }
        m->loadOne(file, name, restoreName);
      }
    }
  };
  Walk{this, file, restoreName}.folder();
  return file;
}

void MP_Manager::loadOne(int32_t file, const char* name, bool restoreName) {
  const int64_t start = zyrTimerGetUST();
  const uint32_t h = PtkEmitterLoad(file, name);
  qxcrt::printf("Reading emitter %s took %1.2fs\n", name, static_cast<double>(zyrTimerGetUST() - start) * 0.001);
  if (!h) {
    LogPrint(LOG_PARTICLES, "Emitter %s not loaded: %s", name, PtkLastError());
    return;
  }
  MP_Emitter* e = new MP_Emitter(this, h);
  if (!e) {
    PtkEmitterDestroy(h);
    return;
  }
  // Set directly and not through SetState, because a freshly loaded emitter has nothing to resume
  // or restore.
  e->state = MP_EMITTER_UPDATING;
  if (restoreName) copyName(e->restoreFile, PtkFileName(file));
  if (settings.interpolation == 1) PtkEmitterSetInterpolation(h, true);
  // The file's own infinite flag stands unless the default turns every emitter infinite.
  if (settings.infiniteDefault) PtkEmitterSetInfinite(h, true);
  // Any option mode other than 0 or 1 leaves the file's own options alone.
  if (settings.optionMode == 0 || settings.optionMode == 1) PtkEmitterSetOptions(h, settings.optionMode == 1);
  // Frames that are not on a page yet only request a rebuild; the next Render or RefreshAtlas does
  // it, so loading many emitters costs a single rebuild.
  if (PtkEmitterInAtlas(h))
    e->atlasDone = true;
  else
    atlasRefreshPending = true;
  registerEmitter(e);
}

// The rebuild comes before the files drop their data, since building pages may still need the
// images in them.
void MP_Manager::RefreshAtlas() {
  if (atlasRefreshPending) RebuildAtlas();
  for (int32_t f = PtkFileFirst(); f; f = PtkFileNext(f)) PtkFileDropData(f);
}

void MP_Manager::CloseFiles() {
  for (int32_t f = PtkFileFirst(); f; f = PtkFileNext(f)) PtkFileClose(f);
}

void MP_Manager::AddAtlas(MP_Atlas* atlas) {
  if (!growArray(&atlases, &atlasCapacity, atlasCount + 1, kTableStep)) {
    delete atlas;
    return;
  }
  atlases[atlasCount++] = atlas;
}

void MP_Manager::DestroyAtlases() {
  // The kit has to let go of the pages' slot tables before the pages are deleted.
  PtkAtlasForget();
  while (atlasCount > 0) delete atlases[--atlasCount];
}

// Throws every page away and lets the kit ask for new ones, which arrive through deviceAtlas and
// are filled by LoadFrame. Each emitter's atlasDone is then read afresh.
void MP_Manager::RebuildAtlas() {
  DestroyAtlases();
  PtkAtlasBuild();
  for (int32_t i = 0; i < orderCount; ++i)
    if (MP_Emitter* e = table[order[i]]) e->atlasDone = PtkEmitterInAtlas(e->handle);
  atlasRefreshPending = false;
}

MP_Copy* MP_Manager::FindCopy(uint32_t key) const {
  for (int32_t i = 0; i < copyCount; ++i)
    if (copies[i]->key == key) return copies[i];
  return nullptr;
}

void MP_Manager::AddCopy(MP_Copy* copy) {
  // If the list cannot grow, the copy still serves the emitter that made it; it just cannot be
  // found for sharing.
  if (growArray(&copies, &copyCapacity, copyCount + 1, kTableStep)) copies[copyCount++] = copy;
}

void MP_Manager::RemoveCopy(MP_Copy* copy) {
  for (int32_t i = 0; i < copyCount; ++i)
    if (copies[i] == copy) {
      // The last entry fills the gap, so the list does not keep its order.
      copies[i] = copies[--copyCount];
      return;
    }
}

void MP_Manager::StopAll() {
  for (int32_t i = 0; i < orderCount; ++i) {
    MP_Emitter* e = table[order[i]];
    if (!e || e->state == MP_EMITTER_STOPPED) continue;
    if (e->state == MP_EMITTER_INTERRUPTED)
      e->state = MP_EMITTER_STOPPED;
    else
      e->SetState(MP_EMITTER_STOPPED);
  }
}

// The duplicate takes over the state and shares the source's saved copy, with a reference of its
// own. Returns 0 when the source is unknown or the kit cannot duplicate it.
uint32_t MP_Manager::Duplicate(uint32_t handle) {
  MP_Emitter* from = Get(handle);
  if (!from) return 0;
  const uint32_t h = PtkEmitterDuplicate(handle);
  if (!h) return 0;
  MP_Emitter* e = new MP_Emitter(this, h);
  if (!e) {
    PtkEmitterDestroy(h);
    return 0;
  }
  e->state = from->state;
  e->copyPending = from->copyPending;
  e->copy = from->copy;
  if (e->copy) e->copy->AddRef();
  e->atlasDone = from->atlasDone;
  copyName(e->restoreFile, from->restoreFile);
  registerEmitter(e);
  // registerEmitter may have deleted the new emitter for lack of memory, so the handle is returned
  // only if the table really has it.
  return Get(h) ? h : 0;
}

int32_t MP_Manager::Delete(uint32_t handle) {
  for (int32_t i = 0; i < orderCount; ++i) {
    if (order[i] != handle) continue;
    // The gap is closed by shifting, not by swapping in the last entry, because the list sets the
    // order of updating and drawing.
    std::memmove(order + i, order + i + 1, sizeof(uint32_t) * static_cast<size_t>(orderCount - i - 1));
    --orderCount;
    if (cursor == handle) {
      cursor = 0;
      cursorPosition = -1;
    }
    delete table[handle];
    table[handle] = nullptr;
    return MP_DELETED;
  }
  return MP_NOT_FOUND;
}

// When several emitters carry the name, the one registered first is returned.
MP_Emitter* MP_Manager::FindByName(const char* name) const {
  if (!name) return nullptr;
  for (int32_t i = 0; i < orderCount; ++i)
    if (MP_Emitter* e = table[order[i]])
      if (std::strcmp(PtkEmitterName(e->handle), name) == 0) return e;
  return nullptr;
}

uint32_t MP_Manager::First() {
  cursorPosition = orderCount > 0 ? 0 : -1;
  cursor = orderCount > 0 ? order[0] : 0;
  return cursor;
}

// Gives the handle after this one in order, or 0 at the end or for an unknown handle. The
// remembered position spares a search during a plain walk.
uint32_t MP_Manager::Next(uint32_t handle) {
  int32_t at = -1;
  // The position is checked because a Delete may have shifted the list. With 3, 5, 9 and the
  // cursor on 5 at place 1, deleting 3 puts 9 there; the search below then finds 5 at place 0 and
  // returns 9.
  if (handle && handle == cursor && cursorPosition >= 0 && cursorPosition < orderCount && order[cursorPosition] == handle)
    at = cursorPosition;
  for (int32_t i = 0; at < 0 && i < orderCount; ++i)
    if (order[i] == handle) at = i;
  if (at < 0 || at + 1 >= orderCount) {
    cursor = 0;
    cursorPosition = -1;
    return 0;
  }
  cursorPosition = at + 1;
  cursor = order[cursorPosition];
  return cursor;
}

// Handle 0, a handle past the table and a deleted one all give null.
MP_Emitter* MP_Manager::Get(uint32_t handle) const {
  return handle > 0 && static_cast<int64_t>(handle) < tableCapacity ? table[handle] : nullptr;
}

void MP_Manager::Update(double ms) {
  // Negative, infinite and NaN times become 0, and fractions are dropped: 16.7 gives 16. The cap
  // of 4.0e9 stays under 2^32 (4294967296), beyond which the conversion would be undefined.
  const uint32_t hostStep = ms > 0 && std::isfinite(ms) ? static_cast<uint32_t>(std::fmin(ms, 4.0e9)) : 0;
  for (int32_t i = 0; i < orderCount; ++i) {
    MP_Emitter* e = table[order[i]];
    if (!e || (e->state != MP_EMITTER_UPDATING && e->state != MP_EMITTER_INTERRUPTED)) continue;
    e->MaterialiseCopy();
    // Some emitters advance by the game's elapsed time, others by a step of their own whatever the
    // frame took.
    const uint32_t step = PtkEmitterUsesHostStep(e->handle) ? hostStep : PtkEmitterOwnStepMs(e->handle);
    // A false result ends the emitter: it becomes stopped, and Update and Render pass over it
    // until SetState starts it again.
    if (!PtkEmitterUpdate(e->handle, step)) {
      if (e->state == MP_EMITTER_INTERRUPTED)
        e->state = MP_EMITTER_STOPPED;
      else
        e->SetState(MP_EMITTER_STOPPED);
    }
  }
  if (PtkAtlasTakeChanged()) atlasRefreshPending = true;
}

// Brings the pages and the device up to date before any emitter draws, since drawing binds those
// pages. Returns the sum of what the kit reports for each emitter drawn.
int32_t MP_Manager::Render() {
  if (atlasRefreshPending) RebuildAtlas();
  if (g_host.device) g_host.device->Restore();
  int32_t total = 0;
  for (int32_t i = 0; i < orderCount; ++i) {
    MP_Emitter* e = table[order[i]];
    // Counts emitters that may turn out not to be showing, so the total can be higher than what is
    // drawn; it only sizes the buffers.
    if (e && e->state != MP_EMITTER_STOPPED) total += PtkEmitterParticleCount(e->handle);
  }
  // Room for the whole frame at once, so no portion's batch sees its buffers move.
  if (g_host.device) g_host.device->BeginFrame(total);
  int32_t particles = 0;
  for (int32_t i = 0; i < orderCount; ++i) {
    MP_Emitter* e = table[order[i]];
    if (!e || e->state == MP_EMITTER_STOPPED || !PtkEmitterShowing(e->handle)) continue;
    particles += PtkEmitterRender(e->handle);
  }
  if (g_host.device) g_host.device->EndRender();
  return particles;
}
