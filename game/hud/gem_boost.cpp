/*
 * Runs a single info bubble over a house, temple or plot, with its gem offer, from one shared
 * state. SetTarget only records a pending target; Update takes it over when no bubble is up, then
 * keeps comparing the shown object with the pending one to move visibility, stage and display
 * time. OfferPrice is the common gate behind CanAfford, Buy and the price flags. Layout rebuilds
 * the drawing data from the state, so it has to follow Update to show that frame's values. Stored
 * pointers pass through the live lookups before their objects are read.
 */
#include "hud/gem_boost.h"

#include <cstdio>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "frame/svc_online.h"
#include "frame/world.h"
#include "gui/gui_draw.h"
#include "hud/hud_coords.h"
#include "hud/hud_event_flags.h"
#include "hud/hud_tunables.h"
#include "hud/hud_tween.h"
#include "hud/refusal_line.h"
#include "render/landscape_heights.h"
#include "settlements/abode.h"
#include "settlements/house_values.h"
#include "settlements/plots.h"
#include "settlements/temple.h"
#include "settlements/unlocks.h"
#include "settlements/wallet.h"

namespace {

// The bubble's anchor stays this many HUD units inside every edge of the screen.
constexpr float kScreenInset = 0.2f;

GemBoostState g_boost;

void clearPending(GemBoostState& s) {
  s.pendingMode = BOOST_MODE_NONE;
  s.pendingObject = nullptr;
  s.pendingKind = BOOST_KIND_NONE;
  s.pendingId = -1;
}

void resetBoost() {
  g_boost = GemBoostState{};
  clearPending(g_boost);
  // The ids start at -1 because 0 is a valid identity: a plot is identified by its pool index.
  g_boost.id = g_boost.currentId = -1;
}
GAME_RESET_HOOK(GemBoostOffer, resetBoost);

// The object as a live member of its pool, or null: a house pulled down, a temple removed or a
// plot freed is never read again, whatever its stale pointer still points at.
template <typename T>
T* liveIn(const ObjectPool<T>& pool, void* object) {
  if (!object) return nullptr;
  T* node = static_cast<T*>(object);
  const int index = pool.IndexOf(node);
  // The negative test has to come before the cast, which would turn -1 into 65535.
  if (index < 0 || !pool.IsActive(static_cast<uint16_t>(index))) return nullptr;
  return node;
}
Abode* liveAbode(void* object) {
  if (!G) return nullptr;
  Abode* a = liveIn(G->abodes, object);
  // An active slot is not enough: a house marked destroyed counts as gone too.
  return a && !a->m_destroyed ? a : nullptr;
}
Temple* liveTemple(void* object) {
  if (!G) return nullptr;
  Temple* t = liveIn(G->temples, object);
  return t && !t->m_destroyed ? t : nullptr;
}
Plot* livePlot(void* object) {
  if (!G) return nullptr;
  Plot* p = liveIn(G->plots, object);
  return p && p->size > 0 ? p : nullptr;
}
bool isHouse(int32_t kind) { return kind == BOOST_KIND_HOUSE_BELIEF || kind == BOOST_KIND_HOUSE_BUILD; }
bool isAlive(int32_t kind, void* object) {
  if (isHouse(kind)) return liveAbode(object) != nullptr;
  if (kind == BOOST_KIND_TEMPLE) return liveTemple(object) != nullptr;
  if (kind == BOOST_KIND_PLOT) return livePlot(object) != nullptr;
  return false;
}

// A house offers a belief fill once it stands, the rest of its build while it is being built.
int32_t houseKind(const Abode& a) {
  return a.State() == ABODE_BUILDING ? BOOST_KIND_HOUSE_BUILD : BOOST_KIND_HOUSE_BELIEF;
}

// The part of a fade or growth that dt makes of a span of seconds; a span of 0 (or less) is
// immediate rather than a division by zero.
float stepOf(float dt, float seconds) { return seconds > 0.0f ? dt / seconds : 1.0f; }

void growStage(GemBoostState& s, float dt) {
  s.progress += stepOf(dt, Bubble_TransformSpeed);
  if (s.progress > 1.0f) s.progress = 1.0f;
  // Without a hold, only the move to the current stage goes on; no further stage is reached.
  if (s.pendingMode != BOOST_MODE_HOLD) return;
  s.holdTime += dt;
  if (s.holdTime <= Bubble_HoldLimit) return;
  s.holdTime = 0.0f;
  s.progress = 0.0f;
  // Only a complete house passes stage 2. A house being built or a plot stays there, and a temple
  // stays at stage 5.
  if (s.stage == 1)
    s.stage = 2;
  else if (s.stage == 2 && s.kind == BOOST_KIND_HOUSE_BELIEF)
    s.stage = 3;
  else if (s.stage == 3)
    s.stage = 4;
}

// Leaves the pending target alone, so a target named while this bubble was fading out can be taken
// on the next frame.
void endBubble(GemBoostState& s) {
  s.object = nullptr;
  s.id = s.currentId = -1;
  s.kind = s.currentKind = BOOST_KIND_NONE;
  s.displayTime = s.holdTime = 0.0f;
  s.progress = 0.0f;
  s.visibility = 0.0f;
  s.stage = BOOST_STAGE_NONE;
}

// Needs a pending target that Update has just found live, because the house is read below without
// a null test. The mode stays pending: Update uses it to tell a tap from a hold while the bubble
// is up.
void takePendingTarget(GemBoostState& s) {
  if (s.pendingMode == BOOST_MODE_NONE || !s.pendingObject || s.pendingKind == BOOST_KIND_NONE) return;
  s.object = s.pendingObject;
  s.id = s.currentId = s.pendingId;
  s.kind = s.currentKind = s.pendingKind;
  s.displayTime = 0.0f;
  s.bubbleSoon = true;
  if (s.pendingKind == BOOST_KIND_HOUSE_BELIEF) {
    const Abode* a = liveAbode(s.object);
    const float bubble = a->GetSecondsUntilBeliefBubble(), full = a->GetSecondsUntilFull();
    if (bubble > 0.0f && (full <= 0.0f || bubble <= full)) s.bubbleSoon = false;
  }
  if (s.pendingKind == BOOST_KIND_TEMPLE)
    s.stage = BOOST_STAGE_TEMPLE;
  else
    s.stage = 1;
}

bool objectPosition(const GemBoostState& s, float* x, float* y, float* z) {
  if (isHouse(s.kind)) {
    const Abode* a = liveAbode(s.object);
    if (!a) return false;
    *x = a->X(), *y = a->Y(), *z = a->Z();
    return true;
  }
  if (s.kind == BOOST_KIND_TEMPLE) {
    const Temple* t = liveTemple(s.object);
    if (!t) return false;
    *x = t->X(), *y = t->Y(), *z = t->Z();
    return true;
  }
  if (s.kind == BOOST_KIND_PLOT) {
    const Plot* p = livePlot(s.object);
    if (!p) return false;
    p->GetCentre(x, y);
    *z = p->z;
    return true;
  }
  return false;
}

// Visibility outside 0..1 is clamped before it scales the alpha: 1.2 counts as 1 and -0.1 as 0.
uint32_t withAlpha(uint32_t colour, float visibility) {
  return ScaleAlpha(colour, visibility > 0.0f ? (visibility < 1.0f ? visibility : 1.0f) : 0.0f);
}

// A text longer than its field is cut at the field's end: the bubble has one line for it.
void copyText(char* out, size_t size, const char* text) {
  // The size must be at least 1, since size - 1 would wrap for 0. A null text gives an empty
  // string, and a 70-character text in a 64-byte field keeps 63 characters.
  const size_t n = text ? strnlen(text, size - 1) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}

// The keyframe tables the layout moves between at the current stage.
void stageTables(const GemBoostState& s, const Temple* temple, int* from, int* to) {
  *from = *to = HUD_BUBBLE_KEYFRAME_BASE;
  if (s.stage >= 1 && s.stage <= 4) {
    *to = s.stage;
    *from = s.stage == 1 || s.progress < 1.0f ? HUD_BUBBLE_KEYFRAME_BASE : s.stage - 1;
  } else if (s.stage == BOOST_STAGE_TEMPLE) {
    // A temple still to be finished borrows the table of stage 1; otherwise, also when the temple
    // is gone, the temple's own table is used.
    const bool building = temple && (temple->State() == TEMPLE_PLANNED || temple->State() == TEMPLE_BUILDING);
    *to = building ? 1 : HUD_BUBBLE_KEYFRAME_TEMPLE;
  }
}

void setBar(GemBoostBar& bar, float value, uint32_t colour, float visibility) {
  bar.shown = true;
  bar.value = value;
  bar.colour = withAlpha(colour, visibility);
}

}  // namespace

