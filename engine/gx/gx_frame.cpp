// The frame: the per-frame data cache, the flush, the batch end, filing draws into the draw
// lists, present with the frame-time measurement, the tick that steps animated materials, and the
// debug cursor.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/texture.h"
#include "gx/gx.h"
#include "qxcrt/zyr_api.h"

namespace {

// Collects draws between flushes and ends each frame. QxGxFileBatch lists a batch's material once
// and links the batch into one draw list or slot list, which the flush hook run by QxGxDrawPending
// is there to draw. Material entries and the cursor's material come from a bump allocator, the
// data cache, which QxGxEndBatch rewinds while it empties the lists, so cache pointers and list
// links end together. QxGxPresent starts by ending the batch, so pending draws must be flushed
// before it. Lists are rings closed by their head node.
void emptyList(QxListNode& head) {
  head.previous = head.next = &head;
}

// With a list head as the position this appends, since the node before the head of a ring is its
// tail.
void insertBefore(QxListNode* at, QxListNode* n) { QxListNodeInsertAfter(at->previous, n); }

int32_t blendMode(const CQxMaterial* m) { return static_cast<int32_t>((m->flags & QX_MATERIAL_BLEND_MASK) >> 16); }
int32_t shadeMode(const CQxMaterial* m) { return static_cast<int32_t>((m->flags & QX_MATERIAL_SHADE_MASK) >> 22); }

// Blend mode 5 is left out on purpose: alphaTested deals with it, and without an alpha texture
// such a material is filed as opaque.
bool blends(const CQxMaterial* m) {
  const int32_t b = blendMode(m);
  return (b >= 1 && b <= 4) || b == 6 || b == 7 || shadeMode(m) == 5;
}

bool alphaTested(const CQxMaterial* m) {
  const CQxTexture* t = m->textures[0];
  return blendMode(m) == 5 && t && (t->texFlags & QX_TEXTURE_HAS_ALPHA);
}

float depthOf(const QxListNode* n) { return static_cast<const QxGxPrimBatch*>(n->owner)->modelView.tz; }

// The link a material keeps to its last draw in one of the three draw lists; null for a slot list.
void** materialLink(CQxMaterial* m, const QxListNode* list) {
  QxGxState& s = QxGx();
  if (list == &s.opaqueList) return &m->listLinks[0];
  if (list == &s.blendedList) return &m->listLinks[1];
  if (list == &s.alphaTestedList) return &m->listLinks[2];
  return nullptr;
}

void fileInto(QxListNode* list, int32_t mode, QxGxPrimBatch* batch) {
  QxListNode* n = &batch->node;
  n->owner = batch;
  const bool reverse = mode & QX_GX_SORT_REVERSE;
  switch (mode & ~QX_GX_SORT_REVERSE) {
    case QX_GX_SORT_BY_MATERIAL: {
      void** link = materialLink(batch->material, list);
      if (link && *link) {
        // The new draw goes straight behind the material's previous one, so draws of one material
        // stay together without a search: filing A1, B1, A2 gives A1, A2, B1.
        QxListNodeInsertAfter(static_cast<QxListNode*>(*link), n);
        if (!reverse) *link = n;
        return;
      }
      if (reverse)
        QxListNodeInsertAfter(list, n);
      else
        insertBefore(list, n);
      if (link) *link = n;
      return;
    }
    case QX_GX_SORT_BY_DEPTH: {
      const float z = depthOf(n);
      const bool fifo = QxGx().flags & QX_GX_DRAW_PRIORITY_FIFO;
      QxListNode* at = list->next;
      for (; at != list; at = at->next) {
        const float d = depthOf(at);
        // Forward order is descending depth, reverse ascending. Filing depth 5 into 9, 5, 2 stops
        // at the old 5 and goes before it; with the FIFO flag it passes on to the 2, so equal
        // depths keep their filing order. If nothing stops the walk, the draw lands at the tail.
        if (reverse ? d > z : (fifo ? d < z : d <= z)) break;
      }
      insertBefore(at, n);
      return;
    }
    default:
      if (reverse)
        QxListNodeInsertAfter(list, n);
      else
        insertBefore(list, n);
      return;
  }
}

void logCacheFull(size_t bytes) {
  QxGxState& s = QxGx();
  // One message and one count per batch, however many allocations fail; QxGxEndBatch rearms it.
  if (s.cacheFullReported) return;
  s.cacheFullReported = true;
  ++s.cacheFullBatches;
  qxcrt::printf("Gx: data cache of %d bytes is full (%zu more wanted); draws are dropped this frame\n",
                s.dataCacheSize, bytes);
}

// The cursor's per-frame material: ambient (0, 0, 255, 100), blend mode 1.
CQxMaterial* cursorMaterial() {
  // The material lives in the cache, so it is not deleted; its memory is reused after the next
  // QxGxEndBatch.
  void* block = QxGxDataCacheAlloc(sizeof(CQxMaterial));
  if (!block) return nullptr;
  CQxMaterial* m = ::new (block) CQxMaterial();
  m->flags = (m->flags & ~QX_MATERIAL_BLEND_MASK) | 0x10000;
  const uint8_t colour[4] = {0, 0, 255, 100};
  std::memcpy(m->colAmbient, colour, 4);
  return m;
}

}  // namespace

