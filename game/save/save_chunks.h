// The catalogue of save chunks: which loaders and savers the save file's registry holds, in which
// order. The order of the savers is the order of the chunks in every save file; "NamesV1" stays
// last, since its saver advances the save counter that the writer reads once every chunk is out.
// Old versions keep their loaders so that old saves still load; only the newest is written.
//
// The purchase orders ("IapOrdersV1") are registered just before "NamesV1". The world's chunks live
// beside the records they keep (settlements/house_chunks.h, temple_chunks.h, tree_chunks.h with the
// wolves, treasure and swamps, population/follower_chunks.h, terrain/land_chunks.h), the progress
// chunks in level/progress_chunks.h, and what they share in world_chunk_common.h. Each checks its
// counts, indices and positions against the chunk and the tables they name, and skips a damaged
// record or chunk with a line on channel 48 ("SaveLoadCorruption").
//
// The loaders tell level start what the save supplied through six flags of the world record
// (G->loadedFromSave), cleared before a read and tested after it.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/world.h"
#include "save/save_file.h"

enum SaveChunkLoadedFlag : int {
  SAVE_LOADED_TERRAIN = 0,       // "terrainv1"
  SAVE_LOADED_TEMPLES = 1,       // every temple chunk
  SAVE_LOADED_LAND_EFFECTS = 2,  // "landeffectv1"
  SAVE_LOADED_FOLLOWERS = 3,     // every follower chunk
  SAVE_LOADED_TREES = 4,         // the tree chunks and "TreasuresV1"
  SAVE_LOADED_PLAYER_DATA = 5,   // every player-data chunk
};
static_assert(LOADED_FROM_SAVE_FLAGS == 6);

// One row of the catalogue: a chunk name, its loader and, for the newest version, its saver. A row
// whose loader is null names a chunk whose module has not been built: nothing is registered for
// it, so such a chunk in a file is skipped like any unknown name rather than read by a stand-in.
struct SaveChunkRow {
  const char* name;
  LoadChunkFn load;
  SaveChunkFn save;
};
const SaveChunkRow* GetSaveChunkCatalogue(int* count);

// Registers every row that has a loader, in catalogue order (noted for the boot's tests).
void RegisterSaveChunks();
// Registers the "timev4" loader alone, so that the read at start-up restores only the save time,
// the server flags and the store locale.
void RegisterEarlyTimeLoader();
// The start-up's call for it (frame/svc_online.h), noted for the start-up's tests.
void RegisterTimeSaveChunk();