// ---- targets --------------------------------------------------------------------------------------

bool GemBoostOffer::SetTarget(int32_t kind, void* object, int32_t mode) {
  GemBoostState& s = g_boost;
  if (object) {
    // Target kinds are numbered apart from the BOOST_KIND values: 1 is an abode here, but a
    // complete house in the state. For an abode, houseKind picks the state's kind from the house's
    // present condition.
    if (kind == BOOST_TARGET_ABODE) {
      if (const Abode* a = liveAbode(object)) {
        s.pendingKind = houseKind(*a);
        s.pendingId = static_cast<int32_t>(a->m_id);
        s.pendingObject = object;
        s.pendingMode = mode;
        return true;
      }
    } else if (kind == BOOST_TARGET_TEMPLE) {
      if (liveTemple(object)) {
        s.pendingKind = BOOST_KIND_TEMPLE;
        s.pendingId = 1;
        s.pendingObject = object;
        s.pendingMode = mode;
        return true;
      }
    } else if (kind == BOOST_TARGET_PLOT) {
      if (Plot* p = livePlot(object)) {
        s.pendingKind = BOOST_KIND_PLOT;
        s.pendingId = G->plots.IndexOf(p);
        s.pendingObject = object;
        s.pendingMode = mode;
        return true;
      }
    }
  }
  // A known kind whose object is no longer live also ends here. The failed call thus withdraws an
  // earlier target, and a bubble already up no longer matches the pending one and fades at the
  // fast rate.
  clearPending(s);
  return false;
}

