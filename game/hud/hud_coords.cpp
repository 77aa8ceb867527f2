/*
 * Converts positions between HUD units, normalised coordinates and window pixels, and drives small
 * movie-backed helpers. The conversions read core size, slide and window size on each call, so a
 * kept result goes stale after a resize or slide. Anchors and countdowns are bound to movie clips
 * first; an anchor then asks the movie for its position, while a countdown splits seconds into
 * units, assigns them to slots and sends digits. Icon textures are looked up once by id and served
 * from an array.
 */
#include "hud/hud_coords.h"

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/resource_tables.h"
#include "frame/svc_gui.h"
#include "graphics/texture.h"

namespace {

float CoreSize() { return gBootTables.hudConfig[0].coreSize; }
float Margin() { return 0.1f - GetHudSlide(); }
float Width() { return gFrame.ScreenWidth; }
float Height() { return gFrame.ScreenHeight; }

// The text table's defaults of the four unit labels.
constexpr const char* kUnitLabels[4] = {"Day", "Hour", "Min", "Sec"};

uint32_t PartOf(const HudDuration& d, int32_t unit) {
  switch (unit) {
    case HUD_UNIT_DAYS:
      return d.days;
    case HUD_UNIT_HOURS:
      return d.hours;
    case HUD_UNIT_MINUTES:
      return d.minutes;
    case HUD_UNIT_SECONDS:
      return d.seconds;
    default:
      return 0;
  }
}

// Reads "x" and "y" of what "FETCH_GlobalCoords" answers; false when either is missing.
bool FetchCoords(movie::Value& clip, double* x, double* y) {
  movie::Value coords, vx, vy;
  if (!clip.Invoke("FETCH_GlobalCoords", &coords)) return false;
  // The outputs are written only after both members were found, so a failed fetch leaves the
  // caller's values as they were.
  if (!coords.GetMember("x", &vx) || !coords.GetMember("y", &vy)) return false;
  *x = vx.GetNumber();
  *y = vy.GetNumber();
  return true;
}

}  // namespace

// ---- coordinates ----------------------------------------------------------------------------------

float HudUnitPixels() { return CoreSize() * 5.0f * gBootTables.hudConfig[0].fontSize / 1280.0f * Width(); }

// At b = 1 the offset changes sign so that it grows inwards from the right edge. With S = 0.15 and
// m = 0.1, a = 1 gives 0.15 * 1.1 - 1 = -0.835 at b = 0 and 0.835 at b = 1; at b = 0.5 the margin
// cancels out and x is S * a.
float HudToNdcX(float a, float b) {
  const float s = CoreSize(), m = Margin();
  const float side = b == 1.0f ? -a : a;
  return s * (side + m + (2.0f / s - 2.0f * m) * b) - 1.0f;
}

// Both axes are scaled by the width, so the span here is 2H/W where HudToNdcX has 2.
float HudToNdcY(float a, float b) {
  const float s = CoreSize(), m = Margin(), w = Width(), h = Height();
  const float side = b == 1.0f ? -a : a;
  return s * (side + m + (2.0f * h / (s * w) - 2.0f * m) * b) - h / w;
}

float NdcToHudX(float x, float b) {
  const float s = CoreSize(), m = Margin();
  // Undoes HudToNdcX in reverse order, the sign last. It needs the same b and slide as the forward
  // call, and a core size other than 0.
  const float a = (x + 1.0f) / s - (m + (2.0f / s - 2.0f * m) * b);
  return b == 1.0f ? -a : a;
}

float NdcToHudY(float y, float b) {
  const float s = CoreSize(), m = Margin(), w = Width(), h = Height();
  const float a = (y + h / w) / s - (m + (2.0f * h / (s * w) - 2.0f * m) * b);
  return b == 1.0f ? -a : a;
}

