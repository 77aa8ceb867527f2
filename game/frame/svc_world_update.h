// What the per-frame world update uses of other subsystems beyond what the rest of the frame already
// shares with them (svc_*.h): the simulation steps of the settlements, god powers, followers and
// the match, the draw passes of the world's objects, the HUD's requests and event flags, and the
// card records.
//
// Work that a pass both updates and draws (trees and rocks near the focus, burn levels, plot ticks,
// mined gems, navigation groups) is done by the pass's update before its drawing, so that it runs
// with drawing off (headless) in the same order.
#pragma once
#include <cstdint>

#include "hud/hud_event_flags.h"

#include "render/landscape_draw.h"
#include "settlements/cards.h"

struct Meteor;

// ---- settlements, god powers and progression ----
// UpdateFire: settlements/fire.h.
// UpdateBuildings: settlements/building.h.
// UpdateTreasure, DrawTreasure: settlements/treasure.h.
// UpdateTreesRocks: settlements/tree_rock.h.
// The settlements' drawing (DrawSettlements) and their roads' step: settlements/settlement.h.
// GodFinger::Draw: settlements/god_finger.h.
void DrawAbodeFootprints();
void UpdatePlots();
void DeactivateTotem(int32_t player, int32_t silent);
// DrawPlotOverlays: settlements/plot_overlay.h.
// MeteorStep, MeteorDraw, DrawMeteorMarker: settlements/meteor.h.
// DrawMeteorFlash: settlements/meteor.h.
// The totem radius of the current game mode's settings.
float GetTotemRadius();
// The followers worshipping at the building under a totem: an abode's followers beyond its house's
// base count (not below 0), a temple's followers; 0 for another kind.
int32_t CountTotemBuildingFollowers(int32_t kind, void* building);
// The card record of that row sets up its item limits.
void SetupCardItemLimits(int32_t row);

// ---- followers, creatures and navigation ----
// The followers near the point (spatial entries of type 0x20) that are worshipping (state 3).
int32_t CountWorshippersNear(const float* centre, float radius);
// The navigation map's step (population/nav_groups.cpp); groups steer in the followers' pass.
void UpdateNavigationMap(float seconds);

// ---- world rendering ----
void DrawAbodes();
void DrawBuildingOccupants();
void DrawBuildingsAlpha();
// SetLandscapeFocus: render/landscape_jobs.h.
// An abode's bars and label are drawn with its second pass (DrawBuildingsAlpha).
// UpdateRoadColour, UpdateInfluenceEffects: render/landscape_draw.h.

// ---- the HUD ----
// Whether the HUD asked for the lowest active house value; the request is taken.
bool TakeLowestActiveValueRequest();
// HudEventFlags::IsSet and ::Set: hud/hud_event_flags.h.
// A story mission's result was recorded: the scrapbook shows it.
void HudScrapbookMissionFinished(int32_t map);

// ---- multiplayer ----
void UpdateMatchTimeLimit(float seconds);
void UpdateMatchProgress();
