// What the drawing of buildings shares with the rest of the game: the screen-space speech bubble
// that carries names and labels (also the followers' name plates), the bound on a shown name, and
// the tunables of the building drawing, the abode and temple display and the plot overlay.
//
// What a building shows: its construction part by part over a rising scaffold, the collapse, the
// flying parts of an explosion (which land once), a fight's trembling, the floater, market stalls,
// fight and health bars, the abodes' population flag, belief ball and names, the settlement
// temple's extras and the story temple's mission label in a speech bubble; a name is not drawn at
// all for a point behind the camera.
//
// The operations themselves are members of their records: Building::Render, DrawFightBar and
// DrawHealthBar (building_draw.cpp), Abode::Render, DrawFlag, DrawStatusBar, DrawLabel and
// Temple::Render, DrawLabel (abode_display.cpp); the plot overlay's entry points are in
// plot_overlay.h.
//
// Drawing reads the records and changes only what is cosmetic (a floater's angle, the landed
// flying parts); a building's heading waiting for its land is settled by the building pass
// (Building::ResolvePlotHeading), not here. Names come from name cards, the name dialog and the
// other player: they are drawn as plain text and cut to NAME_DISPLAY_MAX_CHARS characters.
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr int32_t NAME_DISPLAY_MAX_CHARS = 32;  // characters of a name shown; the rest is cut
constexpr int32_t BUILDING_NAME_LINES = 16;     // names an abode's bubble lists at most

// Tunables of the building drawing.
extern float TempleFloaterHeight;
extern float MaxFightWidth;
extern float MaxFightHeight;
extern float FightingStringScale;
// Tunables of the abode and temple display (the temples' beautify scales are the temples').
extern float HouseBeautifyScale;
extern float BeliefBallAnimSpeed;
extern float BeliefBallWobbleSize;
extern float BeliefBallWobbleSpeed;
extern float BeliefBallFramesX, BeliefBallFramesY;
extern float HouseNameDisplayEnabled;
extern float HouseNameDisplayZOffset;

// A bubble in screen pixels: white at the alpha (0..255), five columns over three rows of
// "sprites/speechBubble.png", its tail of the given height below the middle.
void DrawSpeechBubble(float x, float y, float width, float height, float tail, int32_t alpha);
// The byte length of the text's first NAME_DISPLAY_MAX_CHARS characters (a UTF-8 sequence counts
// as one and is never split); 0 for null.
int32_t NameDisplayLength(const char* text);

// The abodes' shared flag models (the pole, its top, the rival flag and four own flags), loaded
// by the first abode's placement and kept until the game's reset.
void LoadAbodeFlagModels();

// Where the drawing takes its models: a building's construction parts and the model table's rows
// (stalls, flags, the settlement temple's extras). A test may point gBuildingModelSource at a
// record of its own; the game's reset puts the default back.
class CQxResource;
class CQxTexture;
struct ShaderTechniqueRef;
struct Building;
struct BuildingModelSource {
  CQxResource* (*part)(const Building& building, int32_t part, int32_t pass);  // Building::GetPartModel
  CQxResource* (*row)(int32_t index, ShaderTechniqueRef* technique, CQxTexture* texture);  // GetModelVariant
};
extern const BuildingModelSource* gBuildingModelSource;

// The fixed number 0..1 of a building (from its position, so the same on every run), which only
// keeps neighbouring buildings' animations apart.
float BuildingPhase(const Building& building);
