// Temples: the statues and shrines a level places from its temple table, the temples the god
// powers raise on a plot or in place of an abode, and the settlement temples that gather the belief
// of a group of abodes. Followers build a temple by entering it; once complete it plays its
// completion effect, sends out the temple effect ring and claims its progression key, or holds its
// card until the player taps it. A settlement temple sets up market stalls and collects its
// settlement's belief.
//
// A temple raised by a power builds itself four times faster, collapses when the land under it is
// sculpted and is lost once the collapse has gone far enough; restoring the land first saves it,
// with the unbuilt share equal to the collapsed share. A level temple follows its land down
// instead, never above where it was placed, and is never destroyed by sculpting.
//
// Kinds are the indices of the temple kind names (0 "story" .. 15 "shrineLandExp"). A kind hash
// that names no kind, a kind outside 0..15 or a peer's event for a kind no power places is
// refused with a log line, so nothing indexes the kind tables with it. Names and descriptions are
// copied bounded (255 characters and the zero), since the tables may come from the server.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/object_pool.h"
#include "population/spatial_partition.h"
#include "settlements/building.h"

constexpr int TEMPLE_TEXT_BYTES = 256;
constexpr int32_t TEMPLE_KIND_NONE = 16;  // what an unknown kind hash maps to
constexpr int32_t TEMPLE_SIZE_MAX = 16;   // the largest footprint a peer may ask for

enum TempleKind : int32_t {
  TEMPLE_STORY = 0,
  TEMPLE_VS_FRIEND = 1,
  TEMPLE_VS_OTHER = 2,
  TEMPLE_FERTILITY = 3,
  TEMPLE_SPEED = 4,
  TEMPLE_SETTLEMENT = 5,
  TEMPLE_HEALING = 6,
  TEMPLE_EXPLORATION = 7,
  TEMPLE_HEAD = 8,
  TEMPLE_SHIP = 9,
  TEMPLE_ROCK_CIRCLE_1 = 10,
  TEMPLE_ROCK_CIRCLE_3 = 12,
  TEMPLE_SHRINE_1X1 = 13,
  TEMPLE_SHRINE_LAND_EXP = 15,
};

enum TempleState : int32_t {
  TEMPLE_PLANNED = 5,
  TEMPLE_BUILDING = 6,
  TEMPLE_COMPLETE = 7,
  TEMPLE_COLLAPSING = 8,
};

// Sounds of the temples.
constexpr uint32_t SOUND_TEMPLE_EFFECT = 0x967CC1B3u;
constexpr uint32_t SOUND_STORY_TEMPLE_COMPLETE = 0x5C14CFACu;
constexpr uint32_t SOUND_TEMPLE_COMPLETE = 0x35EE2088u;

// Tunables.
extern float templeFixerFalloff;
extern float templeVFXZOffset;
extern float templeVFXTime;
extern float timeToDestroyTemple;
extern float SettlementBubbleMax, SettlementBubbleMin;
extern float SettlementMinBelief;
extern float TimeBetweenMarketStallsMin, TimeBetweenMarketStallsMax;
extern float templeWidth;
extern float TempleBeautifyScale, SettlementBeautifyScale, TempleInfoDisplayZOffset, TempleInfoDisplayFontSize;

struct Temple {
  PoolLinks links;
  int32_t m_id = -1;  // the temple-table row's id: its key is "TEMPLE_COMPLETE_<id>"
  float m_maxZ = 0;   // the highest it rises while it follows the land
  float m_buildElapsed = 0;
  float m_destroyProgress = 0;
  float m_flareTimer = 0;
  int32_t m_flareEffect = -1;
  char m_name[TEMPLE_TEXT_BYTES] = {};
  char m_description[TEMPLE_TEXT_BYTES] = {};
  int32_t m_destroyed = 0;  // the building pass removes it after this frame's pass
  uint32_t m_rewardCard = 0;
  int32_t m_rewardPending = 0;  // the card waits for the player's tap
  Building building{};
  uint8_t m_registered = 0;
  PartitionEntry m_partitionEntry{};
  int32_t m_placed = 0;  // raised by a god power: builds faster, collapses with its land
  float m_buildTime = 0;
  float m_ringTime = 0;
  uint8_t m_ringHeld = 0;
  float m_minBelief = -1;      // the settlement's, -1 = none
  float m_beliefCapacity = 0;  // the settlement's, 0 = none
  float m_stallTimer = 0;
  float m_stallInterval = 0;

  float X() const { return building.X(); }
  float Y() const { return building.Y(); }
  float Z() const { return building.Z(); }
  int32_t Kind() const { return building.m_kind; }
  int32_t State() const { return building.m_state; }

  void Init(float x, float y, float z, float heading, int32_t kind, int32_t owner, int32_t placed, int32_t size,
            int32_t rewardPending);
  void Release();
  // After a load: the registration with the settlements and the flare start again.
  void PrepareAfterLoad(int32_t flag);
  void MarkFootprint() { building.MarkFootprint(); }
  void ClearFootprint() { building.ClearFootprint(); }
  void Update(float dt);
  void UpdatePlacement(bool registerNow);
  void UpdateStalls(float dt);

  float GetBuildSecondsLeft() const;
  int32_t GetGemsToFinishBuild() const;
  bool FinishBuildWithGems();
  float GetMinBelief() const;
  float GetMaxBelief() const;
  float GetCollectEffectScale() const;
  void CollectBelief();
  bool ClaimReward();
  void StartTempleEffect(int32_t kind);
  void StartFlare();
  void PlaceMissionEvent();
  // The building's transform with its translation at the model's first "statue" marker; without
  // one, at the building's position.
  CQxMat GetFloaterTransform() const;
  // ---- display (abode_display.cpp) ----
  void Render(int32_t pass);
  void DrawLabel();
  // Bounded copies (255 characters and the zero); null copies as empty.
  void SetName(const char* text);
  void SetDescription(const char* text);
};

// The temple pool's allocate; null when all 64 are in use.
Temple* AllocTemple();
// A temple raised by a power: placed, state building; null when the pool is full or the kind is
// not 0..15 (the caller keeps its abode or plot).
Temple* PlaceTemple(int32_t kind, float x, float y, int32_t owner, float heading, int32_t size);
// A peer's statue or settlement event: only the kinds the powers place (3, 4, 7 and 5), sizes
// 1..16 and a position on the map; anything else is refused with a log line and places nothing.
Temple* PlaceTempleFromEvent(int32_t kind, float x, float y, int32_t owner, float heading, int32_t size);
