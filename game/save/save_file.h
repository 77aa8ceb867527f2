// The save file: a registry of named chunks, the writer that puts the whole world on disk without
// ever costing the last good save, and the reader that finds the newest whole save and hands each
// chunk to the loader registered for its name.
//
// Files, relative to the writable folder:
//   "temporarysavefile.bin"       being written;
//   "temporarysavefileready.bin"  complete and synced, not yet in place;
//   "state.bin"                   the current save;  "state.back"  the one before it;
//   "stateBackup%4.4d.bin"        a copy of the previous save kept at every 720th save;
//   "state.damaged%d.bin"         a file that could not be loaded, kept aside (the newest is 1).
// A file is the header (u32 22, u32 0), one record per saver {60-byte NUL-terminated name, i32
// length, data}, the list of those records (SAVE_RECORD_LIST_CHUNK), and an end record {60 zero
// bytes, i32 16, MD5 of every record's data, the list's included}.
//
// Each save is written to the temporary file, synced, and rotated by replacing renames with the
// folder synced after each, so a failed save or a kill -9 at any moment leaves the last or the next
// save whole (on disk the backup copies are "statebackupNNNN.bin": drive paths are lower case). The
// MD5 digest signs each file, and the writer's last record before the end record, "RecordListV1",
// lists every record's name and length, so the digest vouches for the names too. The reader checks
// every record, the digest, each name against the chunk catalogue and the records against their
// list before any chunk reaches its loader. A file that is not whole (another version or reserved
// word, records cut short, a digest that fails, a name no chunk has or not the one written) is
// refused while a whole one is left: "state.back" is read instead and the damaged file is moved
// aside to "state.damaged<n>.bin" (at most four; the oldest is replaced), so no later save rotates
// it over the good one; standard error and the log say which file was loaded and where the damaged
// one went. With no whole save left the best is loaded: a file whose header alone is wrong (a copy
// kept aside), one whose names changed (each record under the name its list gives), one whose
// digest failed (claiming the key "SOMEONE_HACKED_THE_SAVE"), a cut one's complete chunks; when
// nothing can be loaded a new world starts. A failed save (the temporary file cannot be made, a
// full disk, a rename refused) is told to the player once a run for each kind, through the error
// report and on standard error; start-up tries the temporary file once, so a folder the game cannot
// write is said before any play.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/svc_online.h"
#include "frame/world.h"

constexpr int SAVE_CHUNK_NAME_SIZE = 60;  // a name field, NUL included
constexpr uint32_t SAVE_FILE_VERSION = 22;
constexpr int SAVE_RECORD_HEAD_BYTES = SAVE_CHUNK_NAME_SIZE + 4;
constexpr uint32_t SAVE_BACKUP_INTERVAL = 720;  // saves between two long-term copies
constexpr int SAVE_COPY_BUFFER_BYTES = 4096;

constexpr char SAVE_FILE_TEMPORARY[] = "temporarysavefile.bin";
constexpr char SAVE_FILE_READY[] = "temporarysavefileready.bin";
constexpr char SAVE_FILE_CURRENT[] = "state.bin";
constexpr char SAVE_FILE_PREVIOUS[] = "state.back";
constexpr char SAVE_BACKUP_FORMAT[] = "stateBackup%4.4d.bin";
// The writer's own last record: for each record before it, in file order, its name up to and
// with its NUL, then its i32 length. Its data enter the digest like any record's, so a name or a
// length that changed after the write shows, though names and lengths are not hashed themselves.
// Files written before it have no such record and are judged as before.
constexpr char SAVE_RECORD_LIST_CHUNK[] = "RecordListV1";
constexpr char SAVE_HACKED_KEY[] = "SOMEONE_HACKED_THE_SAVE";
// Files that cannot be loaded are kept aside under names no reader or rotation uses, at most this
// many, so that a fault that repeats cannot fill the disk.
constexpr char SAVE_KEPT_FORMAT[] = "state.damaged%d.bin";
constexpr int SAVE_KEPT_FILES = 4;

