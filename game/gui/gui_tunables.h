// The sprite GUI's tunables: god-power prices, the powers allowed while Armageddon runs, and the
// timings, sizes and colours the GUI's panels read. Each is a plain float that its users read
// every time, registered with the tunable registry by a static initialiser (frame/tunables.h), so
// configuration lines and the development tools can change any of them by name while the game
// runs. Also the few constant statics the GUI's code shares.
//
// A price of GEM_PRICE_UNIT or more is a gem price (god_powers.h), so the designers can move a
// power between the two currencies with a configuration line alone.
#pragma once
#include <cstdint>

#include "frame/tunables.h"

// ---- god-power prices, in registration order -------------------------------------------------
extern float belief_LandSculpt;  // sculpting is charged by the terrain, so this stays 0
extern float belief_TotemActivate;
extern float belief_TotemActivate_Deactivate;
extern float belief_Totem;
extern float belief_Possess;
extern float belief_Knight;
extern float belief_RaiseLand;
extern float belief_LowerLand;
extern float belief_Settlement_Use1;  // the settlement price by its price step (god_powers.h)
extern float belief_Settlement_Use2;
extern float belief_Settlement_Use3;
extern float belief_Settlement_Use4;
extern float belief_Settlement_Use5;
extern float belief_Speedup;
extern float belief_Beautify;
extern float belief_ForgeOfClubs;
extern float belief_ForgeOfDaggers;
extern float belief_ForgeOfSwords;
extern float belief_TempleOfHealing;
extern float belief_TempleOfExtremeHealing;
extern float belief_TempleOfHappiness;
extern float belief_StatueOfSpeed;
extern float belief_StatueOfHappiness;  // registered for configuration files; no power reads it
extern float belief_StatueOfExploration;
extern float belief_StatueOfFertility;
extern float belief_FingerOfGod;
extern float belief_RainOfPurity;
extern float belief_MusicOfWorking;
extern float belief_MusicOfFertility;
extern float belief_Swamp;
extern float belief_Earthquake;
extern float belief_MeteorStrike;
extern float belief_TidalWave;
extern float belief_Tornado;
extern float belief_Volcano;
extern float belief_Armageddon;
extern float belief_LandExpansion;

// ---- powers usable while Armageddon runs (non-zero = usable), kinds 0 to 30 in order ----------
extern float ArmPowerLandManipulation;
extern float ArmPowerTotemActivate;
extern float ArmPowerTotem;
extern float ArmPowerPossess;
extern float ArmPowerChampion;
extern float ArmPowerRaise;
extern float ArmPowerLower;
extern float ArmPowerPlaceSettlement;
extern float ArmPowerSpeedUp;
extern float ArmPowerBeautify;
extern float ArmPowerForgeOfClubs;
extern float ArmPowerForgeOfDaggers;
extern float ArmPowerForgeOfSwords;
extern float ArmPowerTempleOfHealing;
extern float ArmPowerTempleOfExtremeHealing;
extern float ArmPowerTempleOfHappiness;
extern float ArmPowerStatueOfSpeed;
extern float ArmPowerStatueOfFertility;
extern float ArmPowerStatueOfExploration;
extern float ArmPowerFingerOfGod;
extern float ArmPowerRainOfPurity;
extern float ArmPowerMusicOfWorking;
extern float ArmPowerMusicOfFertility;
extern float ArmPowerSwamp;
extern float ArmPowerFissure;
extern float ArmPowerMeteorStrike;
extern float ArmPowerTidalWave;
extern float ArmPowerTornado;
extern float ArmPowerVolcano;
extern float ArmPowerArmageddon;
extern float ArmPowerLandExpansion;

// ---- the rest ---------------------------------------------------------------------------------
extern float BeautifyLength;                // seconds the Beautify power runs
extern float FingerOfGodLength;             // seconds the Finger of God runs
extern float KnightInclusionRadius;         // map units around the totem from which a champion gathers
extern float SpinningCardNotificationTime;  // seconds the tiny card panel is up before its hint
extern float StoryMessageSpeed;             // factor on the story clock for the story text
extern float StoryStarScale;                // step marker size, in 0.015 screen widths
extern float StoryAdvanceScale;
extern float StoryFinalScale;
extern float StoryStarWobbleSize;   // degrees
extern float StoryStarWobbleSpeed;  // radians a second of game time
extern float LowBeliefFlashLevel;   // sculpting balance below which the warning flashes
extern float LowBeliefFlashAvailableLevel;
extern float ForceSetClanChatNewLevel;
extern float DebugHUDElements;    // above 0: tooltips show element debug text and outlines
extern float BeliefTickRate;
extern float HUDTransitionSpeed;  // per-frame ease factor of the GUI groups' visibility
extern float VersionOnMainMenuOnly;
extern float EditorMapDisplay;
extern float EditorMapDisplayScale;
extern float EditorMapDisplayDist;
extern float EditorMapDisplayAngle;  // degrees
extern AutoRegVec3 PageUnlockedColour;  // red, green, blue
extern AutoRegVec3 PageCurrentColour;
extern AutoRegVec3 PageLockedColour;

constexpr int GUI_TUNABLE_COUNT = 98;

// ---- statics ----------------------------------------------------------------------------------
// The story steps' kinds, as their texts' hashes.
extern const uint32_t StoryStepNormalHash;   // "normal"
extern const uint32_t StoryStepAdvanceHash;  // "advance"

// The text box's inline tags and their lengths.
constexpr const char* GUI_TAG_ICON_TEXT[4] = {"<icon:1>", "<icon:2>", "<icon:3>", "<icon:4>"};
constexpr const char* GUI_TAG_NAME = "<name>";
constexpr int32_t GUI_TAG_ICON_LENGTH = 8;
constexpr int32_t GUI_TAG_NAME_LENGTH = 6;
