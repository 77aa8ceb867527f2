/*
 * Keeps the players' totems in G: where each stands, which building is under it, whether it is
 * raised and how many worship there. Placing and moving, whether by the level, the local player or
 * a received event, end in SetTotemPosition, which checks the input, tells the other players if
 * needed, stores the place and restarts spiral and effect. Activating, deactivating and removing
 * change the raised bit without moving the totem. Many entries ask SeamOverride first and leave G
 * alone when it answers.
 */
#include "settlements/totem.h"

#include <algorithm>
#include <cmath>

#include "frame/boot_data.h"
#include "frame/seam_recorder.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_render.h"
#include "frame/svc_world_update.h"
#include "frame/world.h"
#include "frame/world_update_state.h"
#include "gui/god_powers.h"
#include "multiplayer/net_events.h"
#include "multiplayer/net_records.h"
#include "multiplayer/world_neighbours.h"
#include "population/nav_map.h"
#include "settlements/abode.h"
#include "settlements/house_values.h"
#include "settlements/temple.h"
#include "qxcrt/qxcrt.h"
#include "render/sequencer.h"
#include "render/vfx_script.h"
#include "util/hash.h"
#include "render/sound.h"

namespace {

constexpr int32_t kTotemSoundCategory = 3;
constexpr int32_t kOneShotObject = 5;
constexpr float kSpiralAngleRange = 0.9f;
constexpr float kSpiralStartRadius = 0.5f;
// A raised totem moved no farther than this (squared, in x, y and z) stays where it is.
constexpr float kMoveDeadZoneSq = 1.0f;
// The beam of each side's totem; players past the two sides have none.
const char* const kTotemScripts[] = {"VFX/Scripts/GOD_TotemBeam_Blue.txt", "VFX/Scripts/GOD_TotemBeam_Red.txt"};

// Also covers a missing world, so code behind this check may use G and index totems[] with the
// player.
bool validPlayer(int32_t player) { return G && player >= 0 && player < TOTEM_PLAYERS; }

// The upper edge is excluded: x equal to MAP_CELL_SIDE is already off the map.
bool onMap(float x, float y) {
  return std::isfinite(x) && std::isfinite(y) && x >= 0.0f && y >= 0.0f && x < MAP_CELL_SIDE && y < MAP_CELL_SIDE;
}

// Call it only with a checked player, since a negative shift is undefined.
uint32_t bit(int32_t player) { return 1u << player; }

void postAtTotem(uint32_t event, int32_t player) {
  SoundPostEvent(event, G->totems[player].position, kTotemSoundCategory, player + 3, 0);
}

// Picks a new start angle between 0 and 0.9 (a rand() of 32767 gives the full 0.9) and begins
// again at the small radius. The worship count goes too, because the followers have to gather
// anew.
void restartSpiral(PlayerTotem& totem) {
  totem.exploreAngleOffset = kSpiralAngleRange * static_cast<float>(qxcrt::rand()) / 32767.0f;
  totem.explorePhase = 0.0f;
  totem.exploreRadius = kSpiralStartRadius;
  totem.worshippers = 0;
}

void restartEffect(int32_t player) {
  PlayerTotem& totem = G->totems[player];
  if (player != G->playerAllegiance && !(ShowEnemyTotem > 0.0f)) return;
  // effectSlot holds the instance number plus one, so 0 can mean "no effect" while instance 0
  // stays usable as slot 1.
  if (totem.effectSlot) VfxDeleteInstance(totem.effectSlot - 1);
  totem.effectSlot = 0;
  // Tested after the old effect is gone and before the script table is indexed, so players 2 to 7
  // end with slot 0.
  if (player >= static_cast<int32_t>(sizeof kTotemScripts / sizeof kTotemScripts[0])) return;
  const int32_t script = FindVfxScript(QxStringHash(kTotemScripts[player]));
  if (script <= 0) return;
  const int32_t instance = GetSequencer().StartInstance(script, totem.position, nullptr);
  totem.effectSlot = instance >= 0 ? instance + 1 : 0;
}

}  // namespace