// Reads length bytes of chunk data; the reader owns and frees them after the call.
using LoadChunkFn = void (*)(int32_t length, const uint8_t* data);
// Sets *length (which the writer sets to -1 first) and returns that many bytes from qxcrt::malloc,
// which the writer frees. Leaving -1 reports a failure: the chunk is written empty. Setting
// SAVE_CHUNK_REFUSED says the world cannot be saved truthfully: nothing is written and the last
// save stands.
using SaveChunkFn = uint8_t* (*)(int32_t* length);
constexpr int32_t SAVE_CHUNK_REFUSED = -2;

struct SaveChunkLoader {
  char name[SAVE_CHUNK_NAME_SIZE];
  LoadChunkFn load;
};
struct SaveChunkSaver {
  char name[SAVE_CHUNK_NAME_SIZE];
  SaveChunkFn save;
};

// Appends an entry; a name may be registered more than once (the first loader wins). False, with a
// log line, for a null or empty argument, a name of 60 characters or more, or no memory.
bool RegisterChunkLoader(const char* name, LoadChunkFn loader);
bool RegisterChunkSaver(const char* name, SaveChunkFn saver);
// Frees the registered loaders and savers (the game's shutdown: a module run again registers anew).
void ReleaseSaveChunkRegistry();
int SaveChunkLoaderCount();
int SaveChunkSaverCount();

// The count of saves: the "NamesV1" chunk stores it and its saver adds one; the writer reads it after
// every saver has run.
uint32_t GetSaveCounter();
void SetSaveCounter(uint32_t count);

// Writes every saver's chunk in registration order and puts the file in place. A failure (a file
// that cannot be made, a short write, a failed flush, sync, close or rename) logs one line, removes
// what it wrote and leaves "state.bin" and "state.back" as they were; the player hears of it once
// a run for each kind of failure, through the loader's error report and on stderr. True only once
// "state.bin" holds the new save: then, and only then, the store orders it holds become due for
// confirmation.
// WriteSaveFile: declared once, in frame/svc_online.h, for its callers below.
// Each save made logs its time, split into the chunks' building, the writing and renames, and the
// syncs ("Save made in N ms: building the chunks A, writing B, syncing C").
// The save of a game that ends: WriteSaveFile, and when it fails a line on stderr that names why
// and says the play since the last save is lost, however often saves failed before. True when
// "state.bin" holds the new save.
bool WriteQuitSaveFile();
// Completes a rotation a crash interrupted, then judges "state.bin" and "state.back" whole (their
// digests checked, every record name one the chunk catalogue knows, the records those its list
// says were written) before any loader runs, and loads the one that gives back the most: a whole
// file; else one whose header alone is wrong (a copy kept aside); else one whose record names
// changed (each record loaded under the name its list says was written, or, without a list, only
// the records the catalogue names); else one whose digest failed (which claims SAVE_HACKED_KEY);
// else a damaged one's complete chunks; "state.bin" on a tie. A file that is not loaded and is not
// whole is kept aside and never rotated over a good save; the log and stderr say which file was
// loaded and where the damaged one went. Does not clear the world first.
// ReadSaveFile: declared once, in frame/svc_online.h, for its callers below.
// CheckSaveFolderWritable: tries the temporary file once at start-up, so that a data folder the
// game cannot write is said before any play is lost. False, with the player told, when it cannot
// be made. Declared in frame/svc_online.h.
// Binds followers whose saved action works at an abode or a temple to the building at their job's
// target point, once the buildings are loaded.
void RestoreFollowerJobLinks();
// The first abode (temple) of the active list whose building stands within 0.1 units of the point.
Abode* FindAbodeAtJobTarget(float x, float y);
Temple* FindTempleAtJobTarget(float x, float y);