void GemBoostOffer::ClearHold() {
  // The pending object and its identity stay, because without them Update would see a different
  // target and fade the bubble at the fast rate.
  if (g_boost.pendingMode == BOOST_MODE_HOLD) g_boost.pendingMode = BOOST_MODE_NONE;
}

const GemBoostState& GemBoostOffer::State() { return g_boost; }
void GemBoostOffer::Reset() { resetBoost(); }

// ---- the frame ------------------------------------------------------------------------------------

void GemBoostOffer::Update(float dt) {
  GemBoostState& s = g_boost;
  // A frame time the clock could not have given fades and grows nothing.
  if (!(dt >= 0.0f && dt < 1e6f)) dt = 0.0f;
  // Dead objects are dropped before anything below reads them. The shown object loses its pointer
  // but the bubble keeps its kind and stage, so it can still fade out.
  if (s.pendingObject && !isAlive(s.pendingKind, s.pendingObject)) clearPending(s);
  if (s.object && !isAlive(s.kind, s.object)) s.object = nullptr;

  if (isHouse(s.kind)) {
    if (const Abode* a = liveAbode(s.object)) {
      // The kind and id hold what the bubble opened with, while the current pair follows the
      // object. When a house being built is completed, kind stays 2 and currentKind becomes 1, so
      // the outdated bubble fades out.
      s.currentKind = houseKind(*a);
      s.currentId = static_cast<int32_t>(a->m_id);
      s.beauty = a->GetBeautyRating();
      s.height = a->GetHeightRating();
      s.thirdRating = a->GetResidentKind();
    }
  }
  const bool changed = s.currentKind != s.kind || s.id != s.currentId;
  const bool pendingOther = s.pendingKind != s.kind || s.pendingId != s.currentId;

  if (s.stage == BOOST_STAGE_NONE) {
    takePendingTarget(s);
    s.priced = s.affordable = false;
  } else {
    s.priced = OfferPrice();
    s.affordable = CanAfford();
    // These conditions win over a hold: the bubble leaves even while the player keeps pressing.
    // With a fast fade of 0.25 seconds, a frame of 0.05 seconds takes 0.2 off the visibility.
    if (!s.object || !IsTargetNearFocus() || changed || pendingOther || IsModalDialogUp()) {
      s.visibility -= stepOf(dt, Bubble_FadeSpeedFast);
    } else if (s.pendingMode == BOOST_MODE_NONE && s.displayTime >= Bubble_DisplayLimit) {
      s.visibility -= stepOf(dt, Bubble_FadeSpeed);
      // The layout finishes its move during the fade; with no pending mode the stage cannot
      // advance.
      growStage(s, dt);
    } else {
      s.visibility += stepOf(dt, Bubble_ShowSpeed);
      if (s.visibility >= 1.0f) {
        s.visibility = 1.0f;
        // A tap is used up only once the bubble is fully visible, and its display time starts
        // there. Clearing the mode also keeps takePendingTarget from opening the same bubble again
        // after it has faded.
        if (s.pendingMode == BOOST_MODE_TAP) {
          s.pendingMode = BOOST_MODE_NONE;
          s.displayTime = 0.0f;
        }
      }
      // A hold pins the display time at 0, so the full display limit is still ahead when ClearHold
      // ends it.
      s.displayTime = s.pendingMode == BOOST_MODE_HOLD ? 0.0f : s.displayTime + dt;
      growStage(s, dt);
    }
    if (s.visibility <= 0.0f) endBubble(s);
  }

  if (s.gemHighlight < 1.0f && s.affordable)
    s.gemHighlight = 1.0f;
  else if (s.gemHighlight > 0.0f && !s.affordable)
    s.gemHighlight = 0.0f;
}

