// World actions: what the player's taps, right clicks, holds and drags on the landscape do. The
// world input (input/world_input.cpp) recognises the gestures and hands over the pointer's screen
// position; this module picks the object under it, decides what the gesture means for that object
// and the selected god power, pays for the power, changes the world through the objects' owners
// (abodes, temples, plots, trees and rocks, followers, wolves, treasure, mined gems) and tells the
// other player. It also owns the beautify power, the settlement and statue conversions, the
// finger's fling, the meteor swipe, plot moving by drag, the totem and swamp placement taps and
// the water source that received events move.
//
// Payment is local: a received "GodPower" event is applied through the same operations without
// paying, and everything such an event hands in (rectangles, cells, velocities) is held to what a
// local use can produce before it touches the world.
//
// Picking casts the camera ray against square columns (hit boxes) of the objects near the camera
// focus. Followers win ties they nearly lose: any other object must be more than
// FOLLOWER_CLICK_PRIORITY_DIST nearer along the ray to be picked over a follower, so that small,
// moving followers in front of a house stay clickable.
//
// Application thread only, inside the frame's input update.
#pragma once
#include <cstdint>

#include "population/spatial_partition.h"
#include "util/geometry.h"

struct Abode;
struct Plot;
struct Temple;

// ---- what an action may do outside the player's influence (bits of G->objectOfInterestFlags) ----
enum ActionAreaBit : uint32_t {
  ACTION_AREA_TOTEM = 2,
  ACTION_AREA_POWERS = 4,  // powers on buildings, plots, followers and the meteor's target
  ACTION_AREA_TREES = 8,   // tapping trees and rocks
  ACTION_AREA_SWAMP = 16,
};

// ---- what a pick found ---------------------------------------------------------------------------
// 0..9 are the partition entry types (population/spatial_partition.h).
enum WorldPickKind : int32_t {
  PICK_TEMPLE = 0,
  PICK_ABODE = 1,
  PICK_TREE = 2,
  PICK_ROCK = 3,
  PICK_TREASURE = 4,
  PICK_FOLLOWER = 5,  // the object is the FollowerAgent
  PICK_PLOT = 7,
  PICK_WOLF = 8,
  PICK_MINED_GEM = 10,  // the object is the WorldGem slot
  PICK_NOTHING = 12,
};
// The masks of the gestures.
constexpr uint32_t PICK_MASK_TAP = 0x5BF;
constexpr uint32_t PICK_MASK_RIGHT_CLICK = 0xAF;
constexpr uint32_t PICK_MASK_HOLD = 0x83;
constexpr uint32_t PICK_MASK_DRAG = 0x80;
constexpr uint32_t PICK_MASK_MINED_GEMS = 0x400;

constexpr float PICK_QUERY_HALF_SIDE = 24.0f;  // the square around the camera focus a pick looks in
constexpr float PICK_NO_HIT = 1e6f;             // the best distance before anything is hit
constexpr float PICK_RECORD_UNHIT = 9999999.0f;  // a record no box of its entry was crossed for
constexpr int PICK_RECORDS = 32;
constexpr float LAST_POWER_POSITION_NONE = 1e23f;

// Sounds and colours of the actions.
constexpr uint32_t SOUND_BEAUTIFY_START = 0xB7497E58u;
constexpr uint32_t SOUND_BEAUTIFY_STOP = 0xA30F7D0Eu;
constexpr uint32_t SOUND_HOUSE_BOOST_REFUSED = 0xA4941574u;
constexpr uint32_t SOUND_HOUSE_SPROG = 0x5433E791u;
constexpr uint32_t SOUND_HOUSE_EMPTIED = 0x8F630D0Eu;
constexpr uint32_t SOUND_HOUSE_SPROG_FAIL = 0x2121CDF7u;
constexpr uint32_t SOUND_TREASURE_OPEN = 0xB5799B45u;
constexpr uint32_t COLOUR_HOUSE_BOOST = 0xC040FFu;
constexpr uint32_t COLOUR_HOUSE_BOOST_REFUSED = 0x200202u;

// ---- tunables ----------------------------------------------------------------------------------
extern float ASSUME_MISSED_TAP_IS_ANOTHER_TREE_TAP_TIME, CanDestroyTreesAndRocksOutsideOfArea,
    StoryModeCheatingBuggers, StoryReset, InfoScreenAvailable;
extern float LandManipulationAfterMoveTotemLeftClick, LandManipulationAfterMoveTotemRightClick,
    LandManipulationAfterMoveSwampLeftClick, LandManipulationAfterMoveSwampRightClick;
extern float FOLLOWER_CLICK_PRIORITY_DIST, followerWidth, followerHeight, wolfHeight, gemWidth, gemHeight,
    TEMPLE_RUINS_HITBOX_HEIGHT_FRAC;
extern float timeBetweenWondersForBeautify, BEAUTIFY_RADIUS, BELIEF_PER_BEAUTIFY, FingerOfGodFlickDamageMultiplier;
extern float MeteorSwipeMinTime, MeteorSwipeMaxTime, MeteorMinSpeed, MeteorMinSwipeDist;  // MeteorMaxSpeed: meteor.h

