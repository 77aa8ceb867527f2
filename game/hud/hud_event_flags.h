// The HUD's event flags: seven slots of {key, set mark, time set}, kept by the HUD manager and
// saved as the "tutorialData_V1" chunk. Keys 2 to 4 are set by the card book's flows, 5 by the
// level start once the level has a recorded start time, 6 by the frame once gem spending shows.
//
// The chunk: u32 count (7), then 7 slots of 16 bytes {i32 key, u8 set, 3 padding bytes, f64 time},
// little-endian. A chunk read back keeps, in stored order, only slots whose key is persistent.
#pragma once
#include <cstddef>
#include <cstdint>

struct HudEventFlagSlot {
  int32_t key;  // 0: empty
  bool set;
  double time;  // UTC milliseconds when set
};

constexpr int HUD_EVENT_FLAG_SLOTS = 7;
constexpr int HUD_EVENT_FLAG_SLOT_BYTES = 16;
constexpr size_t HUD_EVENT_FLAGS_CHUNK_BYTES = 4 + HUD_EVENT_FLAG_SLOTS * HUD_EVENT_FLAG_SLOT_BYTES;
constexpr char HUD_EVENT_FLAGS_CHUNK[] = "tutorialData_V1";

// Keys the save keeps: 2 to 6.
bool IsPersistentEventKey(int32_t key);

class HudEventFlags {
 public:
  HudEventFlagSlot slots[HUD_EVENT_FLAG_SLOTS] = {};

  // The slot's mark; false when no slot has the key.
  bool Has(int32_t key) const;
  // Marks the key's slot (or the first empty one) with the time; nothing when all slots hold
  // other keys.
  void Mark(int32_t key, double utcMs);
  // Clears every set mark; keys and times stay.
  void ClearMarks();
  void Clear();

  // The chunk's bytes (HUD_EVENT_FLAGS_CHUNK_BYTES) into out.
  void Write(uint8_t* out) const;
  // Takes a chunk read back. A chunk of another size or another count is refused with a log line
  // and leaves the flags empty; otherwise the persistent slots are kept in stored order.
  bool Read(const uint8_t* data, size_t length);

  // The one HUD's flags, as the card book, the level start and the frame use them; with no HUD
  // nothing is set.
  static bool IsSet(int32_t key);
  static void Set(int32_t key);
};

// The chunk's reader and writer in the save file's form (save/save_file.h), over the one HUD's
// flags. The saver answers the chunk's bytes from qxcrt::malloc (length -1 and null with no HUD or
// no memory); the loader takes a chunk as Read does.
uint8_t* SaveHudEventFlagsChunk(int32_t* length);
void LoadHudEventFlagsChunk(int32_t length, const uint8_t* data);