// Returned memory is uninitialised and lasts until QxGxEndBatch or QxGxSetDataCacheSize. Callers
// must handle null, which leaves the cursor where it was.
void* QxGxDataCacheAlloc(size_t bytes) {
  QxGxState& s = QxGx();
  if (!s.dataCache) return nullptr;
  const size_t used = static_cast<size_t>(s.dataCacheCursor - s.dataCache);
  const size_t room = static_cast<size_t>(s.dataCacheSize) - used;
  // Blocks stay 16-byte aligned for the records that are built in them.
  const size_t rounded = (bytes + 15) & ~size_t{15};
  // The first test catches a size so large that rounding up wraps round to a small number.
  if (rounded < bytes || rounded > room) {
    logCacheFull(bytes);
    return nullptr;
  }
  s.dataCacheLast = s.dataCacheCursor;
  s.dataCacheCursor += rounded;
  s.dataCachePeak = std::max(s.dataCachePeak, used + rounded);
  return s.dataCacheLast;
}

size_t QxGxDataCacheRoom() {
  const QxGxState& s = QxGx();
  if (!s.dataCache) return 0;
  const size_t used = static_cast<size_t>(s.dataCacheCursor - s.dataCache);
  const size_t room = static_cast<size_t>(s.dataCacheSize) - used;
  // Rounded down because requests are rounded up: with 40 bytes left, asking for 40 would need 48
  // and fail, while 32 fits.
  return room & ~size_t{15};
}

// Call this only while no batch is pending: material entries on the lists live in the freed block.
// Zero, a negative size or a failed allocation leaves no cache, and QxGxDataCacheAlloc then
// returns null.
void QxGxSetDataCacheSize(int32_t bytes) {
  QxGxState& s = QxGx();
  qxcrt::free(s.dataCache);
  s.dataCache = nullptr;
  s.dataCacheSize = 0;
  if (bytes > 0) {
    s.dataCache = static_cast<uint8_t*>(qxcrt::malloc(static_cast<size_t>(bytes)));
    if (s.dataCache) s.dataCacheSize = bytes;
  }
  s.dataCacheCursor = s.dataCacheLast = s.dataCache;
  s.dataCachePeak = 0;
  s.cacheFullBatches = 0;
}

void QxGxReportDataCache() {
  if (!QxGxStatePtr) return;
  const QxGxState& s = QxGx();
  const double share = s.dataCacheSize > 0 ? 100.0 * static_cast<double>(s.dataCachePeak) / s.dataCacheSize : 0.0;
  qxcrt::printf("Gx: data cache peak use %zu of %d bytes (%.1f %%); %u batches ran out of it\n", s.dataCachePeak,
                s.dataCacheSize, share, s.cacheFullBatches);
}