float NdcToScreenX(float x) { return (x + 1.0f) * Width() * 0.5f; }
// Reduces to (y * W + H) / 2, so y = -H/W lands on pixel 0 and y = H/W on pixel H.
float NdcToScreenY(float y) { return ((y + 1.0f) * Width() - (Width() - Height())) * 0.5f; }
float HudToScreenX(float a, float b) { return NdcToScreenX(HudToNdcX(a, b)); }
float HudToScreenY(float a, float b) { return NdcToScreenY(HudToNdcY(a, b)); }
float ScreenToHudX(float px, float b) { return NdcToHudX(px * 2.0f / Width() - 1.0f, b); }
float ScreenToHudY(float py, float b) { return NdcToHudY((Width() - Height() + 2.0f * py) / Width() - 1.0f, b); }

bool IsModalDialogUp() { return GetDialogFadeSum() >= 1.0f; }

// ---- anchors ------------------------------------------------------------------------------------

void FlashAnchor::Bind(const movie::Value& parent, const char* name) {
  if (!parent.GetMember(name, &clip)) return;
  double px = 0.0, py = 0.0;
  // This fetch only tests that the clip answers; its numbers are dropped and Refresh asks again.
  if (!FetchCoords(clip, &px, &py)) {
    LogPrint(LOG_FLASH, "DANGER: Failed to initialize a FlashAnchor correctly.");
    return;
  }
  // Must come before Refresh, which turns away an unbound anchor.
  bound = true;
  Refresh();
}

void FlashAnchor::Refresh() {
  if (!bound) {
    LogPrint(LOG_FLASH, "DANGER: Requested Data from an uninitialized anchor.");
    return;
  }
  double px = x, py = y;
  if (FetchCoords(clip, &px, &py)) {
    x = px;
    y = py;
  }
}

// ---- the countdown --------------------------------------------------------------------------------

HudDuration SplitDuration(uint32_t s) {
  HudDuration d;
  d.seconds = s % 60u;
  // For s = 93784: seconds 4, minutes 93780 % 3600 / 60 = 3, rest 93600, hours 7200 / 3600 = 2,
  // days 86400 / 86400 = 1.
  d.minutes = (s - s % 60u) % 3600u / 60u;
  const uint32_t rest = s - d.seconds - 60u * d.minutes;
  d.hours = rest % 86400u / 3600u;
  d.days = (rest - rest % 86400u) / 86400u;
  return d;
}

void HudCountdown::Bind(const movie::Value& box) {
  container = box;
  const char* names[HUD_COUNTDOWN_SLOTS] = {"obj_Big", "obj_Med", "obj_Small"};
  for (int i = 0; i < HUD_COUNTDOWN_SLOTS; ++i) {
    DigitSlot& slot = slots[i];
    // Emptied first, so that binding to another container leaves no clip of the old one where a
    // name is missing.
    slot.clip = movie::Value();
    slot.number = movie::Value();
    slot.title = movie::Value();
    if (!container.GetMember(names[i], &slot.clip)) continue;
    slot.clip.GetMember("txt_title", &slot.title);
    slot.clip.GetMember("obj_AnimNumber", &slot.number);
  }
  bound = true;
}

