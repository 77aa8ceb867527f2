/*
 * Ties the save file to the modules that own its data through one constant table of chunk names,
 * loaders and savers. RegisterSaveChunks feeds the table to the save file's registry, where
 * loaders are found by name and savers run in the order they were added. On a read, the order of
 * the records in the file decides which loader runs next, not the table. A row without a saver can
 * still be read but is not written. The time loader can also be registered alone, for a read that
 * needs nothing else.
 */
#include "save/save_chunks.h"

#include <iterator>

#include "frame/seam_recorder.h"
#include "frame/svc_online.h"
#include "hud/hud_event_flags.h"
#include "online/acquisitions.h"
#include "online/commandments.h"
#include "population/follower_chunks.h"
#include "settlements/house_chunks.h"
#include "terrain/land_chunks.h"
#include "online/player_data.h"
#include "level/progress_chunks.h"
#include "online/store_purchases.h"
#include "settlements/temple_chunks.h"
#include "settlements/tree_chunks.h"
#include "render/streamed_terrain.h"
#include "settlements/wallet.h"

namespace {

// The first puddle format kept nothing the game still reads.
void loadSwampPuddlesV1(int32_t, const uint8_t*) {}

// In registration order.
constexpr SaveChunkRow kCatalogue[] = {
    {"housesv1", LoadHousesV1, nullptr},
    {"housesv2", LoadHousesV2, nullptr},
    {"housesv3", LoadHousesV3, nullptr},
    {"housesv4", LoadHousesV4, nullptr},
    {"housesv5", LoadHousesV5, nullptr},
    {"housesv6", LoadHousesV6, nullptr},
    {"housesv7", LoadHousesV7, nullptr},
    {"housesv8", LoadHousesV8, nullptr},
    {"housesv9", LoadHousesV9, nullptr},
    {"housesv10", LoadHousesV10, nullptr},
    {"housesv11", LoadHousesV11, nullptr},
    {HOUSES_CHUNK, LoadHousesV12, SaveHousesChunk},
    {VOXEL_MAP_CHUNK, LoadVoxelMapChunk, nullptr},
    {STREAMED_TERRAIN_CHUNK, LoadStreamedTerrainChunk, SaveStreamedTerrainChunk},
    {LAND_EFFECTS_CHUNK, LoadLandEffectsChunk, SaveLandEffectsChunk},
    {"treesv1", LoadTreeV1, nullptr},
    {"treesv2", LoadTreeV2, nullptr},
    {"treesv3", LoadTreeV3, nullptr},
    {TREES_CHUNK, LoadTreeV4, SaveTreesChunk},
    {"followersv2", LoadFollowerV2, nullptr},
    {"followersv3", LoadFollowerV3, nullptr},
    {"followersv4", LoadFollowerV4, nullptr},
    {"followersv5", LoadFollowerV5, nullptr},
    {"followersv6", LoadFollowerV6, nullptr},
    {"followersv7", LoadFollowerV7, nullptr},
    {"followersv8", LoadFollowerV8, nullptr},
    {FOLLOWERS_CHUNK, LoadFollowerV9, SaveFollowersChunk},
    {"templesv1", LoadTempleV1, nullptr},
    {"templesv2", LoadTempleV2, nullptr},
    {"templesv3", LoadTempleV3, nullptr},
    {"templesv4", LoadTempleV4, nullptr},
    {"templesv5", LoadTempleV5, nullptr},
    {"templesv6", LoadTempleV6, nullptr},
    {"templesv7", LoadTempleV7, nullptr},
    {"templesv7", LoadTempleV7, nullptr},  // registered twice, one loader
    {"templesv8", LoadTempleV8, nullptr},
    {"templesv9", LoadTempleV9, nullptr},
    {TEMPLES_CHUNK, LoadTempleV10, SaveTemplesChunk},
    {"playerdatav1", LoadPlayerDataV1, nullptr},
    {"playerdatav2", LoadPlayerDataV2, nullptr},
    {"playerdatav3", LoadPlayerDataV3, nullptr},
    {"playerdatav4", LoadPlayerDataV4, nullptr},
    {"playerdatav5", LoadPlayerDataV5, nullptr},
    {"playerdatav6", LoadPlayerDataV6, nullptr},
    {"playerdatav7", LoadPlayerDataV7, nullptr},
    {"playerdatav8", LoadPlayerDataV8, nullptr},
    {"playerdatav9", LoadPlayerDataV9, nullptr},
    {"playerdatav10", LoadPlayerDataV10, nullptr},
    {"playerdatav11", LoadPlayerDataV11, nullptr},
    {"playerdatav12", LoadPlayerDataV12, nullptr},
    {"playerdatav13", LoadPlayerDataV13, nullptr},
    {"playerdatav14", LoadPlayerDataV14, nullptr},
    {"playerdatav15", LoadPlayerDataV15, nullptr},
    {PLAYER_DATA_CHUNK, LoadPlayerDataV16, SavePlayerDataChunk},
    {"timev1", LoadTimeV1, nullptr},
    {"timev2", LoadTimeV2, nullptr},
    {"timev3", LoadTimeV3, nullptr},
    {TIME_CHUNK, LoadTimeV4, SaveTimeChunk},
    {"gemdatav2", LoadGemDataV2, nullptr},
    {"currencyDatav1", LoadCurrencyData, SaveCurrencyData},
    {"cardData_V1", LoadCardDataChunk, SaveCardDataChunk},
    {HUD_EVENT_FLAGS_CHUNK, LoadHudEventFlagsChunk, SaveHudEventFlagsChunk},
    {"WorldGemsv1", LoadWorldGemsChunk, SaveWorldGemsChunk},
    {WOLVES_CHUNK, LoadWolfsV1, SaveWolvesChunk},
    {"UnlocksV1", LoadUnlocksV1, nullptr},
    {"UnlocksV2", LoadUnlocksV2, SaveUnlocksChunk},
    {TREASURES_CHUNK, LoadTreasuresV1, SaveTreasuresChunk},
    {ACQUISITIONS_CHUNK, LoadAcquisitions, SaveAcquisitions},
    {COMMANDMENTS_CHUNK, LoadCommandmentsChunk, SaveCommandmentsChunk},
    {"SwampPuddlesV1", loadSwampPuddlesV1, nullptr},
    {SWAMPS_CHUNK, LoadSwampPuddlesV2, SaveSwampsChunk},
    {"MissionProgressV1", LoadMissionProgressV1, nullptr},
    {"MissionProgressV2", LoadMissionProgressV2, SaveMissionProgressChunk},
    {"TransactionsV1", LoadTransactionsChunk, SaveTransactionsChunk},
    // Orders awarded but not yet confirmed: after the acquisitions whose save makes them due, and
    // before the counter's chunk.
    {IAP_ORDERS_CHUNK, LoadIapOrders, SaveIapOrders},
    {"NamesV1", LoadNamesChunk, SaveNamesChunk},
};

}  // namespace

