/*
 * Keeps a small table of keyed marks with times and turns it into a fixed-size byte chunk and
 * back. The static calls and the chunk functions work on the table of the current HUD and do
 * nothing useful without one. Writing stores all slots as they are; the filter for persistent keys
 * is applied on reading.
 */
#include "hud/hud_event_flags.h"

#include <cstring>

#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "hud/hud_manager.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

void PutU32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* in) {
  // Each byte is widened before its shift; as a plain int, a high byte of 0x80 or more would not
  // fit when moved up 24 bits.
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}
void PutF64(uint8_t* out, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  PutU32(out, static_cast<uint32_t>(bits));
  PutU32(out + 4, static_cast<uint32_t>(bits >> 32));
}
double GetF64(const uint8_t* in) {
  const uint64_t bits = GetU32(in) | static_cast<uint64_t>(GetU32(in + 4)) << 32;
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

}  // namespace

bool IsPersistentEventKey(int32_t key) { return key >= 2 && key <= 6; }

bool HudEventFlags::Has(int32_t key) const {
  for (const HudEventFlagSlot& slot : slots)
    if (slot.key == key) return slot.set;
  return false;
}

void HudEventFlags::Mark(int32_t key, double utcMs) {
  // The key is searched in all slots before an empty one is taken, so marking it again renews its
  // time instead of using a second slot.
  for (HudEventFlagSlot& slot : slots)
    if (slot.key == key) {
      slot.set = true;
      slot.time = utcMs;
      return;
    }
  for (HudEventFlagSlot& slot : slots)
    if (slot.key == 0) {
      slot = HudEventFlagSlot{key, true, utcMs};
      return;
    }
}

void HudEventFlags::ClearMarks() {
  for (HudEventFlagSlot& slot : slots) slot.set = false;
}

void HudEventFlags::Clear() {
  for (HudEventFlagSlot& slot : slots) slot = HudEventFlagSlot{};
}

void HudEventFlags::Write(uint8_t* out) const {
  PutU32(out, HUD_EVENT_FLAG_SLOTS);
  for (int i = 0; i < HUD_EVENT_FLAG_SLOTS; ++i) {
    uint8_t* p = out + 4 + i * HUD_EVENT_FLAG_SLOT_BYTES;
    PutU32(p, static_cast<uint32_t>(slots[i].key));
    p[4] = slots[i].set ? 1 : 0;
    // The padding is written too, as the saver's buffer comes from malloc with undefined contents.
    p[5] = p[6] = p[7] = 0;
    PutF64(p + 8, slots[i].time);
  }
}

bool HudEventFlags::Read(const uint8_t* data, size_t length) {
  Clear();
  // A damaged chunk would otherwise fill slots from bytes of another record: nothing of it is kept.
  if (!data || length != HUD_EVENT_FLAGS_CHUNK_BYTES || GetU32(data) != HUD_EVENT_FLAG_SLOTS) {
    LogPrint(LOG_SAVE_LOAD, "%s chunk refused: %zu bytes, count %u", HUD_EVENT_FLAGS_CHUNK, length,
             data && length >= 4 ? GetU32(data) : 0u);
    return false;
  }
  // Kept slots are packed to the front: stored keys 9, 2, 0, 5 put 2 in slot 0 and 5 in slot 1.
  // kept never passes i, so it stays in range.
  int kept = 0;
  for (int i = 0; i < HUD_EVENT_FLAG_SLOTS; ++i) {
    const uint8_t* p = data + 4 + i * HUD_EVENT_FLAG_SLOT_BYTES;
    const int32_t key = static_cast<int32_t>(GetU32(p));
    if (!IsPersistentEventKey(key)) continue;
    slots[kept++] = HudEventFlagSlot{key, p[4] != 0, GetF64(p + 8)};
  }
  return true;
}

bool HudEventFlags::IsSet(int32_t key) { return gFrame.Hud && gFrame.Hud->eventFlags.Has(key); }

void HudEventFlags::Set(int32_t key) {
  if (gFrame.Hud) gFrame.Hud->eventFlags.Mark(key, static_cast<double>(zyrTimerGetUTC()));
}

uint8_t* SaveHudEventFlagsChunk(int32_t* length) {
  *length = -1;
  if (!gFrame.Hud) return nullptr;
  auto* bytes = static_cast<uint8_t*>(qxcrt::malloc(HUD_EVENT_FLAGS_CHUNK_BYTES));
  if (!bytes) return nullptr;
  gFrame.Hud->eventFlags.Write(bytes);
  *length = static_cast<int32_t>(HUD_EVENT_FLAGS_CHUNK_BYTES);
  return bytes;
}

void LoadHudEventFlagsChunk(int32_t length, const uint8_t* data) {
  if (!gFrame.Hud) return;
  // A negative length becomes 0 instead of a huge size_t; Read then refuses it and leaves the
  // flags empty.
  gFrame.Hud->eventFlags.Read(data, length < 0 ? 0 : static_cast<size_t>(length));
}