// Position must point to four floats, since w is read as well. All refusals come before the first
// side effect, so a false return has sent, played and stored nothing.
bool SetTotemPosition(int32_t player, const float* position, int32_t raise, int32_t received) {
  if (!validPlayer(player) || !position || !onMap(position[0], position[1]) || !std::isfinite(position[2])) return false;
  // A received move is not sent again, or the players would keep echoing it to each other.
  if (!received) SendGodPowerTotemEvent(GodPowerUseKind(GOD_POWER_TOTEM), position[0], position[1], raise != 0);
  if (player == G->playerAllegiance) SoundPostEvent(SOUND_TOTEM_PLACE, position, kTotemSoundCategory, kOneShotObject, 0);
  PlayerTotem& totem = G->totems[player];
  for (int i = 0; i < 3; ++i) totem.position[i] = position[i];
  // A w that is not finite becomes 0 rather than refusing the move, unlike x, y and z.
  totem.position[3] = std::isfinite(position[3]) ? position[3] : 0.0f;
  restartSpiral(totem);
  void* record = nullptr;
  totem.buildingKind = gNavMap.FindBuildingAt(position[0], position[1], position[2], &record);
  // With no building there the pointer is cleared, so a move to open land does not keep the
  // previous building.
  totem.building = totem.buildingKind ? record : nullptr;
  restartEffect(player);
  // Without raise the raised bit stays as it was; this function never lowers a totem.
  if (raise) {
    G->totemRaisedMask |= bit(player);
    SoundPostEvent(SOUND_TOTEM_RAISE, totem.position, kTotemSoundCategory, player + 3, 0);
  }
  // Marks that the player has a totem at all. Lowering or removing it leaves this bit set;
  // ClearTotemFlags clears it.
  G->totemPresentMask |= bit(player);
  return true;
}

bool SetTotemPositionXY(int32_t player, float x, float y, int32_t raise, int32_t received) {
  // The map test comes before the height lookup, so the land is not asked about a point outside
  // it.
  if (!validPlayer(player) || !onMap(x, y)) return false;
  const float position[4] = {x, y, GetLandHeight(x, y, 0), 0.0f};
  return SetTotemPosition(player, position, raise, received);
}

bool MoveTotem(int32_t player, const float* position) {
  if (!validPlayer(player) || !position) return false;
  const PlayerTotem& totem = G->totems[player];
  if (G->totemRaisedMask & bit(player)) {
    const float dx = position[0] - totem.position[0], dy = position[1] - totem.position[1],
                dz = position[2] - totem.position[2];
    // Compared as squares: a move of (0.6, 0.6, 0.5) gives 0.97 and is ignored. A lowered totem
    // skips this test, so it can be placed again on the same spot. A NaN fails the comparison and
    // is then refused by SetTotemPosition.
    if (dx * dx + dy * dy + dz * dz <= kMoveDeadZoneSq) return false;
  }
  return SetTotemPosition(player, position, (G->totemFlags & TOTEM_FLAG_STAYS_LOWERED) == 0, 0);
}

// Raises the totem where it stands. Position and building are kept and nothing is sent to the
// other players.
void ActivateTotem(int32_t player) {
  int32_t scripted = 0;
  if (SeamOverride("ActivateTotem", &scripted, player) || !validPlayer(player)) return;
  restartSpiral(G->totems[player]);
  ClearTotemBeliefLoss();
  G->totemRaisedMask |= bit(player);
  postAtTotem(SOUND_TOTEM_RAISE, player);
}

void DeactivateTotem(int32_t player, int32_t silent) {
  int32_t scripted = 0;
  if (SeamOverride("DeactivateTotem", &scripted, player, silent) || !validPlayer(player)) return;
  // Silent only drops this first sound; the one after it plays either way.
  if (!silent) postAtTotem(SOUND_TOTEM_LOWER, player);
  postAtTotem(SOUND_TOTEM_LOWERED, player);
  ClearTotemBeliefLoss();
  G->totemRaisedMask &= ~bit(player);
  G->totems[player].worshippers = 0;
}

