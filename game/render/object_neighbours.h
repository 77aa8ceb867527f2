// What the world object passes use of the objects they draw: an abode's place, turn, owner, model,
// its draws and its per-frame visual step; a temple's radius and draw; a villager body's look
// (kind, flag, player) and its second draw. The abodes' and temples' answers are theirs
// (settlements/abode_services.cpp, abode_display.cpp), the villagers' are town life's
// (settlements/villager_draw.cpp).
#pragma once
#include <cstdint>

class CQxResource;
struct Abode;
struct Follower;
struct Temple;

// ---- abodes ----
// (x, y, z) of the abode into out.
void AbodeGetPosition(const Abode* abode, float* out);
float AbodeGetRotation(const Abode* abode);  // radians
int32_t AbodeGetOwner(const Abode* abode);   // player index
// The model the building binding is applied to; null when it has none.
CQxResource* AbodeGetModel(const Abode* abode);
// Pass 0 opaque, 1 the second pass.
void AbodeDraw(Abode* abode, int32_t pass);
void AbodeDrawExtra(Abode* abode);
void AbodeUpdateVisuals(Abode* abode, float seconds);

// ---- temples ----
float TempleGetRadius(const Temple* temple);
void TempleDraw(Temple* temple, int32_t pass, float seconds);

// ---- villagers: the bodies of the abodes' people (spatial entries of type 6) ----
// The body's kind, flag byte and player; false when the body has none to draw.
bool VillagerBodyLook(const Follower* body, int32_t* kind, int32_t* flag, int32_t* player);
void VillagerSecondDraw(Follower* body);