// ---- the offer ------------------------------------------------------------------------------------

bool GemBoostOffer::OfferPrice(int64_t* price) {
  const GemBoostState& s = g_boost;
  if (LockBeliefBuyingInHouses > 0.0f && !HudEventFlags::IsSet(HUD_EVENT_GEM_SPENDING_SHOWN)) return false;
  int64_t cost = 0;
  if (s.kind == BOOST_KIND_HOUSE_BELIEF) {
    const Abode* a = liveAbode(s.object);
    // A rate of 0 switches this offer off. The negated comparisons also turn away a NaN, and the
    // wait must exceed the minimum: exactly 5 seconds gives no offer, 5.1 seconds gives one.
    if (!a || !(GemsPerBeliefSecond > 0.0f) || !(a->GetSecondsUntilBeliefFull() > BOOST_MIN_WAIT)) return false;
    cost = a->GetGemsToFillBelief();
  } else if (s.kind == BOOST_KIND_HOUSE_BUILD) {
    const Abode* a = liveAbode(s.object);
    if (!a || !(GemsPerBuildSecond > 0.0f) || !(a->GetBuildSecondsLeft() > BOOST_MIN_WAIT)) return false;
    cost = a->GetGemsToFinishBuild();
  } else if (s.kind == BOOST_KIND_TEMPLE) {
    const Temple* t = liveTemple(s.object);
    if (!t || !(GemsPerBuildSecond > 0.0f) || !(t->GetBuildSecondsLeft() > BOOST_MIN_WAIT)) return false;
    cost = t->GetGemsToFinishBuild();
  } else {
    return false;
  }
  // Written on success only, so the caller's value is unchanged when there is no offer.
  if (price) *price = cost;
  return true;
}