void RemoveTotem(int32_t player) {
  int32_t scripted = 0;
  if (SeamOverride("RemoveTotem", &scripted, player)) return;
  // A second call finds the bit cleared and returns here, so the lowering is sent and heard once.
  if (!validPlayer(player) || !(G->totemRaisedMask & bit(player))) return;
  PlayerTotem& totem = G->totems[player];
  G->totemRaisedMask &= ~bit(player);
  totem.building = nullptr;
  totem.buildingKind = 0;
  SendGodPowerEvent(NET_GP_TOTEM_DEACTIVATE, nullptr, 0);
  postAtTotem(SOUND_TOTEM_LOWER, player);
  totem.worshippers = 0;
}

bool GetPlayerTotem(int32_t player, float* out) {
  bool scripted = false;
  if (SeamOverride("GetPlayerTotem", &scripted, player)) {
    const char* const axes[3] = {"GetPlayerTotem.x", "GetPlayerTotem.y", "GetPlayerTotem.z"};
    // A scripted axis without a value reads as 0, and a null out is allowed when only the raised
    // state is wanted.
    for (int i = 0; out && i < 3; ++i)
      if (!SeamOverride(axes[i], &out[i], player)) out[i] = 0.0f;
    return scripted;
  }
  if (!validPlayer(player)) return false;
  // The position is filled in for a lowered totem too, so the return value has to be checked. For
  // a bad player out is left untouched.
  if (out)
    for (int i = 0; i < 3; ++i) out[i] = G->totems[player].position[i];
  return (G->totemRaisedMask & bit(player)) != 0;
}

uint32_t GetActiveTotemMask() {
  uint32_t scripted = 0;
  if (SeamOverride("GetActiveTotemMask", &scripted)) return scripted;
  return G ? G->totemRaisedMask : 0;
}

int32_t GetPlayerWorshipCount(int32_t player) {
  int32_t scripted = 0;
  if (SeamOverride("GetPlayerWorshipCount", &scripted, player)) return scripted;
  return validPlayer(player) ? G->totems[player].worshippers : 0;
}

void ClearTotemFlags() {
  int32_t scripted = 0;
  if (SeamOverride("ClearTotemFlags", &scripted) || !G) return;
  // Only the masks are reset; positions, buildings and worship counts stay in totems[].
  G->totemRaisedMask = 0;
  G->totemPresentMask = 0;
  // The god-power bar's word too: a totem lowered or land expansion chosen in the last level must
  // not carry over, or the next level's totem would start lowered.
  ClearPowerFlags();
}

void PlaceTotem(int32_t player, const float* point, int32_t raised, int32_t quiet) {
  int32_t scripted = 0;
  if (!point || SeamOverride("PlaceTotem", &scripted, player, point[0], point[1], point[2], raised, quiet)) return;
  // The point has three floats and SetTotemPosition reads four, hence the copy with w = 0. Quiet
  // is passed on as "received", which stops the sending but not the sounds.
  const float position[4] = {point[0], point[1], point[2], 0.0f};
  SetTotemPosition(player, position, raised, quiet);
}

// Unlike the overload that takes a position, this one has no dead zone, and the caller decides
// about raising.
void MoveTotem(int32_t allegiance, float x, float y, bool flag, int32_t fromNetwork) {
  int32_t scripted = 0;
  if (SeamOverride("MoveTotem", &scripted, allegiance, x, y, flag, fromNetwork)) return;
  SetTotemPositionXY(allegiance, x, y, flag ? 1 : 0, fromNetwork);
}

// Only the residents beyond the house's base count are worshipping: the base count are the ones
// the house keeps whatever happens, the same line from which residents count as spare.
int32_t CountTotemBuildingFollowers(int32_t kind, void* building) {
  int32_t scripted = 0;
  if (SeamOverride("CountTotemBuildingFollowers", &scripted, kind)) return scripted;
  if (!building) return 0;
  if (kind == NAV_BUILDING_ABODE) {
    const Abode* abode = static_cast<const Abode*>(building);
    // Five residents with a base count of 3 give 2 worshippers; two residents give 0 rather than
    // -1.
    return std::max(0, abode->Residents() - abode->GetHouseValues()->baseSprogUnlock);
  }
  // The cast trusts kind to describe this very pointer, so both must come from the same building
  // lookup.
  if (kind == NAV_BUILDING_TEMPLE)
    return static_cast<int32_t>(static_cast<const Temple*>(building)->building.m_residents.count);
  return 0;
}
