/*
 * Refreshes the land figures of abodes and plots near a change, spawns number popups, draws
 * formatted text and splices rings of link nodes. World records are reached through G, and the
 * functions that use it do nothing while it is null. The fire pool, shop key, debug names and text
 * buffer share the gServices record, which the reset hook puts back to its starting state. The
 * fire pool needs its storage attached first, so callers reach it through FireSourcePool.
 */
#include "render/world_services.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "frame/bitmap_font.h"
#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "frame/svc_render.h"
#include "frame/svc_settlements.h"
#include "frame/world.h"

namespace {

constexpr float kStatsMargin = 2.0f;  // beyond a building's size, so a change at its edge counts

struct WorldServicesState {
  FireSource fireNodes[FIRE_SOURCE_POOL_SIZE];
  // Room for one bit per node, rounded up to whole 64-bit words: 512 nodes give (512 + 63) / 64 =
  // 8 words.
  uint64_t fireBits[(FIRE_SOURCE_POOL_SIZE + 63) / 64];
  ObjectPool<FireSource> fireSources;
  uint32_t shopKey;
  int32_t shopItem;
  DebugNameList debugNames;
  char textBuffer[FONT_FORMAT_BUFFER];
};
WorldServicesState gServices;

void attachFireSources() {
  WorldServicesState& s = gServices;
  // A pool that already has nodes is left alone, so repeated calls do not disturb records in use.
  if (!s.fireSources.nodes) s.fireSources.Attach(s.fireNodes, s.fireBits, FIRE_SOURCE_POOL_SIZE);
}

void resetWorldServices() {
  WorldServicesState& s = gServices;
  // The fresh pool has no nodes, which is what lets attachFireSources attach the storage again.
  s.fireSources = ObjectPool<FireSource>{};
  s.fireSources.name = "fireSources";
  attachFireSources();
  s.shopKey = 0;
  s.shopItem = 0;
  s.debugNames = DebugNameList{};
  s.textBuffer[0] = '\0';
}
GAME_RESET_HOOK(WorldServices, resetWorldServices);

float distance2(float ax, float ay, float bx, float by) { return std::hypot(ax - bx, ay - by); }

}  // namespace

// ---- land statistics ----

void RefreshLandStatsNear(float x, float y, float radius) {
  SeamNote("RefreshLandStatsNear", x, y, radius);
  if (!G) return;
  for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) {
    // With a radius of 5 and a size of 3 the reach is 5 + 3 + 2 = 10. An abode exactly 10 away is
    // left out, while the plot test below takes in a plot at its limit.
    const float reach = radius + AbodeFootprintSize(a) + kStatsMargin;
    if (distance2(AbodeBuildingX(a), AbodeBuildingY(a), x, y) < reach) AbodeRefreshLandCoverage(a);
  }
  for (Plot* p = G->plots.First(); p; p = G->plots.Next(p)) {
    float centre[2];
    if (!PlotCentre(p, centre)) continue;
    if (distance2(centre[0], centre[1], x, y) <= radius + PlotHouseSize(p) + kStatsMargin) PlotMeasureSurroundings(p);
  }
}

void RefreshAllLandStats() {
  SeamNote("RefreshAllLandStats");
  if (!G) return;
  for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) AbodeRefreshLandCoverage(a);
  for (Plot* p = G->plots.First(); p; p = G->plots.Next(p)) PlotMeasureSurroundings(p);
}

// ---- popups ----

FloatingNumber* SpawnFloatingNumber(float x, float y, float z, float w, int32_t number, uint32_t colour) {
  SeamNote("SpawnFloatingNumber", x, y, z, w, number, colour);
  if (!G) return nullptr;
  FloatingNumber* f = G->floatingNumbers.Allocate();
  if (!f) return nullptr;
  f->x = x;
  f->y = y;
  f->z = z;
  f->secondsLeft = FLOATING_NUMBER_SECONDS;
  f->value = number;
  f->colour = colour;
  return f;
}

// The two words after flags select nothing the game draws (every caller passes 0): the whole text
// is drawn.
void DrawTextF(BitmapFont* font, float x, float y, float width, float scale, int32_t alignment, uint32_t colour,
               int32_t flags, int32_t, int32_t, const char* format, ...) {
  SeamNote("DrawTextF", x, y);
  if (!font || !format) return;
  char* buffer = gServices.textBuffer;
  va_list args;
  va_start(args, format);
  // vsnprintf cuts text that is too long and still terminates it. The buffer is shared, so each
  // call overwrites the text of the one before.
  std::vsnprintf(buffer, sizeof gServices.textBuffer, format, args);
  va_end(args);
  font->DrawTextAligned(x, y, width, scale, alignment, colour, flags, -1, -1, buffer);
}

float Clamp(float value, float min, float max) {
  // A NaN fails both comparisons and comes back unchanged.
  if (value > max) return max;
  if (value < min) return min;
  return value;
}

// ---- link nodes ----

LinkNode* LinkNodePool::Take(PartitionEntry* object) { return NewSpatialQueryResult(object); }
LinkNode* LinkNodePool::Release(LinkNode* node) { return ReleaseSpatialQueryResult(node); }
int32_t LinkNodePool::FreeCount() { return gPartition.resultList.freeCount; }

LinkNode* RingInsert(LinkNode** ring, LinkNode* node) {
  LinkNode* head = *ring;
  if (!node) return head;
  if (!head) {
    node->next = node->previous = node;
    *ring = node;
    return nullptr;
  }
  node->next = head->next;
  node->previous = head;
  // This needs the old neighbour, so it must run before head->next changes. With head A in the
  // ring A, B, inserting N gives A, N, B, and N becomes the head.
  head->next->previous = node;
  head->next = node;
  *ring = node;
  return head;
}

void CollectPartitionResults(void* ring, void* results) {
  auto** head = static_cast<LinkNode**>(ring);
  auto* found = static_cast<LinkNode*>(results);
  if (!head || !found) return;
  if (!*head) {
    *head = found;
    return;
  }
  // The found ring goes in right after the head, in its own order.
  LinkNode* first = found;
  LinkNode* last = found->previous;
  // The tail is joined while the head's next is still the old neighbour. Head H followed by A,
  // given F1 and F2, becomes H, F1, F2, A, with H still the head.
  last->next = (*head)->next;
  (*head)->next->previous = last;
  (*head)->next = first;
  first->previous = *head;
}

// ---- fire sources ----

ObjectPool<FireSource>& FireSourcePool() {
  attachFireSources();
  return gServices.fireSources;
}

void ResetFireSourcePool() { FireSourcePool().Reset(); }

// ---- shop buttons ----

void SetShopItemKey(uint32_t key, int32_t item) {
  gServices.shopKey = key;
  gServices.shopItem = item;
}

// Before a key is set both fields are 0, so key 0 also gives 0.
int32_t LookupShopItemKey(uint32_t key) { return key == gServices.shopKey ? gServices.shopItem : 0; }

// ---- debug names ----

DebugNameList* GetDebugNameList() { return &gServices.debugNames; }