void QxGxEndBatch() {
  QxGxState& s = QxGx();
  s.dataCacheCursor = s.dataCache;
  s.cacheFullReported = false;
  if (!s.frontSlots) return;
  // The entries walked here lie in the cache memory already rewound above; they stay readable only
  // because nothing allocates before the loop ends. Listed materials must therefore outlive the
  // batch.
  for (QxListNode* n = s.materialList.next; n && n != &s.materialList; n = n->next) {
    CQxMaterial* m = static_cast<CQxMaterial*>(n->owner);
    m->flags &= ~QX_MATERIAL_LISTED;
    m->listLinks[0] = m->listLinks[1] = m->listLinks[2] = nullptr;
  }
  emptyList(s.materialList);
  emptyList(s.opaqueList);
  emptyList(s.alphaTestedList);
  emptyList(s.blendedList);
  // The loop reaches the back slots through frontSlots, so both groups must lie in one array,
  // front slots first.
  for (int32_t i = 0; i < s.numSlotsFront + s.numSlotsBack; ++i) emptyList(s.frontSlots[i]);
}

bool QxGxFileBatch(QxGxPrimBatch* batch) {
  QxGxState& s = QxGx();
  CQxMaterial* m = batch->material;
  if (!m || !s.frontSlots) return false;
  // An animated material without second coordinates reuses the first set. The object bit has to be
  // copied along, as it tells whether the pointer is a stream object or a raw array.
  if (m->anim && !batch->uvStreams[1]) {
    batch->uvStreams[1] = batch->uvStreams[0];
    batch->streamBits = (batch->streamBits & ~QX_GX_BATCH_UV1_OBJECT) |
                        ((batch->streamBits & QX_GX_BATCH_UV0_OBJECT) ? QX_GX_BATCH_UV1_OBJECT : 0);
  }
  // The flag keeps a material to one entry per batch. If the cache has no room for that entry, the
  // draw is refused.
  if (!(m->flags & QX_MATERIAL_LISTED)) {
    void* block = QxGxDataCacheAlloc(sizeof(QxGxMaterialEntry));
    if (!block) return false;
    QxGxMaterialEntry* entry = static_cast<QxGxMaterialEntry*>(block);
    entry->node.owner = m;
    insertBefore(&s.materialList, &entry->node);
    m->flags |= QX_MATERIAL_LISTED;
    m->listLinks[0] = m->listLinks[1] = m->listLinks[2] = nullptr;
  }
  QxListNode* list;
  int32_t mode;
  // Any other global sort mode puts every draw in the opaque list, ignoring slots and blending.
  if (s.sortMode != QX_GX_SORT_PER_MATERIAL) {
    list = &s.opaqueList;
    mode = s.sortMode;
  } else if (batch->primKind == QX_GX_PRIM_SCREEN_RECT || batch->primKind == QX_GX_PRIM_SCREEN_SPRITE) {
    // Negative slots count from the end of the back slots: with four of them, -1 becomes 3, and -5
    // becomes -1 and is refused.
    const int32_t slot = batch->slot >= 0 ? batch->slot : s.numSlotsBack + batch->slot;
    const int32_t limit = batch->slot >= 0 ? s.numSlotsFront : s.numSlotsBack;
    if (slot < 0 || slot >= limit) return false;  // no such slot: nothing is written outside them
    list = batch->slot >= 0 ? &s.frontSlots[slot] : &s.backSlots[slot];
    mode = s.sortModeSlots;
  } else if (blends(m)) {
    list = &s.blendedList;
    mode = s.sortModeBlended;
  } else if ((s.caps & QX_GX_CAP_TBDR) && alphaTested(m)) {
    list = &s.alphaTestedList;
    mode = s.sortModeOpaque;
  } else {
    list = &s.opaqueList;
    mode = s.sortModeOpaque;
  }
  fileInto(list, mode, batch);
  return true;
}