bool GemBoostOffer::CanAfford(int64_t* price) {
  int64_t cost = 0;
  if (!OfferPrice(&cost)) return false;
  if (price) *price = cost;
  // The comparison is strict: a price of 10 needs at least 11 gems.
  return cost < GetGems();
}

bool GemBoostOffer::Buy() {
  int64_t price = 0;
  if (!CanAfford(&price)) {
    // The button shows its price dimmed while the wallet lacks it: a press says why nothing happens,
    // and the bubble stays its display time again, so the price stands beside the reason.
    if (OfferPrice()) {
      ShowRefusalLine(REFUSAL_BOOST_NO_GEMS);
      g_boost.displayTime = 0.0f;
    }
    return false;
  }
  // Payment comes before the effect, so a refusal by the wallet returns with the house or temple
  // untouched.
  if (!UseGems(price, TRT_HOUSE_BOOST)) return false;
  const GemBoostState& s = g_boost;
  if (s.kind == BOOST_KIND_HOUSE_BELIEF)
    liveAbode(s.object)->FillBelief();
  else if (s.kind == BOOST_KIND_HOUSE_BUILD)
    liveAbode(s.object)->FinishBuildWithGems();
  else if (s.kind == BOOST_KIND_TEMPLE)
    liveTemple(s.object)->FinishBuildWithGems();
  return true;
}

bool GemBoostOffer::IsTargetNearFocus() {
  const GemBoostState& s = g_boost;
  // A changed identity means the pointer now leads to another object, whose position must not keep
  // this bubble up.
  if (!s.object || s.id != s.currentId) return false;
  float x = 0, y = 0, z = 0;
  return objectPosition(s, &x, &y, &z) && IsNearFocus(x, y);
}

// ---- the layout -----------------------------------------------------------------------------------

