#include "save/save_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "frame/file_utils.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/svc_population.h"
#include "frame/svc_settlements.h"
#include "frame/seam_recorder.h"
#include "online/store_purchases.h"
#include "qxcrt/files.h"
#include "qxcrt/qxcrt.h"
#include "save/md5.h"
#include "save/save_chunks.h"

namespace {

constexpr int kNameLengths = SAVE_CHUNK_NAME_SIZE;  // one loader array per name length 0..59
constexpr int32_t kEndRecordLength = MD5_DIGEST_BYTES;
constexpr long kHeaderBytes = 8;
constexpr float kJobTargetReachSquared = 0.01f;  // within 0.1 units
constexpr size_t kHashPieceBytes = 64 * 1024;    // read at a time while a file's digest is checked
constexpr int kKeptNameChars = 32;
constexpr int kToldLineChars = 1024;
constexpr int kShownNameChars = 4 * SAVE_CHUNK_NAME_SIZE;  // a name with every byte escaped
constexpr int kFailureKinds = 4;  // SaveFailure's kinds

// The follower actions bound to a building, and the states that decide how they bind again.
constexpr int32_t kActionAtAbode = 5;         // bound only while the abode is in state 0
constexpr int32_t kActionAtTemple = 6;        // the temple decides (ResumeTempleWork)
constexpr int32_t kActionInAbode = 19;        // counted by the abode
constexpr int32_t kActionBuildingTemple = 20;  // only while the temple is being built
constexpr int32_t kJobIdle = 1;
constexpr int32_t kAbodeStateBindsAtOnce = 0;
constexpr int32_t kTempleStateBuilding = 6;

// A growable array of plain entries in the runtime's heap.
template <typename T>
struct EntryList {
  T* items;
  int count;
  int capacity;