void HudCountdown::SetSeconds(uint32_t seconds, int32_t type) {
  // Saved before the new split, because Refresh compares the two.
  previous = current;
  current = SplitDuration(seconds);
  displayType = type;
  int32_t units[HUD_COUNTDOWN_SLOTS];
  int32_t c;
  if (current.days != 0) {
    units[0] = HUD_UNIT_DAYS, units[1] = HUD_UNIT_HOURS, units[2] = HUD_UNIT_MINUTES, c = 3;
  } else if (current.hours != 0) {
    units[0] = HUD_UNIT_HOURS, units[1] = HUD_UNIT_MINUTES, units[2] = HUD_UNIT_SECONDS, c = 3;
  } else if (current.minutes != 0) {
    units[0] = HUD_UNIT_MINUTES, units[1] = HUD_UNIT_SECONDS, units[2] = HUD_UNIT_NONE, c = 2;
  } else {
    // A duration of 0 ends here too, so c is at least 1 and a seconds digit can still be shown.
    units[0] = HUD_UNIT_SECONDS, units[1] = HUD_UNIT_NONE, units[2] = HUD_UNIT_NONE, c = 1;
  }
  for (int i = 0; i < HUD_COUNTDOWN_SLOTS; ++i) slots[i].unit = units[i];
  switch (type) {
    case 0:
      digitsShown = c < 3 ? c : 3;
      break;
    case 1:
      digitsShown = c < 2 ? c : 2;
      break;
    case 2:
      digitsShown = c != 0 ? 1 : 0;
      break;
    case 3:
      digitsShown = 0;
      break;
    // An unknown type keeps the digit count of the call before.
    default:
      break;
  }
  Refresh();
}

void HudCountdown::Refresh() {
  const movie::Value count(static_cast<double>(digitsShown));
  container.Invoke("ANIM_ShowNum", nullptr, &count, 1);
  for (int i = 0; i < HUD_COUNTDOWN_SLOTS; ++i) {
    const int32_t unit = slots[i].unit;
    if (unit == HUD_UNIT_NONE) {
      SetDigit(i, "", 0);
      continue;
    }
    const uint32_t value = PartOf(current, unit);
    if (value == PartOf(previous, unit)) continue;
    // kUnitLabels has no entry for HUD_UNIT_NONE; the continue above keeps that value from
    // indexing past its end.
    SetDigit(i, kUnitLabels[unit], value);
  }
}

void HudCountdown::SetDigit(int slot, const char* label, uint32_t value) {
  if (slot < 0 || slot >= HUD_COUNTDOWN_SLOTS) return;
  DigitSlot& s = slots[slot];
  const movie::Value number(static_cast<double>(value));
  s.number.Invoke("ANIM_SetNumber", nullptr, &number, 1);
  // Only the pointer is kept, so the label must outlive its use in the slot; string literals do.
  s.label = label;
  if (s.title.IsDisplayObject()) s.title.SetText(label ? label : "NULL");
}

// ---- menu icons ---------------------------------------------------------------------------------

CQxTexture* GetGameTexture(int32_t id) {
  if (id < 0 || id >= GAME_TEXTURE_IDS) return nullptr;
  return static_cast<CQxTexture*>(GetResource(RESOURCE_TEXTURE, id, nullptr));
}

void MenuIconTextures::Load(int32_t last, MenuIconIdFn idFn) {
  // The list has 32 slots: a longer one would write past them.
  if (last < 0 || last >= MENU_ICON_SLOTS || !idFn) {
    LogPrint(LOG_FLASH, "MenuIconTextures: %d slots refused, at most %d", last + 1, MENU_ICON_SLOTS);
    return;
  }
  highest = static_cast<uint32_t>(last);
  idOf = idFn;
  for (int32_t i = 0; i <= last; ++i) {
    CQxTexture* texture = GetGameTexture(idFn(i));
    if (texture) texture->SetAllowNonPowerOfTwo(true);
    textures[i] = texture;
  }
  loaded = true;
}

CQxTexture* MenuIconTextures::Get(int32_t slot) const {
  // Entries above highest may remain from an earlier, longer load; this bound hides them.
  if (!loaded || slot < 0 || static_cast<uint32_t>(slot) > highest) return nullptr;
  return textures[slot];
}

// Matches MenuIconIdFn, so it can be handed to Load. Slot 2 gives 0, slot 17 gives 1, and slot 18
// or -1 gives 9.
int32_t MenuIconTextureId(int32_t slot) {
  static constexpr int32_t kIds[18] = {9, 10, 0, 17, 3, 2, 11, 16, 15, 13, 5, 19, 6, 7, 12, 18, 8, 1};
  return slot >= 0 && slot < 18 ? kIds[slot] : 9;
}