void GemBoostOffer::Layout() {
  GemBoostState& s = g_boost;
  GemBoostLayout& out = s.layout;
  // Starting from an empty layout keeps the last frame's texts and bars from lingering, since the
  // branches below fill only what their kind uses.
  out = GemBoostLayout{};
  const float v = s.visibility;
  out.textColour = withAlpha(BOOST_COLOUR_TEXT, v);
  const Temple* temple = s.kind == BOOST_KIND_TEMPLE ? liveTemple(s.object) : nullptr;

  int from = 0, to = 0;
  stageTables(s, temple, &from, &to);
  const float t = s.progress < 0.0f ? 0.0f : s.progress > 1.0f ? 1.0f : s.progress;
  for (int e = 0; e < HUD_BUBBLE_KEY_ELEMENTS; ++e) {
    const HudSpriteLayout& a = HudInfoBubbleLayout.keyframes[from][e];
    const HudSpriteLayout& b = HudInfoBubbleLayout.keyframes[to][e];
    HudPoint at;
    HudLerp2D(HudPoint{a.x, a.y}, HudPoint{b.x, b.y}, &at, t, 1);
    // The target table supplies everything but position and alpha at once; only the position moves
    // gradually with progress.
    out.elements[e] = b;
    out.elements[e].x = at.x;
    out.elements[e].y = at.y;
    out.elements[e].colour = withAlpha(b.colour, v);
  }

  float x = 0, y = 0, z = 0;
  // Without a live object there is no place or text to give, so a bubble whose object is gone
  // fades with just its elements and text colour set.
  if (!objectPosition(s, &x, &y, &z)) return;
  float screen[2] = {0, 0};
  WorldToScreen(screen, x, y, z);
  out.anchorX = ScreenToHudX(screen[0], 0.0f);
  out.anchorY = ScreenToHudY(screen[1], 0.0f);
  // The clamp needs a real screen size: at a width of 0 both edges map to the same HUD position,
  // and the two insets would cross.
  if (gFrame.ScreenWidth > 0.0f && gFrame.ScreenHeight > 0.0f) {
    const float left = ScreenToHudX(0.0f, 0.0f) + kScreenInset, right = ScreenToHudX(gFrame.ScreenWidth, 0.0f) - kScreenInset;
    const float top = ScreenToHudY(0.0f, 0.0f) + kScreenInset, bottom = ScreenToHudY(gFrame.ScreenHeight, 0.0f) - kScreenInset;
    if (out.anchorX < left) out.anchorX = left;
    if (out.anchorX > right) out.anchorX = right;
    if (out.anchorY < top) out.anchorY = top;
    if (out.anchorY > bottom) out.anchorY = bottom;
  }

  if (s.kind == BOOST_KIND_HOUSE_BELIEF) {
    // The lookup finds a house here because objectPosition has just succeeded for the same kind
    // and object.
    const Abode* a = liveAbode(s.object);
    const HouseValuesRow* row = a->GetHouseValues();
    std::snprintf(out.rank, sizeof out.rank, "%d", a->m_rank);
    std::snprintf(out.capacity, sizeof out.capacity, "/%d", row->capacity);
    copyText(out.title, sizeof out.title, row->houseName);
    const float full = a->GetSecondsUntilFull(), bubble = a->GetSecondsUntilBeliefBubble();
    // Each bar depends on its own timer, so the second can be shown while the first stays hidden.
    if (full > 0.0f) setBar(out.bars[0], full, BOOST_COLOUR_FULL_TIMER, v);
    if (bubble > 0.0f) setBar(out.bars[1], bubble, BOOST_COLOUR_BUBBLE_TIMER, v);
    std::snprintf(out.price, sizeof out.price, "%d", a->GetGemsToFillBelief());
  } else if (s.kind == BOOST_KIND_HOUSE_BUILD) {
    const Abode* a = liveAbode(s.object);
    setBar(out.bars[0], a->GetBuildSecondsLeft(), BOOST_COLOUR_PROGRESS, v);
    std::snprintf(out.price, sizeof out.price, "%d", a->GetGemsToFinishBuild());
  } else if (s.kind == BOOST_KIND_TEMPLE && temple) {
    copyText(out.title, sizeof out.title, temple->m_name);
    copyText(out.subtitle, sizeof out.subtitle, temple->m_description);
    if (temple->State() == TEMPLE_PLANNED || temple->State() == TEMPLE_BUILDING) {
      setBar(out.bars[0], temple->GetBuildSecondsLeft(), BOOST_COLOUR_PROGRESS, v);
      const int32_t gems = temple->GetGemsToFinishBuild();
      if (gems != 0) std::snprintf(out.price, sizeof out.price, "%d", gems);
    }
  } else if (s.kind == BOOST_KIND_PLOT) {
    const Plot* p = livePlot(s.object);
    if (const HouseValuesRow* row = GetHouseValuesForSize(p->size)) {
      copyText(out.title, sizeof out.title, row->houseName);
      copyText(out.rank, sizeof out.rank, "0");
      std::snprintf(out.capacity, sizeof out.capacity, "/%d", row->capacity);
      // A plot has no timer, so its bar carries a scaled capacity: 4 residents at a scale of 2.5
      // give a value of 10.
      setBar(out.bars[0], static_cast<float>(row->capacity) * HudPlotBarScale, BOOST_COLOUR_PROGRESS, v);
    }
  }
  out.ratingColumns[0] = RatingColumn(s.beauty);
  out.ratingColumns[1] = RatingColumn(s.height);
  out.ratingColumns[2] = RatingColumn(s.thirdRating);
  out.showSigns = IsUnlocked("PlusMinusInfo");
}

int32_t RatingColumn(int32_t rating) {
  // The rating is shifted to 0..6 before scaling: -3 gives 0, 0 gives 111 and 3 gives 222. A
  // rating outside the range shares offset 0 with -3.
  return rating >= -3 && rating <= 3 ? (rating + 3) * RATING_ICON_STRIDE : 0;
}