// ---- the module's state ----------------------------------------------------------------------------
struct PickRecord {
  void* entry;  // the PartitionEntry that was hit, or null
  float distance;
};

struct WorldActionState {
  float lastTreeTapTime;  // also kept in G->lastTreeTapTime, which the world input reads
  uint8_t lastHitTreeOrRock;
  uint8_t dragCaptured;
  float dragStartScreen[2];
  float dragStartTime;
  float dragStartLand[3];
  uint8_t dragStartOnLand;
  float lastPowerPosition[2];
  // The last pick's completion.
  uint8_t pickFound;
  int32_t pickKind;
  void* pickObject;
  float pickDistance;
  PickRecord records[PICK_RECORDS];
  IndexFreeList<PICK_RECORDS> recordList;
  // The beautify stroke's effect: -1 and null when none runs.
  int32_t beautifyVfx;
  int32_t* beautifySound;
  uint8_t beautifyThisFrame;
  Temple* heldTemple;
};
const WorldActionState& GetWorldActionState();
// Back to the boot's state: no tap remembered, no drag, all pick records free, no effect running.
void ResetWorldActions();

// ---- entry points of the world input (screen pixels; button 0 left, 1 right) ---------------------
bool HandleWorldClick(float x, float y);
bool OnWorldTap(float x, float y);
bool OnWorldDoubleTap(float x, float y);
bool OnWorldRightClick(float x, float y);
bool OnWorldDragBegin(float x, float y, int32_t button);
bool OnWorldDragMove(float x, float y, int32_t button);
bool OnWorldDragEnd(float x, float y, int32_t button);
bool OnWorldHoldBegin(float x, float y, int32_t button);
void OnWorldHoldEnd();
void OnWorldHoldFail();
void OnWorldPointerRelease(bool released);

// ---- picking ---------------------------------------------------------------------------------------
// The nearest pickable object of the mask under the screen point; kind PICK_NOTHING and a null
// object when none. hitPoint (4 floats, may be null) gets the ray's point at the best distance.
bool PickWorldObject(float x, float y, uint32_t mask, void** object, int32_t* kind, float* hitPoint);
// The same along a ray given in world space (the direction need not be normalised).
bool PickAlongRay(const float* origin, const float* direction, uint32_t mask, void** object, int32_t* kind,
                  float* hitPoint);
// Whether the ray from origin along the normalised direction crosses the square column (centre x,
// y at base z, side, height) nearer than *best; *best then holds the crossing. Crossings behind
// the origin are never hits.
bool RayHitsBox(const float* origin, const float* direction, float cx, float cy, float baseZ, float side,
                float height, float* best);
// A pick record from the 32, or -1 when all are out; giving back one that is not out does nothing.
int32_t TakePickRecord();
void GivePickRecord(int32_t record);
int32_t FreePickRecordCount();

// ---- shared tests -----------------------------------------------------------------------------------
// The level's act-anywhere mask has the bit, or the cell under the point is in the player's influence.
bool CanActAt(const float* point, uint32_t bit);
// The landscape point (x, y, z, 0) under a screen point; false when the ray meets no land.
bool LandUnderScreen(float x, float y, float* out);

// ---- the powers ------------------------------------------------------------------------------------
bool BeautifyAtScreen(float x, float y);
// Clears blight, beautifies the land above water and puts out fires over the rectangle. The
// rectangle is held to the map and to the largest a beautify stroke makes (2 x BEAUTIFY_RADIUS + 1
// a side): another player's event hands it in.
void ApplyBeautify(int32_t x0, int32_t y0, int32_t w, int32_t h);
void UpdateBeautifyEffect();
void StopBeautifyEffect();
// A beautify stroke is in progress (its effect or its sound is on).
bool IsBeautifyStrokeActive();
void PlaceTotemAtScreen(float x, float y, bool leftTap);
void PlaceSwampAtScreen(float x, float y, bool leftTap);
int32_t ConvertAbodeToTemple(Abode* abode, int32_t templeKind);
void ConvertPlotToTemple(Plot* plot, int32_t templeKind);
void SetLastPowerPosition(float x, float y);
void GoToLastPowerPosition();
// Moves the one water source (the first of the dynamic water's list) or makes it; x and y outside
// 0..1023 or a head height that is not a finite number of at least 0 are refused.
void SetDebugWaterSource(float x, float y, float headHeight);
// The 12 floats of a 3 x 4 matrix times s; the matrix.
CQxMat* ScaleMatrix34(CQxMat* matrix, float s);

// ---- what the drags work out (world_drags.cpp) -----------------------------------------------------
// The speed a meteor swipe of that many seconds throws at: quicker is faster, 36..108 by default.
float MeteorSwipeSpeed(float seconds);
// One plot-moving step with the pointer's landscape point; false while the plot still waits.
bool MovePlotStep(const float* point);