  bool Append(const T& entry) {
    if (count == capacity) {
      const int grown = capacity ? capacity * 2 : 8;
      auto* more = static_cast<T*>(qxcrt::realloc(items, sizeof(T) * static_cast<size_t>(grown)));
      if (!more) return false;
      items = more;
      capacity = grown;
    }
    items[count++] = entry;
    return true;
  }
  void Release() {
    qxcrt::free(items);
    *this = {};
  }
};

// A save's time in its parts, the one being written (the last one made once it is).
struct SaveTimings {
  int64_t totalMs;
  int64_t buildingMs;  // the savers making their chunks
  int64_t writingMs;   // the file's bytes written, the renames
  int64_t syncingMs;   // the flush and the syncs of the file and of its folder
};

struct SaveState {
  EntryList<SaveChunkLoader> loaders[kNameLengths];  // by name length: a look-up compares only names that can match
  EntryList<SaveChunkSaver> savers;                  // in registration order, which is file order
  uint32_t saveCounter;
  bool currentIsNoSave;            // state.bin cannot be loaded and could not be kept aside
  bool toldFailure[kFailureKinds];  // the player has heard of this kind of failed save this run
  uint32_t toldOnce;                // TOLD_* lines said once a run
  char lastFailure[kToldLineChars];  // why the last failed save failed, said again if the quit's fails
  SaveTimings timings;              // the save being written, then the last one made
  int64_t timingStart;
};
constinit SaveState g_save{};

// Lines that would repeat at every read while their cause stays.
constexpr uint32_t TOLD_FOLDER = 1, TOLD_NOT_KEPT = 2, TOLD_DAMAGED_LOAD = 4, TOLD_LOADED_OTHER = 8,
                   TOLD_RECORD_NAMES = 16, TOLD_NOT_SYNCED = 32;

void resetSaveState() {
  for (EntryList<SaveChunkLoader>& list : g_save.loaders) list.Release();
  g_save.savers.Release();
  g_save = SaveState{};
}
GAME_RESET_HOOK(SaveFile, resetSaveState);

// The name copied into a zeroed field; false for a name that does not fit.
bool copyName(const char* name, char (&field)[SAVE_CHUNK_NAME_SIZE], const char* what) {
  if (!name || !*name) {
    LogPrint(LOG_SAVE_LOAD, "ERROR: a chunk %s was registered without a name", what);
    return false;
  }
  const size_t length = std::strlen(name);
  if (length >= SAVE_CHUNK_NAME_SIZE) {
    LogPrint(LOG_SAVE_LOAD, "ERROR: the chunk %s name %.59s... is longer than %d characters", what, name,
             SAVE_CHUNK_NAME_SIZE - 1);
    return false;
  }
  std::memset(field, 0, sizeof field);
  std::memcpy(field, name, length);
  return true;
}

// ---- fields, little-endian whatever the host ------------------------------------------------

void putWord(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t wordAt(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}

bool writeAll(qxcrt::FILE* file, const void* bytes, size_t length) {
  return length == 0 || qxcrt::fwrite(bytes, 1, length, file) == length;
}

bool writeWord(qxcrt::FILE* file, uint32_t value) {
  uint8_t bytes[4];
  putWord(bytes, value);
  return writeAll(file, bytes, sizeof bytes);
}

bool readAll(qxcrt::FILE* file, void* bytes, size_t length) {
  return length == 0 || qxcrt::fread(bytes, 1, length, file) == length;
}

bool fileExists(const char* path) {
  struct qxcrt::stat record;
  return qxcrt::stat(path, &record) == 0 && record.st_mode == qxcrt::QXCRT_S_IFREG;
}

// A rename lasts through a power cut only once its folder is synced; a failure there leaves the
// rename done, so it is logged and the save goes on. False when the sync failed, with its reason
// in the file device's report.
bool syncSaveFolder() {
  const int64_t synced = QxCrtClockMs();
  const bool done = QxCrtSyncFolder("") == 0;
  g_save.timings.syncingMs += QxCrtClockMs() - synced;
  if (done) return true;
  const char* why = FileFailureReason(" - Could not sync ");
  LogPrint(LOG_SAVE_LOAD, "ERROR: the save folder could not be synced: %s", why ? why : "the system gave no reason");
  return false;
}

// ---- the shape of a file: its records and its digest checked before any loader sees one -------

// What a file can give the reader, worst first.
enum SaveVerdict {
  SAVE_ABSENT,         // no file of that name
  SAVE_FOLDER,         // a folder stands in its place
  SAVE_NO_ACCESS,      // it is there, but this user cannot open it: it is never read, replaced or rotated over
  SAVE_UNREADABLE,     // it cannot be read
  SAVE_FOREIGN,        // another version or reserved word, and records that are not whole: nothing can be read
  SAVE_DAMAGED,        // its records break off; only the complete ones before the damage can be read
  SAVE_DIGEST_FAILED,  // every record is there, but the data do not match the end record's digest
  SAVE_MISNAMED,       // records and digest whole, but a name is not the one written, or no chunk has it
  SAVE_HEADER_ONLY,    // records and digest whole; only a word of the header is wrong
  SAVE_WHOLE,
};

struct SaveFileShape {
  SaveVerdict verdict;
  char fault[576];     // why the file is not whole: two names, each byte shown escaped
  long validEnd;       // the end of the last complete record; 0 when even the header is cut
  int completeChunks;  // named records before validEnd
  // The data of the file's list of records, when its digest holds: the names the writer wrote.
  long listAt;  // 0 when there is none to go by
  int32_t listLength;
};

void setFault(SaveFileShape& shape, SaveVerdict verdict, const char* fault, long at) {
  shape.verdict = verdict;
  if (at >= 0)
    std::snprintf(shape.fault, sizeof shape.fault, "%s at byte %ld", fault, at);
  else
    std::snprintf(shape.fault, sizeof shape.fault, "%s", fault);
}

// A record's name as a line can show it: a flipped bit may leave any byte in it.
struct ShownName {
  char text[kShownNameChars];
  explicit ShownName(const char* name) {
    size_t at = 0;
    for (const char* c = name; *c && at + 5 < sizeof text; ++c) {
      const auto byte = static_cast<unsigned char>(*c);
      if (byte >= 0x20 && byte < 0x7F)
        text[at++] = static_cast<char>(byte);
      else
        at += static_cast<size_t>(std::snprintf(text + at, sizeof text - at, "\\x%02x", byte));
    }
    text[at] = 0;
  }
};

// A record's name and length, as the file holds it or as its list says it was written.
struct SaveRecordName {
  char name[SAVE_CHUNK_NAME_SIZE];
  int32_t length;
};
using SaveRecordNames = EntryList<SaveRecordName>;

const SaveChunkLoader* findLoader(const char* name) {
  const size_t length = std::strlen(name);
  const EntryList<SaveChunkLoader>& list = g_save.loaders[length];
  for (int i = 0; i < list.count; ++i)
    if (std::memcmp(list.items[i].name, name, length + 1) == 0) return &list.items[i];
  return nullptr;
}

// Whether a record of this name can belong to a save: a chunk of the catalogue (every version a
// loader reads, whether or not its loader is registered yet: the first read at start-up has only
// the time chunk's), the writer's list, or a name a loader was registered for. A name none of
// them knows is a name that changed on the disk, not a chunk to skip.
bool isSaveChunkName(const char* name) {
  if (std::strcmp(name, SAVE_RECORD_LIST_CHUNK) == 0 || findLoader(name)) return true;
  int count = 0;
  const SaveChunkRow* rows = GetSaveChunkCatalogue(&count);
  for (int i = 0; i < count; ++i)
    if (std::strcmp(rows[i].name, name) == 0) return true;
  return false;
}

// The entries of a list record's data; false when they do not parse.
bool parseRecordList(const uint8_t* data, int32_t length, SaveRecordNames& out) {
  for (int32_t at = 0; at < length;) {
    const int32_t room = length - at < SAVE_CHUNK_NAME_SIZE ? length - at : SAVE_CHUNK_NAME_SIZE;
    const auto* nul = static_cast<const uint8_t*>(std::memchr(data + at, 0, static_cast<size_t>(room)));
    if (!nul || nul == data + at) return false;
    const auto nameBytes = static_cast<int32_t>(nul - (data + at)) + 1;
    if (length - at - nameBytes < 4) return false;
    SaveRecordName entry{};
    std::memcpy(entry.name, data + at, static_cast<size_t>(nameBytes));
    entry.length = static_cast<int32_t>(wordAt(data + at + nameBytes));
    if (!out.Append(entry)) return false;
    at += nameBytes + 4;
  }
  return true;
}

// The list record's entries, read from the file at its data; false when it cannot be read or parsed.
bool readRecordList(qxcrt::FILE* file, long at, int32_t length, SaveRecordNames& out) {
  auto* data = static_cast<uint8_t*>(qxcrt::malloc(length > 0 ? static_cast<size_t>(length) : 1));
  const bool read = data && qxcrt::fseek(file, at, SEEK_SET) == 0 && readAll(file, data, static_cast<size_t>(length)) &&
                    parseRecordList(data, length, out);
  qxcrt::free(data);
  return read;
}

// Adds length bytes from the file's position to the digest, through the buffer.
bool hashFileBytes(qxcrt::FILE* file, long length, Md5Context& md5, uint8_t* buffer) {
  while (length > 0) {
    const size_t piece = static_cast<size_t>(length) < kHashPieceBytes ? static_cast<size_t>(length) : kHashPieceBytes;
    if (!readAll(file, buffer, piece)) return false;
    md5.Update(buffer, piece);
    length -= static_cast<long>(piece);
  }
  return true;
}

// The records of a file as the walk finds them: every named record in file order, how many come
// before the end record, and where the data of the last of those begin.
struct SaveRecordWalk {
  SaveRecordNames records;
  int beforeEnd;
  long lastDataAt;
};

// Walks the records and hashes their data as the writer did, so that a file is judged whole only
// when its digest holds, before a single chunk reaches a loader.
void walkRecords(qxcrt::FILE* file, long size, SaveFileShape& shape, uint8_t* buffer, SaveRecordWalk& walk) {
  Md5Context md5;
  Md5Start(&md5);
  bool sawEnd = false, digestHolds = false;
  long at = kHeaderBytes;
  uint8_t head[SAVE_RECORD_HEAD_BYTES];
  while (at < size) {
    if (size - at < SAVE_RECORD_HEAD_BYTES || !readAll(file, head, SAVE_RECORD_HEAD_BYTES))
      return setFault(shape, SAVE_DAMAGED, "a record is cut short", at);
    if (!std::memchr(head, 0, SAVE_CHUNK_NAME_SIZE))
      return setFault(shape, SAVE_DAMAGED, "a chunk name has no end within its 60 bytes", at);
    const auto length = static_cast<int32_t>(wordAt(head + SAVE_CHUNK_NAME_SIZE));
    if (length < 0) return setFault(shape, SAVE_DAMAGED, "a chunk length is negative", at);
    if (length > size - at - SAVE_RECORD_HEAD_BYTES)
      return setFault(shape, SAVE_DAMAGED, "a chunk runs past the end of the file", at);
    const bool named = head[0] != 0;
    if (!named && length < kEndRecordLength)
      return setFault(shape, SAVE_DAMAGED, "the end record is too short to hold a digest", at);
    // Records after the end record still reach their loaders, but are not hashed.
    if (!sawEnd) {
      bool read = true;
      if (named) {
        read = hashFileBytes(file, length, md5, buffer);
      } else {
        uint8_t stored[MD5_DIGEST_BYTES];
        read = readAll(file, stored, sizeof stored);
        md5.Final();
        digestHolds = read && std::memcmp(md5.digest, stored, MD5_DIGEST_BYTES) == 0;
        sawEnd = true;
      }
      if (!read) return setFault(shape, SAVE_DAMAGED, "a record could not be read", at);
    }
    if (named) {
      SaveRecordName record{};
      std::memcpy(record.name, head, SAVE_CHUNK_NAME_SIZE);
      record.length = length;
      if (!walk.records.Append(record)) return setFault(shape, SAVE_UNREADABLE, "there was no memory to check it", -1);
      if (!sawEnd) {
        walk.beforeEnd = walk.records.count;
        walk.lastDataAt = at + SAVE_RECORD_HEAD_BYTES;
      }
    }
    at += SAVE_RECORD_HEAD_BYTES + length;
    if (qxcrt::fseek(file, at, SEEK_SET) != 0)
      return setFault(shape, SAVE_DAMAGED, "a record could not be reached", at);
    shape.validEnd = at;
    if (named) ++shape.completeChunks;
  }
  if (!sawEnd) return setFault(shape, SAVE_DAMAGED, "the end record is missing", at);
  if (!digestHolds)
    return setFault(shape, SAVE_DIGEST_FAILED, "its data do not match the digest of its end record", -1);
  shape.verdict = SAVE_WHOLE;
}

// The first way the file's records differ from its list (the names and lengths the writer wrote,
// which the digest vouches for), or the first name no chunk has. Records are counted from 1.
void judgeRecordNames(qxcrt::FILE* file, SaveFileShape& shape, const SaveRecordWalk& walk) {
  const SaveRecordNames& records = walk.records;
  char fault[sizeof shape.fault] = {};
  const int listed = walk.beforeEnd - 1;  // records the list can name: those before it
  if (listed >= 0 && std::strcmp(records.items[listed].name, SAVE_RECORD_LIST_CHUNK) == 0) {
    SaveRecordNames written{};
    if (!readRecordList(file, walk.lastDataAt, records.items[listed].length, written)) {
      std::snprintf(fault, sizeof fault, "its list of records cannot be read");
    } else {
      shape.listAt = walk.lastDataAt;
      shape.listLength = records.items[listed].length;
    }
    const int most = listed > written.count ? listed : written.count;
    for (int i = 0; i < most && !fault[0] && shape.listAt; ++i) {
      if (i >= written.count)
        std::snprintf(fault, sizeof fault, "record %d reads %s, which was not written", i + 1,
                      ShownName(records.items[i].name).text);
      else if (i >= listed)
        std::snprintf(fault, sizeof fault, "record %d, %s, was written but is missing", i + 1,
                      ShownName(written.items[i].name).text);
      else if (std::strcmp(records.items[i].name, written.items[i].name) != 0)
        std::snprintf(fault, sizeof fault, "record %d reads %s where %s was written", i + 1,
                      ShownName(records.items[i].name).text, ShownName(written.items[i].name).text);
      else if (records.items[i].length != written.items[i].length)
        std::snprintf(fault, sizeof fault, "record %d, %s, holds %d bytes where %d were written", i + 1,
                      ShownName(records.items[i].name).text, records.items[i].length, written.items[i].length);
    }
    if (!fault[0] && records.count > walk.beforeEnd)
      std::snprintf(fault, sizeof fault, "record %d, %s, follows the end record", walk.beforeEnd + 1,
                    ShownName(records.items[walk.beforeEnd].name).text);
    written.Release();
  }
  for (int i = 0; i < records.count && !fault[0]; ++i)
    if (!isSaveChunkName(records.items[i].name))
      std::snprintf(fault, sizeof fault, "record %d reads %s, a name no save chunk has", i + 1,
                    ShownName(records.items[i].name).text);
  if (fault[0]) setFault(shape, SAVE_MISNAMED, fault, -1);
}

void examineRecords(qxcrt::FILE* file, long size, SaveFileShape& shape, uint8_t* buffer) {
  SaveRecordWalk walk{};
  walkRecords(file, size, shape, buffer, walk);
  if (shape.verdict == SAVE_WHOLE) judgeRecordNames(file, shape, walk);
  walk.records.Release();
}

SaveFileShape examineSaveFile(qxcrt::FILE* file) {
  SaveFileShape shape{};
  if (qxcrt::fseek(file, 0, SEEK_END) != 0) {
    setFault(shape, SAVE_UNREADABLE, "its size could not be read", -1);
    return shape;
  }
  const long size = qxcrt::ftell(file);
  uint8_t header[kHeaderBytes];
  if (size < kHeaderBytes || qxcrt::fseek(file, 0, SEEK_SET) != 0 || !readAll(file, header, kHeaderBytes)) {
    setFault(shape, SAVE_DAMAGED, "the header is cut short", -1);
    return shape;
  }
  shape.validEnd = kHeaderBytes;
  auto* buffer = static_cast<uint8_t*>(qxcrt::malloc(kHashPieceBytes));
  if (!buffer) {
    setFault(shape, SAVE_UNREADABLE, "there was no memory to check it", -1);
    return shape;
  }
  examineRecords(file, size, shape, buffer);
  qxcrt::free(buffer);
  // A flipped header word leaves every record readable: such a file is still the player's world.
  const uint32_t version = wordAt(header), reserved = wordAt(header + 4);
  if (version != SAVE_FILE_VERSION || reserved != 0) {
    shape.verdict = shape.verdict == SAVE_WHOLE ? SAVE_HEADER_ONLY : SAVE_FOREIGN;
    std::snprintf(shape.fault, sizeof shape.fault, "its header reads version %u, reserved word %u, not %u and 0",
                  version, reserved, SAVE_FILE_VERSION);
  }
  return shape;
}

// A file of the save's names, opened for reading with its shape; file is null when there is none,
// it is a folder or it could not be opened.
struct SaveFileView {
  const char* path;
  qxcrt::FILE* file;
  SaveFileShape shape;
};

bool isFolder(const char* path) {
  struct qxcrt::stat record;
  return qxcrt::stat(path, &record) == 0 && record.st_mode == qxcrt::QXCRT_S_IFDIR;
}

// A file that is there and that this user cannot open: only its name may be moved.
bool isUnreadableFile(const char* path) { return UnreadableFileReason(path) != nullptr; }

SaveFileView openSaveFile(const char* path) {
  SaveFileView view{path, nullptr, {}};
  struct qxcrt::stat record;
  if (qxcrt::stat(path, &record) != 0) return view;  // SAVE_ABSENT
  if (record.st_mode == qxcrt::QXCRT_S_IFDIR) {
    setFault(view.shape, SAVE_FOLDER, "it is a folder, not a file", -1);
    return view;
  }
  view.file = qxcrt::fopen(path, "rb");
  if (!view.file) {
    const char* why = OpenFailureReason();
    setFault(view.shape, SAVE_NO_ACCESS, why ? why : "it cannot be opened", -1);
    return view;
  }
  view.shape = examineSaveFile(view.file);
  return view;
}

void closeSaveFile(SaveFileView& view) {
  if (view.file) qxcrt::fclose(view.file);
  view.file = nullptr;
}

// How much of the world a file gives back: 0 for nothing, whole files first.
int loadRank(const SaveFileShape& shape) {
  switch (shape.verdict) {
    case SAVE_WHOLE: return 5;
    case SAVE_HEADER_ONLY: return 4;  // every record, as it was written
    case SAVE_MISNAMED: return 3;     // every record, or all but those whose names changed
    case SAVE_DIGEST_FAILED: return 2;
    case SAVE_DAMAGED: return shape.completeChunks > 0 ? 1 : 0;
    default: return 0;
  }
}

// What a player whose file is damaged only in its header should know: the world is all there.
const char* wholeRecordsNote(const SaveFileShape& shape) {
  return shape.verdict == SAVE_HEADER_ONLY ? "; its records and digest are whole, only its header is wrong" : "";
}

// ---- telling the player -----------------------------------------------------------------------

// One line to the log and to stderr: the log lives in the data folder, where a player rarely
// looks, so what happens to a saved world is also said where the game was started.
void tellPlayer(const char* format, ...) __attribute__((format(printf, 1, 2)));
void tellPlayer(const char* format, ...) {
  char line[kToldLineChars];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  LogPrint(LOG_SAVE_LOAD, "%s", line);
  qxcrt::fprintf(qxcrt::stderr, "Varnok: %s\n", line);
}

// True the first time in a run that the line is asked for.
bool tellOnce(uint32_t line) {
  const bool first = (g_save.toldOnce & line) == 0;
  g_save.toldOnce |= line;
  return first;
}

// The name a file kept aside takes, out of every name the reader, the rotation and the long-term
// copies use: the first free "state.damaged%d.bin"; when all are taken the oldest, which is
// removed, so a fault that repeats cannot fill the disk, and a name once said never changes.
// A kept file this user cannot read is a world moved aside unread: it is never the one removed.
// False when every name holds such a file.
bool takeKeptName(char (&keptAs)[kKeptNameChars]) {
  int slot = 0;
  int64_t oldest = INT64_MAX;
  for (int n = 1; n <= SAVE_KEPT_FILES; ++n) {
    char name[kKeptNameChars];
    std::snprintf(name, sizeof name, SAVE_KEPT_FORMAT, n);
    struct qxcrt::stat record;
    if (qxcrt::stat(name, &record) != 0) {
      slot = n;
      break;
    }
    if (record.st_mtime < oldest && !isUnreadableFile(name)) {
      oldest = record.st_mtime;
      slot = n;
    }
  }
  if (slot == 0) return false;
  std::snprintf(keptAs, sizeof keptAs, SAVE_KEPT_FORMAT, slot);
  if (fileExists(keptAs)) qxcrt::remove(keptAs);
  return true;
}

// Moves a file that cannot be loaded to a kept name, so that no later save can rotate it over the
// last good one. False, with the file left where it was, when it could not be moved.
bool keepAside(const char* path, char (&keptAs)[kKeptNameChars]) {
  if (!takeKeptName(keptAs) || qxcrt::rename(path, keptAs) != 0) return false;
  syncSaveFolder();
  return true;
}

// Copies a damaged file that is loaded all the same to a kept name, so that its bytes outlive the
// saves that follow. False when no whole copy could be made.
bool keepCopy(const char* path, char (&keptAs)[kKeptNameChars]) {
  if (!takeKeptName(keptAs) || CopyFile(path, keptAs, SAVE_COPY_BUFFER_BYTES) != COPY_FILE_OK) return false;
  syncSaveFolder();
  return true;
}

// A file this user cannot read is no damaged file: it goes aside under a kept name unread (a
// rename reads nothing), so that no save replaces or rotates over it, and the player hears how to
// get that world back. False when it stays where it is.
bool moveUnreadableAside(const char* path, const char* why) {
  char keptAs[kKeptNameChars];
  if (!keepAside(path, keptAs)) return false;
  tellPlayer("%s cannot be read by this user (%s): it was moved aside unread as %s; to play that world, give the "
             "game's user read access and put it back as %s",
             path, why, keptAs, path);
  return true;
}

// The same for a save's file found unreadable when a save is about to replace or rotate it.
bool moveAsideIfUnreadable(const char* path) {
  const char* why = UnreadableFileReason(path);
  return !why || moveUnreadableAside(path, why);
}

// A file that is not loaded and is not a whole save is kept aside and said; a folder is only said.
// False when a file should have been kept aside and could not be.
bool setAside(SaveFileView& view) {
  closeSaveFile(view);
  const SaveFileShape& shape = view.shape;
  if (shape.verdict == SAVE_ABSENT || shape.verdict == SAVE_WHOLE) return true;
  if (shape.verdict == SAVE_FOLDER) {
    if (tellOnce(TOLD_FOLDER)) tellPlayer("%s is a folder, not a save: it is left as it is", view.path);
    return true;
  }
  char keptAs[kKeptNameChars];
  if (shape.verdict == SAVE_NO_ACCESS) return moveUnreadableAside(view.path, shape.fault);
  if (keepAside(view.path, keptAs)) {
    tellPlayer("%s is damaged (%s): it was kept aside as %s%s", view.path, shape.fault, keptAs, wholeRecordsNote(shape));
    return true;
  }
  if (tellOnce(TOLD_NOT_KEPT))
    tellPlayer("%s is damaged (%s) and could not be kept aside: it is left in place", view.path, shape.fault);
  return false;
}

// What failed, with the system's reason from the file device's report of that kind: the reason
// decides the advice. The text lives in one buffer until the next call.
const char* withReason(const char* what, const char* marker) {
  static char text[kToldLineChars / 2];
  const char* why = FileFailureReason(marker);
  std::snprintf(text, sizeof text, "%s: %s", what, why ? why : "the system gave no reason");
  return text;
}

// Why one of the save's files could not take the place of another, as the player is told it: a
// folder in that place is said as one (the advice is to move it away); otherwise with the
// system's reason. The text lives in one buffer until the next call.
const char* renameFailure(const char* from, const char* to) {
  static char text[kToldLineChars / 2];
  if (isFolder(to)) {
    std::snprintf(text, sizeof text, "a folder stands in the place of %s", to);
    return text;
  }
  char what[kToldLineChars / 4];
  std::snprintf(what, sizeof what, "%s could not become %s", from, to);
  std::snprintf(text, sizeof text, "%s", withReason(what, " - Could not rename "));
  return text;
}

constexpr char kCurrentUnreadableStays[] =
    "state.bin cannot be read by this user and could not be moved aside, so nothing may take its place";
constexpr char kBackUnreadableStays[] =
    "state.back cannot be read by this user and could not be moved aside, so state.bin may not become it";

// A complete save left as the ready file goes in place, as the interrupted rotation would have
// put it; "state.bin" becomes "state.back" only when it is a whole save itself, and is otherwise
// kept aside, so that the last good save stays. A ready file that is not whole is no save and
// would hold up the next one: it is kept aside. Null, or why a whole ready file is still waiting.
const char* completeInterruptedRotation() {
  SaveFileView ready = openSaveFile(SAVE_FILE_READY);
  if (ready.shape.verdict == SAVE_ABSENT) return nullptr;
  if (ready.shape.verdict != SAVE_WHOLE) {
    if (!setAside(ready) && ready.shape.verdict == SAVE_NO_ACCESS)
      return "temporarysavefileready.bin cannot be read by this user and could not be moved aside";
    return nullptr;
  }
  closeSaveFile(ready);
  SaveFileView current = openSaveFile(SAVE_FILE_CURRENT);
  if (current.shape.verdict == SAVE_WHOLE) {
    closeSaveFile(current);
    if (!moveAsideIfUnreadable(SAVE_FILE_PREVIOUS)) return kBackUnreadableStays;
    if (QxCrtReplaceFile(SAVE_FILE_CURRENT, SAVE_FILE_PREVIOUS) != 0)
      return renameFailure(SAVE_FILE_CURRENT, SAVE_FILE_PREVIOUS);
    syncSaveFolder();
  } else if (current.shape.verdict != SAVE_FOLDER && !setAside(current)) {
    // A world this user cannot read is never replaced: the ready save waits.
    if (current.shape.verdict == SAVE_NO_ACCESS) return kCurrentUnreadableStays;
    // It cannot be moved: the ready save replaces it directly, and state.back stays.
    g_save.currentIsNoSave = true;
  }
  if (QxCrtReplaceFile(SAVE_FILE_READY, SAVE_FILE_CURRENT) != 0) return renameFailure(SAVE_FILE_READY, SAVE_FILE_CURRENT);
  g_save.currentIsNoSave = false;
  syncSaveFolder();
  return nullptr;
}

// ---- writing ------------------------------------------------------------------------------

// Why a save failed, as the player is told it: once a run for each kind.
enum SaveFailure {
  SAVE_FAILURE_NONE = -1,
  SAVE_FAILURE_REFUSED,  // a saver refused the world; it has said why itself
  SAVE_FAILURE_CREATE,   // the temporary file cannot be made
  SAVE_FAILURE_WRITE,    // writing it failed (a full disk)
  SAVE_FAILURE_PLACE,    // it could not take the place of "state.bin"
};
static_assert(SAVE_FAILURE_PLACE < kFailureKinds);

constexpr char kTemporaryIsFolder[] = "a folder stands in the place of temporarysavefile.bin";

const char* temporaryNotMade() {
  return withReason("temporarysavefile.bin cannot be created in the data folder", " - OS failure opening ");
}

// What the player can do about a failed save, fitted to why it failed: advice that does not fit
// (free disk space, when the limit is one set on the process or the disk is read-only) sends the
// player the wrong way.
const char* saveFailureAdvice(SaveFailure kind, const char* why) {
  static const struct {
    const char* reason;
    const char* advice;
  } kByReason[] = {
      {"file-size limit", "raise the file-size limit set on the game's process, such as the one `ulimit -f` sets in "
                          "the shell that starts it, or start it without one"},
      {"a folder stands in the place of", "move away the folder that stands in the place of the save's file"},
      {"cannot be read by this user", "give the game's user read access to the save's files, or move them away"},
      {"no memory", "close other programs to free some memory"},
      {"Read-only file system", "the data folder lies on a disk mounted read-only: mount it writable or move the "
                                "data folder to a writable disk"},
      {"Permission denied", "give the game's user write access to the data folder"},
      {"Operation not permitted", "give the game's user write access to the data folder"},
      {"No space left on device", "free some disk space"},
      {"Disk quota exceeded", "free some space within the disk quota of the game's user, or have the quota raised"},
      {"Input/output error", "the disk reported an input/output error: check it, or move the data folder to a sound "
                             "disk"},
  };
  for (const auto& entry : kByReason)
    if (std::strstr(why, entry.reason)) return entry.advice;
  if (kind == SAVE_FAILURE_WRITE) return "free some disk space";
  if (kind == SAVE_FAILURE_CREATE) return "make the data folder writable";
  return "make the data folder writable, or move away what stands in the place of the save's files";
}

// A failed save is said in the log, and once a run for each kind to the player: through the
// loader's error report and on stderr, as the log lives in the same folder that cannot be written.
void tellSaveFailure(SaveFailure kind, const char* why) {
  LogPrint(LOG_SAVE_LOAD, "ERROR: the save failed: %s; the last save stands", why);
  std::snprintf(g_save.lastFailure, sizeof g_save.lastFailure, "%s", why);
  if (kind <= SAVE_FAILURE_REFUSED || g_save.toldFailure[kind]) return;
  g_save.toldFailure[kind] = true;
  qxcrt::fprintf(qxcrt::stderr, "Varnok cannot save the world: %s. The last save stands.\n", why);
  QxCrtErrorShow("Your world could not be saved: %s.\n\nThe last save is kept, but what is played from now on is "
                 "lost when the game ends unless this is put right (%s).",
                 why, saveFailureAdvice(kind, why));
}

// The names and lengths of the records written so far, as the list record holds them: room for
// a whole record head for each saver is more than each entry takes.
struct RecordList {
  uint8_t* bytes;
  int32_t length;
};

// Writes one record, adds its data to the digest and its name and length to the list.
bool writeRecord(qxcrt::FILE* file, const char (&name)[SAVE_CHUNK_NAME_SIZE], const uint8_t* data, int32_t length,
                 Md5Context& md5, RecordList* list) {
  md5.Update(data, static_cast<size_t>(length));
  LogPrint(LOG_SAVE_LOAD, "SAVING: %s with size %d @ %d", name, length, static_cast<int>(qxcrt::ftell(file)));
  if (list) {
    const size_t nameBytes = std::strlen(name) + 1;
    std::memcpy(list->bytes + list->length, name, nameBytes);
    putWord(list->bytes + list->length + nameBytes, static_cast<uint32_t>(length));
    list->length += static_cast<int32_t>(nameBytes + 4);
  }
  return writeAll(file, name, SAVE_CHUNK_NAME_SIZE) && writeWord(file, static_cast<uint32_t>(length)) &&
         writeAll(file, data, static_cast<size_t>(length));
}

// Writes one chunk record: the saver's block, or an empty record when the saver failed.
SaveFailure writeChunk(qxcrt::FILE* file, const SaveChunkSaver& saver, Md5Context& md5, RecordList& list) {
  int32_t length = -1;
  const int64_t built = QxCrtClockMs();
  uint8_t* block = saver.save(&length);
  g_save.timings.buildingMs += QxCrtClockMs() - built;
  if (length == SAVE_CHUNK_REFUSED) {
    qxcrt::free(block);
    LogPrint(LOG_SAVE_LOAD, "ERROR: %s refused to be saved; nothing is written", saver.name);
    return SAVE_FAILURE_REFUSED;
  }
  if (length < 0 || (length > 0 && !block)) {
    LogPrint(LOG_SAVE_LOAD, "ERROR: saving system is not saving %s because the length is wrong", saver.name);
    length = 0;
  }
  const bool written = writeRecord(file, saver.name, block, length, md5, &list);
  qxcrt::free(block);
  return written ? SAVE_FAILURE_NONE : SAVE_FAILURE_WRITE;
}

// The savers' records and then the writer's own list of them, the last record before the end.
SaveFailure writeRecords(qxcrt::FILE* file, Md5Context& md5, const char** why) {
  RecordList list{static_cast<uint8_t*>(qxcrt::malloc(
                      static_cast<size_t>(g_save.savers.count) * SAVE_RECORD_HEAD_BYTES + 1)),
                  0};
  if (!list.bytes) {
    *why = "there was no memory for the list of the save's records";
    return SAVE_FAILURE_WRITE;
  }
  SaveFailure failure = SAVE_FAILURE_NONE;
  for (int i = 0; i < g_save.savers.count && failure == SAVE_FAILURE_NONE; ++i)
    failure = writeChunk(file, g_save.savers.items[i], md5, list);
  if (failure == SAVE_FAILURE_NONE) {
    char name[SAVE_CHUNK_NAME_SIZE] = {};
    std::memcpy(name, SAVE_RECORD_LIST_CHUNK, sizeof SAVE_RECORD_LIST_CHUNK);
    if (!writeRecord(file, name, list.bytes, list.length, md5, nullptr)) failure = SAVE_FAILURE_WRITE;
  }
  qxcrt::free(list.bytes);
  return failure;
}

// The whole temporary file, flushed to the disk and closed. SAVE_FAILURE_NONE, or the kind of
// failure with what failed in why.
SaveFailure writeTemporaryFile(const char** why) {
  // A folder opens as a stream that takes no bytes: it is said as what it is.
  if (isFolder(SAVE_FILE_TEMPORARY)) {
    *why = kTemporaryIsFolder;
    return SAVE_FAILURE_CREATE;
  }
  qxcrt::FILE* file = qxcrt::fopen(SAVE_FILE_TEMPORARY, "wb");
  if (!file) {
    *why = temporaryNotMade();
    return SAVE_FAILURE_CREATE;
  }
  Md5Context md5;
  Md5Start(&md5);
  SaveFailure failure = SAVE_FAILURE_NONE;
  if (!writeWord(file, SAVE_FILE_VERSION) || !writeWord(file, 0)) failure = SAVE_FAILURE_WRITE;
  if (failure == SAVE_FAILURE_NONE) failure = writeRecords(file, md5, why);
  if (failure == SAVE_FAILURE_REFUSED) *why = "a chunk refused to be saved";
  if (failure == SAVE_FAILURE_NONE) {
    md5.Final();
    const char end[SAVE_CHUNK_NAME_SIZE] = {};
    if (!writeAll(file, end, sizeof end) || !writeWord(file, kEndRecordLength) ||
        !writeAll(file, md5.digest, MD5_DIGEST_BYTES))
      failure = SAVE_FAILURE_WRITE;
  }
  // The file device says why a write failed when the close reports the lost bytes: the reason
  // is read after it.
  const bool writesFailed = failure == SAVE_FAILURE_WRITE;
  const int64_t synced = QxCrtClockMs();
  if (failure == SAVE_FAILURE_NONE && qxcrt::fflush(file) != 0) {
    failure = SAVE_FAILURE_WRITE;
    *why = WriteFailureText("temporarysavefile.bin could not be flushed");
  }
  if (failure == SAVE_FAILURE_NONE && qxcrt::fsync(qxcrt::fileno(file)) != 0) {
    failure = SAVE_FAILURE_WRITE;
    *why = withReason("temporarysavefile.bin could not be synced to the disk", " - Could not sync ");
  }
  if (qxcrt::fclose(file) != 0 && failure == SAVE_FAILURE_NONE) {
    failure = SAVE_FAILURE_WRITE;
    *why = WriteFailureText("temporarysavefile.bin could not be closed");
  }
  g_save.timings.syncingMs += QxCrtClockMs() - synced;
  if (writesFailed) *why = WriteFailureText("writing temporarysavefile.bin failed");
  return failure;
}

// A save made: its time, split into the chunks' building, the writing and renames, and the syncs
// to the disk (the flush, the file's and the folder's), which the disk decides.
void noteSaveMade() {
  SaveTimings& t = g_save.timings;
  t.totalMs = QxCrtClockMs() - g_save.timingStart;
  t.writingMs = t.totalMs - t.buildingMs - t.syncingMs;
  LogPrint(LOG_SAVE_LOAD, "Save made in %lld ms: building the chunks %lld, writing %lld, syncing %lld",
           static_cast<long long>(t.totalMs), static_cast<long long>(t.buildingMs),
           static_cast<long long>(t.writingMs), static_cast<long long>(t.syncingMs));
}

void keepBackupCopy() {
  if (GetSaveCounter() % SAVE_BACKUP_INTERVAL != 0 || !fileExists(SAVE_FILE_CURRENT)) return;
  char backup[32];
  std::snprintf(backup, sizeof backup, SAVE_BACKUP_FORMAT, static_cast<int>(GetSaveCounter() / SAVE_BACKUP_INTERVAL));
  // A copy of that name this user cannot read may be the only one of its world left.
  if (isUnreadableFile(backup)) {
    LogPrint(LOG_SAVE_LOAD, "ERROR: the backup copy %s is not made: a file of that name cannot be read by this user",
             backup);
    return;
  }
  // CopyFile removes a partial copy itself; the save goes on without one.
  if (CopyFile(SAVE_FILE_CURRENT, backup, SAVE_COPY_BUFFER_BYTES) != COPY_FILE_OK)
    LogPrint(LOG_SAVE_LOAD, "ERROR: the backup copy %s could not be made", backup);
}

// ---- reading ------------------------------------------------------------------------------

void checkDigest(Md5Context& md5, const uint8_t* stored) {
  md5.Final();
  if (std::memcmp(md5.digest, stored, MD5_DIGEST_BYTES) == 0) {
    LogPrint(LOG_SAVE_LOAD, "checksum has succeeded: expected %s", md5.hex);
    return;
  }
  char received[MD5_DIGEST_BYTES * 2 + 1];
  Md5HexText(stored, received);
  LogPrint(LOG_SAVE_LOAD, "checksum has failed:\nexpected %s\nreceived %s", md5.hex, received);
  ClaimKeyByName(SAVE_HACKED_KEY);
}

// The name a record is loaded under, or null when it is passed over: with a list to go by, the
// name the writer wrote at that place (the record's length must be the one written); without one,
// its own name when a save chunk has it. A record that differs is said once a run (the save is
// read twice at start-up), with what became of it.
const char* loadedName(const SaveFileView& view, const SaveRecordNames& written, bool useList, int index,
                       bool afterEnd, const char* name, int32_t length, bool tell) {
  const char* as = nullptr;
  if (!useList)
    as = isSaveChunkName(name) ? name : nullptr;
  else if (!afterEnd && index < written.count && written.items[index].length == length)
    as = written.items[index].name;
  else if (!afterEnd && index == written.count && std::strcmp(name, SAVE_RECORD_LIST_CHUNK) == 0)
    as = name;  // the list itself
  if (!tell || (as && std::strcmp(as, name) == 0)) return as;
  const ShownName shown(name);
  if (as)
    tellPlayer("%s: record %d reads %s where %s was written: it is loaded as %s", view.path, index + 1, shown.text, as, as);
  else if (useList)
    tellPlayer("%s: record %d, %s, is not the record written there: it is passed over", view.path, index + 1, shown.text);
  else
    tellPlayer("%s: record %d reads %s, a name no save chunk has: it is passed over", view.path, index + 1, shown.text);
  g_save.toldOnce |= TOLD_RECORD_NAMES;
  return as;
}

// Hands every record up to validEnd to its loader. The shape has checked each name and length
// against the file's size, so no loader sees a byte that was not read.
void loadChunks(const SaveFileView& view) {
  qxcrt::FILE* file = view.file;
  SaveRecordNames written{};
  const bool useList =
      view.shape.listAt > 0 && readRecordList(file, view.shape.listAt, view.shape.listLength, written);
  const bool tell = (g_save.toldOnce & TOLD_RECORD_NAMES) == 0;
  Md5Context md5;
  Md5Start(&md5);
  bool digestChecked = false;
  int index = 0;  // of the named records
  if (qxcrt::fseek(file, kHeaderBytes, SEEK_SET) != 0) {
    written.Release();
    return;
  }
  while (qxcrt::ftell(file) < view.shape.validEnd) {
    const long at = qxcrt::ftell(file);
    uint8_t head[SAVE_RECORD_HEAD_BYTES];
    if (!readAll(file, head, sizeof head)) break;
    char name[SAVE_CHUNK_NAME_SIZE];
    std::memcpy(name, head, sizeof name);
    const auto length = static_cast<int32_t>(wordAt(head + SAVE_CHUNK_NAME_SIZE));
    auto* data = static_cast<uint8_t*>(qxcrt::malloc(length > 0 ? static_cast<size_t>(length) : 1));
    if (!data) {
      LogPrint(LOG_SAVE_LOAD, "ERROR: no memory for the %d bytes of %s; the rest of the save is not read", length, name);
      break;
    }
    if (!readAll(file, data, static_cast<size_t>(length))) {
      qxcrt::free(data);
      break;
    }
    const char* as = name;
    if (name[0]) {
      if (!digestChecked) md5.Update(data, static_cast<size_t>(length));
      as = loadedName(view, written, useList, index++, digestChecked, name, length, tell);
    } else if (!digestChecked) {
      checkDigest(md5, data);
      digestChecked = true;
    }
    if (const SaveChunkLoader* loader = as ? findLoader(as) : nullptr) {
      LogPrint(LOG_SAVE_LOAD, "Loading key: %s size %d @ %d", as, length, static_cast<int>(at));
      loader->load(length, data);
    }
    qxcrt::free(data);
  }
  written.Release();
}

// Says what of a damaged file is loaded, as nothing better is left. Whatever its damage, a copy of
// its bytes is kept aside: the world loaded from it is saved within seconds, and the records it
// held past a cut or under a changed name would otherwise be gone for good. The next save replaces
// it rather than rotating it into "state.back", where the next start would only set it aside again.
void tellDamagedLoad(const SaveFileView& view, bool isCurrent) {
  const SaveFileShape& shape = view.shape;
  const char* loaded = "only its complete chunks are loaded";
  if (shape.verdict == SAVE_HEADER_ONLY) loaded = "its records and digest are whole, so it is loaded";
  if (shape.verdict == SAVE_DIGEST_FAILED) loaded = "it is loaded as it is";
  if (shape.verdict == SAVE_MISNAMED)
    loaded = shape.listAt > 0 ? "its records are loaded under the names they were written with"
                              : "only the records whose names a save chunk has are loaded";
  char keptAs[kKeptNameChars];
  if (!keepCopy(view.path, keptAs)) {
    tellPlayer("%s is damaged (%s) and no whole save is left: %s (no copy of it could be kept)", view.path,
               shape.fault, loaded);
    return;
  }
  if (isCurrent) g_save.currentIsNoSave = true;
  tellPlayer("%s is damaged (%s) and no whole save is left: %s; a copy of it is kept as %s", view.path, shape.fault,
             loaded, keptAs);
}

// Ends the start over save files this user cannot read and could not move aside (or, with
// nothing else to load, did not), naming each with the system's reason and what to do; the files
// stay as they are. loaded: the file that could have been played, or null.
void endStartOverUnreadable(SaveFileView (&files)[2], const char* loaded) {
  char named[2 * kToldLineChars / 4] = "";
  for (const SaveFileView& view : files) {
    if (view.shape.verdict != SAVE_NO_ACCESS) continue;
    const size_t used = std::strlen(named);
    std::snprintf(named + used, sizeof named - used, "%s%s (%s)", used ? " and " : "", view.path, view.shape.fault);
  }
  LogPrint(LOG_SAVE_LOAD, "ERROR: the start ends: %s cannot be read by this user", named);
  if (loaded)
    RefuseStart("%s cannot be read by this user and could not be moved aside, so a save from %s would replace it. "
                "Give the game's user read and write access to the data folder and its files; nothing was changed.",
                named, loaded);
  else
    RefuseStart("no saved world could be read: %s cannot be read by this user. To play that world, give the "
                "game's user read access; to begin a new world, move it out of the data folder. Nothing was "
                "changed.", named);
}

// Which of "state.bin" and "state.back" gives back the most of the world: a whole file before one
// whose digest failed, and that before a damaged one's complete chunks; "state.bin" on a tie. -1
// when neither gives anything.
int chooseSaveFile(const SaveFileView (&files)[2]) {
  const int current = loadRank(files[0].shape), previous = loadRank(files[1].shape);
  if (current == 0 && previous == 0) return -1;
  return current >= previous ? 0 : 1;
}

// The first building of the pool's active list that stands within reach of the point.
template <typename T>
T* firstNear(const ObjectPool<T>& pool, float (*xOf)(const T*), float (*yOf)(const T*), float x, float y) {
  for (T* building = pool.First(); building; building = pool.Next(building)) {
    const float dx = xOf(building) - x, dy = yOf(building) - y;
    if (dx * dx + dy * dy < kJobTargetReachSquared) return building;
  }
  return nullptr;
}

}  // namespace

bool RegisterChunkLoader(const char* name, LoadChunkFn loader) {
  SaveChunkLoader entry{};
  if (!loader) {
    LogPrint(LOG_SAVE_LOAD, "ERROR: the chunk loader %s has no function", name ? name : "(null)");
    return false;
  }
  if (!copyName(name, entry.name, "loader")) return false;
  entry.load = loader;
  if (g_save.loaders[std::strlen(entry.name)].Append(entry)) return true;
  LogPrint(LOG_SAVE_LOAD, "ERROR: no memory to register the chunk loader %s", entry.name);
  return false;
}

bool RegisterChunkSaver(const char* name, SaveChunkFn saver) {
  SaveChunkSaver entry{};
  if (!saver) {
    LogPrint(LOG_SAVE_LOAD, "ERROR: the chunk saver %s has no function", name ? name : "(null)");
    return false;
  }
  if (!copyName(name, entry.name, "saver")) return false;
  entry.save = saver;
  if (g_save.savers.Append(entry)) return true;
  LogPrint(LOG_SAVE_LOAD, "ERROR: no memory to register the chunk saver %s", entry.name);
  return false;
}

int SaveChunkLoaderCount() {
  int count = 0;
  for (const EntryList<SaveChunkLoader>& list : g_save.loaders) count += list.count;
  return count;
}

int SaveChunkSaverCount() { return g_save.savers.count; }

uint32_t GetSaveCounter() { return g_save.saveCounter; }
void SetSaveCounter(uint32_t count) { g_save.saveCounter = count; }

bool WriteSaveFile() {
  g_save.timings = SaveTimings{};
  g_save.timingStart = QxCrtClockMs();
  // A waiting complete save would be lost under the new one.
  if (const char* waiting = completeInterruptedRotation()) {
    tellSaveFailure(SAVE_FAILURE_PLACE, waiting);
    return false;
  }
  const char* why = nullptr;
  if (const SaveFailure failure = writeTemporaryFile(&why); failure != SAVE_FAILURE_NONE) {
    if (!isFolder(SAVE_FILE_TEMPORARY)) qxcrt::remove(SAVE_FILE_TEMPORARY);
    tellSaveFailure(failure, why);
    return false;
  }
  if (QxCrtReplaceFile(SAVE_FILE_TEMPORARY, SAVE_FILE_READY) != 0) {
    qxcrt::remove(SAVE_FILE_TEMPORARY);
    tellSaveFailure(SAVE_FAILURE_PLACE, renameFailure(SAVE_FILE_TEMPORARY, SAVE_FILE_READY));
    return false;
  }
  syncSaveFolder();
  // A save's file this user cannot read is moved aside before anything replaces or rotates it.
  if (!moveAsideIfUnreadable(SAVE_FILE_CURRENT) || !moveAsideIfUnreadable(SAVE_FILE_PREVIOUS)) {
    qxcrt::remove(SAVE_FILE_READY);
    tellSaveFailure(SAVE_FAILURE_PLACE, isUnreadableFile(SAVE_FILE_CURRENT) ? kCurrentUnreadableStays
                                                                            : kBackUnreadableStays);
    return false;
  }
  keepBackupCopy();
  // A state.bin that could not be kept aside is no save: it is replaced, never rotated over the
  // last good state.back.
  if (fileExists(SAVE_FILE_CURRENT) && !g_save.currentIsNoSave) {
    if (QxCrtReplaceFile(SAVE_FILE_CURRENT, SAVE_FILE_PREVIOUS) != 0) {
      qxcrt::remove(SAVE_FILE_READY);
      tellSaveFailure(SAVE_FAILURE_PLACE, renameFailure(SAVE_FILE_CURRENT, SAVE_FILE_PREVIOUS));
      return false;
    }
    syncSaveFolder();
  }
  // The ready file is complete and synced: whatever stops it here, the next read puts it in place.
  // It does not count as made until then: its orders wait for the next save.
  if (QxCrtReplaceFile(SAVE_FILE_READY, SAVE_FILE_CURRENT) != 0) {
    tellSaveFailure(SAVE_FAILURE_PLACE, renameFailure(SAVE_FILE_READY, SAVE_FILE_CURRENT));
    return false;
  }
  g_save.currentIsNoSave = false;
  if (!syncSaveFolder()) {
    // The save is made, but a power cut may still take its name back: the orders wait on.
    const char* why = FileFailureReason(" - Could not sync ");
    if (tellOnce(TOLD_NOT_SYNCED))
      tellPlayer("the save may not survive a power cut: %s", why ? why : "the save folder could not be synced");
    noteSaveMade();
    return true;
  }
  // Only now does a save hold the awards of the orders waiting for one: confirming them sooner
  // would let a failed save and a crash lose purchased items for good.
  QueueSavedOrdersForConfirm();
  noteSaveMade();
  return true;
}


bool WriteQuitSaveFile() {
  if (WriteSaveFile()) return true;
  // Said every time, not once a run: earlier failures were said as the play went on, and the
  // player who quits must not take this one for a save that was made.
  qxcrt::fprintf(qxcrt::stderr, "Varnok cannot save the world as it ends: %s. The play since the last save is lost.\n",
                 g_save.lastFailure);
  return false;
}

bool CheckSaveFolderWritable() {
  const bool folder = isFolder(SAVE_FILE_TEMPORARY);
  qxcrt::FILE* probe = folder ? nullptr : qxcrt::fopen(SAVE_FILE_TEMPORARY, "wb");
  if (!probe) {
    tellSaveFailure(SAVE_FAILURE_CREATE, folder ? kTemporaryIsFolder : temporaryNotMade());
    return false;
  }
  qxcrt::fclose(probe);
  qxcrt::remove(SAVE_FILE_TEMPORARY);
  return true;
}

void ReadSaveFile() {
  SeamNote("ReadSaveFile");  // a level's tests stand in for the chunk loaders at this point
  if (const char* waiting = completeInterruptedRotation())
    LogPrint(LOG_SAVE_LOAD, "ERROR: the last complete save could not be put in place (%s)", waiting);
  SaveFileView files[2] = {openSaveFile(SAVE_FILE_CURRENT), openSaveFile(SAVE_FILE_PREVIOUS)};
  const int chosen = chooseSaveFile(files);
  // A world this user cannot read is no reason for a new one, which the next save would put over
  // it: with nothing else to load, the start ends and every file stays as it is.
  if (chosen < 0 && (files[0].shape.verdict == SAVE_NO_ACCESS || files[1].shape.verdict == SAVE_NO_ACCESS)) {
    for (SaveFileView& view : files) closeSaveFile(view);
    return endStartOverUnreadable(files, nullptr);
  }
  // What is not loaded and is no whole save goes aside before anything is read, so that no later
  // save can rotate it over a good one.
  for (int i = 0; i < 2; ++i) {
    if (i == chosen) continue;
    if (setAside(files[i])) continue;
    if (files[i].shape.verdict == SAVE_NO_ACCESS) {
      closeSaveFile(files[chosen]);
      return endStartOverUnreadable(files, files[chosen].path);
    }
    if (i == 0) g_save.currentIsNoSave = true;
  }
  if (chosen < 0) {
    if (files[0].shape.verdict != SAVE_ABSENT || files[1].shape.verdict != SAVE_ABSENT)
      tellPlayer("no saved world could be loaded: a new world starts");
    return;
  }
  SaveFileView& view = files[chosen];
  const SaveVerdict other = files[1 - chosen].shape.verdict;
  const bool othersTold = other != SAVE_ABSENT && other != SAVE_WHOLE;
  if (view.shape.verdict == SAVE_WHOLE) {
    // Start-up reads the save twice (the clock first, then the world): the player hears it once.
    if (othersTold && tellOnce(TOLD_LOADED_OTHER)) tellPlayer("the saved world is loaded from %s", view.path);
  } else if (tellOnce(TOLD_DAMAGED_LOAD)) {
    // Nothing better is left: the player keeps what it holds, and hears that it is damaged once.
    tellDamagedLoad(view, chosen == 0);
  } else {
    LogPrint(LOG_SAVE_LOAD, "%s is damaged (%s); it is loaded as no whole save is left", view.path, view.shape.fault);
  }
  loadChunks(view);
  RestoreFollowerJobLinks();
  closeSaveFile(view);
}

Abode* FindAbodeAtJobTarget(float x, float y) {
  return G ? firstNear(G->abodes, AbodeBuildingX, AbodeBuildingY, x, y) : nullptr;
}

Temple* FindTempleAtJobTarget(float x, float y) {
  return G ? firstNear(G->temples, TempleBuildingX, TempleBuildingY, x, y) : nullptr;
}

void RestoreFollowerJobLinks() {
  if (!G) return;
  for (FollowerAgent* agent = G->followers.First(); agent; agent = G->followers.Next(agent)) {
    auto abodeAtTarget = [agent] { return FindAbodeAtJobTarget(FollowerJobTargetX(agent), FollowerJobTargetY(agent)); };
    auto templeAtTarget = [agent] { return FindTempleAtJobTarget(FollowerJobTargetX(agent), FollowerJobTargetY(agent)); };
    switch (FollowerActionCode(agent)) {
      case kActionAtAbode: {
        Abode* abode = abodeAtTarget();
        if (!abode)
          FollowerSetJob(agent, kJobIdle, 0, 0);
        else if (AbodeBuildingState(abode) == kAbodeStateBindsAtOnce)
          FollowerSetWorkBuilding(agent, kActionAtAbode, abode);
        else
          FollowerSetResumePending(agent, 1);
        break;
      }
      case kActionInAbode: {
        Abode* abode = abodeAtTarget();
        if (!abode)
          FollowerSetJob(agent, kJobIdle, 0, 0);
        else
          FollowerSetWorkBuilding(agent, kActionInAbode, abode);
        break;
      }
      case kActionAtTemple:
        FollowerResumeTempleWork(agent, templeAtTarget());
        break;
      case kActionBuildingTemple: {
        Temple* temple = templeAtTarget();
        if (!temple || TempleBuildingState(temple) != kTempleStateBuilding)
          FollowerSetJob(agent, kJobIdle, 0, 0);
        else
          FollowerSetWorkTemple(agent, kActionBuildingTemple, temple);
        break;
      }
      default:
        break;
    }
  }
}

void ReleaseSaveChunkRegistry() { resetSaveState(); }