void QxGxDrawPending() {
  QxGxState& s = QxGx();
  if (s.dirty || s.queueHead != s.queueTail) {
    const QxGxBackEnd* backEnd = QxGxGetBackEnd();
    if (backEnd && backEnd->runEventHandlers && s.hardware) backEnd->runEventHandlers(1);
    s.hooks.flush();
  } else {
    // With nothing to draw, the cache and lists are still recycled.
    QxGxEndBatch();
  }
  ++s.flushCount;
  s.dirty = 0;
}

void QxGxPresent() {
  QxGxState& s = QxGx();
  QxGxEndBatch();
  QxGxDrawCursor();
  const QxGxBackEnd* backEnd = QxGxGetBackEnd();
  if ((s.flags & QX_GX_DISPLAY_FRAMERATE) && backEnd && backEnd->drawFrameRate && s.hardware)
    backEnd->drawFrameRate(0, 0);
  s.hooks.swap();
  ++s.frameCount;
  if (s.frameCount % 10 == 0) {
    const uint64_t now = static_cast<uint64_t>(zyrTimerGetMs());
    // Average over ten frames in 1/4096 ms: 160 ms for ten frames gives 65536, which is 16 ms
    // each.
    s.frameTime = static_cast<uint32_t>((now - s.frameTimeStamp) * 4096 / 10);
    s.frameTimeStamp = now;
  }
}

void QxGxTickUpdate() {
  QxGxState& s = QxGx();
  ++s.ticks;
  const uint16_t now = static_cast<uint16_t>(s.ticks);
  int32_t elapsed = static_cast<int32_t>(now) - s.lastTick;
  if (elapsed == 0) return;
  // The 16-bit tick has wrapped: from 65530 to 4 is -65526, corrected to 10.
  if (elapsed < 0) elapsed += 65536;
  s.lastTick = now;
  for (int32_t i = 0; i < s.animatedMaterials.Length(); ++i) {
    CQxMaterial* m = s.animatedMaterials[i];
    QxGxMaterialAnim* a = m ? m->anim : nullptr;
    if (!a || (a->animFlags & 1) || a->ticksPerFrame <= 0 || a->frameCount <= 0) continue;
    const float period = a->ticksPerFrame;
    const float e = static_cast<float>(elapsed);
    const float d = std::fmod(e, period);
    // The phase counts down, and adding the period first keeps fmod's argument from going
    // negative. With period 4 and one tick per call, phase 0 goes to 3, 2, 1, 0, and the frame
    // advances on the fourth call, where 0 < 1.
    a->phase = std::fmod(a->phase + period - d, period);
    const float advance = std::floor(e / period) + (a->phase < d ? 1.0f : 0.0f);
    if (advance <= 0) continue;
    m->SetAnimFrame(std::fmod(a->frame + advance, a->frameCount));
  }
}

void QxGxDrawCursor() {
  QxGxState& s = QxGx();
  if (!s.settings.drawCursor) return;
  const int32_t x = zyrPointerGetX(), y = zyrPointerGetY();
  const int32_t size = s.width * s.settings.cursorSize;
  // Four bars around a gap: width 800 and cursor size 5 give e = 40, f = 10, t = 4 and half = 2,
  // so the left bar runs from x - 40 to x - 10.
  const int32_t e = size / 100, f = e / 4, t = size / 1000, half = size / 2000;
  const int32_t rects[4][4] = {{x - e, y - half, e - f, t},
                               {x + f, y - half, e - f, t},
                               {x - half, y - e, t, e - f},
                               {x - half, y + f, t, e - f}};
  const QxGxBackEnd* backEnd = QxGxGetBackEnd();
  CQxMaterial* m = cursorMaterial();
  if (m && backEnd && backEnd->drawScreenRect && s.hardware)
    for (const auto& r : rects) backEnd->drawScreenRect(r[0], r[1], r[2], r[3], m);
  // Flushed here because QxGxPresent swaps soon after and does no flush of its own.
  QxGxDrawPending();
}
