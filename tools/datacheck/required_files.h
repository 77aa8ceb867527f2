// The files a run of the game reads by path besides the registered data tables: what the level start,
// the boot steps, the loading screen and the fonts load. Each list ends with a null entry. Later data
// (models, effects, the HUD movie, sounds, the store) adds its own list here.
#pragma once

namespace datacheck {

struct FileList {
  const char* what;           // shown before a missing file
  const char* const* paths;   // as the game names them; the file device finds them in any case
};

// The streamed chunk files of a level: "<kind>_XXYY" for each of the 8 x 8 chunks.
struct ChunkFiles {
  const char* folder;  // "stream/<level>/"
  const char* kinds[5];  // null-ended
};

extern const FileList RequiredFileLists[];

// Files that name further files: the movies' font list, the effect scripts' manifest, the sound
// banks in their folder (the banks' WAVs lie beside them).
extern const char FontListFile[];
extern const char ManifestFile[];
extern const char SoundBankFolder[];
extern const char* const SoundBanks[];  // null-ended
// The followers' layer lists (tint packs) the follower drawing composes its textures from.
extern const char* const FollowerLayerLists[];  // null-ended
extern const ChunkFiles RequiredChunkFiles[];

}  // namespace datacheck
