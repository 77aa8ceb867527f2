// Services the game loop calls once a frame or on a device event, besides the level start, the
// lighting and the clouds: the game's own mouse cursor, the frame markers, the totem effects'
// raised or lowered pose, the ambience sound by land height, butterflies, flies and decay vapours
// over beautified or blighted land, the choice of terrain, sea and quad techniques, the "victory
// imminent" sound, the upgrade factors that unlocks switch on, the temple kinds' values, and the
// application's pause and resume. The splash pages are in splash.h. What the other folders use of
// them is in frame/cursor_kind.h, frame/terrain_techniques.h and frame/temple_kinds.h, and the
// tunable ShowEnemyTotem in settlements/totem.h.
//
// Pausing the application saves the home world; resuming always starts the home world again (a
// story mission or match in progress is left). Losing the window's focus is not a pause.
//
// Application thread only.
#pragma once
#include <cstdint>

// Tunables.
extern float MouseCursorDisplay;
extern float MouseCursorScale;
extern float AMBIENT_SAND_LEVEL;
extern float AMBIENT_GRASS_LEVEL;
extern float AMBIENT_MOUNTAIN_LEVEL;
extern float PlateauHeightSmoothing;
extern float AMBIENCE_CALLED_EVERY_FRAME;
extern float LetterFontScale;
extern float BlightedLandThreshold;
extern float SwampedLandThreshold;
extern float BeautifiedLandThreshold;
extern float ButterflyInterval;
extern float ShowGrid;
extern float ENEMY_COUNT_VICTORY_IMMINENT;
extern float TIME_LEFT_VICTORY_IMMINENT_SECS;
extern float FloatingNumberScaleMobile;

// ---- the cursor and the frame markers ----
constexpr int32_t CURSOR_CELLS = 4;  // the cursor picture is 4 x 4 cells
constexpr float CURSOR_SIZE = 0.025f;  // of the screen's width
void DrawMouseCursor();
void DrawFrameMarkers();

// ---- the world's frame services ----
void UpdateTotemEffects();
void UpdateAmbience();
void SpawnLandLifeEffects(float seconds);
bool IsFirstCardPending();

constexpr float AMBIENCE_OUTSIDE_HEIGHT = 5.7f;  // above it, outside the influence, the land is silent
constexpr uint32_t AMBIENCE_START_EVENTS[2] = {0x109B5E1Eu, 0x07295B9Du};
constexpr uint32_t AMBIENCE_EVENTS[5] = {0x07295B9Du, 0x6AB7CA54u, 0x2BAB6523u, 0xB149CA15u, 0x881C69CAu};
constexpr uint32_t AMBIENCE_HEIGHT_PARAMETER = 0xA02C3251u;
constexpr int32_t AMBIENCE_CATEGORY = 2;
constexpr float LAND_LIFE_SPREAD = 16.0f;  // the square around the focus where an effect may start

// ---- techniques (the set and its choice: frame/terrain_techniques.h) ----
void SelectTerrainTechniques();

// ---- victory, upgrades, temple kinds ----
constexpr uint32_t VICTORY_START_EVENT = 0x76EEAA04u;
constexpr uint32_t VICTORY_STOP_EVENT = 0x5232283Au;
constexpr int32_t VICTORY_CATEGORY = 3;
void UpdateVictoryMusic();
bool IsVictorySoundPlaying();
void ApplyUnlockedUpgrades();

constexpr int TEMPLE_KINDS = 16;
constexpr int TEMPLE_TYPE_ROWS_READ = 16;
extern const char* const TempleKindNames[TEMPLE_KINDS];
// The kinds' values and their reading from the table: frame/temple_kinds.h.

// ---- the application's pause and resume ----
void OnAppPause();
void OnAppUnpause();

// ---- state a test reads ----
struct LoopServicesView {
  bool ambienceStarted;
  int32_t ambienceKind;
  float landLifeCountdown;
};
LoopServicesView GetLoopServicesView();
void SetLandLifeCountdown(float seconds);
