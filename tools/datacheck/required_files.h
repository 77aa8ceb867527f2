// The files a run of the game reads by path besides the registered data tables: what the level start,
// the boot steps, the loading screen and the fonts load. Each list ends with a null entry. Later data
// (models, effects, the HUD movie) adds its own list here.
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
extern const ChunkFiles RequiredChunkFiles[];

}  // namespace datacheck