// The save reader uses these rows to tell a known chunk name from a changed one, even while few
// loaders are registered. A chunk name dropped from the table would therefore make older saves
// that hold it count as misnamed, unless its loader is registered some other way.
const SaveChunkRow* GetSaveChunkCatalogue(int* count) {
  *count = static_cast<int>(std::size(kCatalogue));
  // The table is static and constant: the pointer stays valid for the whole run and the caller
  // must not free it.
  return kCatalogue;
}

// The registry appends without looking for duplicates, so a second call without
// ReleaseSaveChunkRegistry in between would write every saver's chunk twice. A repeated loader
// does less harm, since the look-up stops at the first match.
void RegisterSaveChunks() {
  SeamNote("RegisterSaveChunks");
  for (const SaveChunkRow& row : kCatalogue) {
    // This passes over the row's saver as well, so a chunk that could not be read back is not
    // written either.
    if (!row.load) continue;
    // The result is not checked here: RegisterChunkLoader logs its own failure, and the loop goes
    // on with the next row.
    RegisterChunkLoader(row.name, row.load);
    // Rows without a saver take no place in the file order. The eleven old house versions add only
    // loaders, so HOUSES_CHUNK is the first chunk written; the voxel map adds none either, so the
    // streamed terrain comes second.
    if (row.save) RegisterChunkSaver(row.name, row.save);
  }
}

// With this loader alone, a read still walks and hashes every record, but those without a loader
// are passed over. If RegisterSaveChunks follows without a release, the name is held twice with
// the same function, which changes nothing on a read.
void RegisterEarlyTimeLoader() { RegisterChunkLoader(TIME_CHUNK, LoadTimeV4); }

void RegisterTimeSaveChunk() {
  SeamNote("RegisterTimeSaveChunk");
  // The registration itself stays in the function above, which leaves no note, so only calls made
  // through this one are recorded.
  RegisterEarlyTimeLoader();
}
