#include "save/save_file.h"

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

namespace {

constexpr int kNameLengths = SAVE_CHUNK_NAME_SIZE;  // one loader array per name length 0..59
constexpr int32_t kEndRecordLength = MD5_DIGEST_BYTES;
constexpr long kHeaderBytes = 8;
constexpr float kJobTargetReachSquared = 0.01f;  // within 0.1 units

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

struct SaveState {
  EntryList<SaveChunkLoader> loaders[kNameLengths];  // by name length: a look-up compares only names that can match
  EntryList<SaveChunkSaver> savers;                  // in registration order, which is file order
  uint32_t saveCounter;
};
constinit SaveState g_save{};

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
// rename done, so it is reported and the save goes on.
void syncSaveFolder() {
  if (QxCrtSyncFolder("") != 0) LogPrint(LOG_SAVE_LOAD, "ERROR: the save folder could not be synced");
}

// ---- the shape of a file: its records checked before any loader sees one --------------------

struct SaveFileShape {
  bool whole;
  const char* fault;  // why the file is not whole
  long faultAt;       // the offset of the record that broke
  long validEnd;      // the end of the last complete record; 0 when even the header is cut
};

SaveFileShape examineSaveFile(qxcrt::FILE* file) {
  SaveFileShape shape{false, nullptr, 0, 0};
  if (qxcrt::fseek(file, 0, SEEK_END) != 0) {
    shape.fault = "its size could not be read";
    return shape;
  }
  const long size = qxcrt::ftell(file);
  uint8_t head[SAVE_RECORD_HEAD_BYTES];
  if (size < kHeaderBytes || qxcrt::fseek(file, 0, SEEK_SET) != 0 || !readAll(file, head, kHeaderBytes)) {
    shape.fault = "the header is cut short";
    return shape;
  }
  shape.validEnd = kHeaderBytes;
  // Neither loads a chunk, so there is nothing in them to check.
  if (wordAt(head) != SAVE_FILE_VERSION || wordAt(head + 4) != 0) {
    shape.whole = true;
    return shape;
  }
  bool sawEnd = false;
  long at = kHeaderBytes;
  while (at < size) {
    shape.faultAt = at;
    if (size - at < SAVE_RECORD_HEAD_BYTES || !readAll(file, head, SAVE_RECORD_HEAD_BYTES)) {
      shape.fault = "a record is cut short";
      return shape;
    }
    if (!std::memchr(head, 0, SAVE_CHUNK_NAME_SIZE)) {
      shape.fault = "a chunk name has no end within its 60 bytes";
      return shape;
    }
    const auto length = static_cast<int32_t>(wordAt(head + SAVE_CHUNK_NAME_SIZE));
    if (length < 0) {
      shape.fault = "a chunk length is negative";
      return shape;
    }
    if (length > size - at - SAVE_RECORD_HEAD_BYTES) {
      shape.fault = "a chunk runs past the end of the file";
      return shape;
    }
    if (head[0] == 0) {
      if (length < kEndRecordLength) {
        shape.fault = "the end record is too short to hold a digest";
        return shape;
      }
      sawEnd = true;
    }
    at += SAVE_RECORD_HEAD_BYTES + length;
    if (qxcrt::fseek(file, at, SEEK_SET) != 0) {
      shape.fault = "a record could not be reached";
      return shape;
    }
    shape.validEnd = at;
  }
  if (!sawEnd) {
    shape.faultAt = at;
    shape.fault = "the end record is missing";
    return shape;
  }
  shape.whole = true;
  return shape;
}

// A file opened for reading with its shape; file is null when it could not be opened.
struct SaveFileView {
  qxcrt::FILE* file;
  SaveFileShape shape;
};

SaveFileView openSaveFile(const char* path) {
  SaveFileView view{qxcrt::fopen(path, "rb"), {}};
  if (view.file) view.shape = examineSaveFile(view.file);
  return view;
}

void closeSaveFile(SaveFileView& view) {
  if (view.file) qxcrt::fclose(view.file);
  view.file = nullptr;
}

void logFault(const char* path, const SaveFileShape& shape, const char* outcome) {
  LogPrint(LOG_SAVE_LOAD, "%s is damaged (%s at byte %ld); %s", path, shape.fault, shape.faultAt, outcome);
}

// A complete save left as the ready file goes in place, as the interrupted rotation would have
// put it. A damaged ready file is removed: it is no save and would hold up the next one. Null, or
// why a whole ready file is still waiting.
const char* completeInterruptedRotation() {
  SaveFileView ready = openSaveFile(SAVE_FILE_READY);
  if (!ready.file) return nullptr;
  const SaveFileShape shape = ready.shape;
  closeSaveFile(ready);
  if (!shape.whole) {
    logFault(SAVE_FILE_READY, shape, "it was removed");
    qxcrt::remove(SAVE_FILE_READY);
    return nullptr;
  }
  if (fileExists(SAVE_FILE_CURRENT)) {
    if (QxCrtReplaceFile(SAVE_FILE_CURRENT, SAVE_FILE_PREVIOUS) != 0) return "state.bin could not become state.back";
    syncSaveFolder();
  }
  if (QxCrtReplaceFile(SAVE_FILE_READY, SAVE_FILE_CURRENT) != 0)
    return "temporarysavefileready.bin could not become state.bin";
  syncSaveFolder();
  return nullptr;
}

// ---- writing ------------------------------------------------------------------------------

// Writes one chunk record: the saver's block, or an empty record when the saver failed. False when
// a write failed or the saver refused the save.
bool writeChunk(qxcrt::FILE* file, const SaveChunkSaver& saver, Md5Context& md5) {
  int32_t length = -1;
  uint8_t* block = saver.save(&length);
  if (length == SAVE_CHUNK_REFUSED) {
    qxcrt::free(block);
    LogPrint(LOG_SAVE_LOAD, "ERROR: %s refused to be saved; nothing is written", saver.name);
    return false;
  }
  if (length < 0 || (length > 0 && !block)) {
    LogPrint(LOG_SAVE_LOAD, "ERROR: saving system is not saving %s because the length is wrong", saver.name);
    length = 0;
  }
  md5.Update(block, static_cast<size_t>(length));
  LogPrint(LOG_SAVE_LOAD, "SAVING: %s with size %d @ %d", saver.name, length, static_cast<int>(qxcrt::ftell(file)));
  const bool written = writeAll(file, saver.name, SAVE_CHUNK_NAME_SIZE) &&
                       writeWord(file, static_cast<uint32_t>(length)) &&
                       writeAll(file, block, static_cast<size_t>(length));
  qxcrt::free(block);
  return written;
}

// The whole temporary file, flushed to the disk and closed. Null, or what failed.
const char* writeTemporaryFile() {
  qxcrt::FILE* file = qxcrt::fopen(SAVE_FILE_TEMPORARY, "wb");
  if (!file) return "it could not be created";
  Md5Context md5;
  Md5Start(&md5);
  const char* failed = nullptr;
  if (!writeWord(file, SAVE_FILE_VERSION) || !writeWord(file, 0)) failed = "the header could not be written";
  for (int i = 0; i < g_save.savers.count && !failed; ++i)
    if (!writeChunk(file, g_save.savers.items[i], md5)) failed = "a chunk could not be written";
  if (!failed) {
    md5.Final();
    const char end[SAVE_CHUNK_NAME_SIZE] = {};
    if (!writeAll(file, end, sizeof end) || !writeWord(file, kEndRecordLength) ||
        !writeAll(file, md5.digest, MD5_DIGEST_BYTES))
      failed = "the end record could not be written";
  }
  if (!failed && qxcrt::fflush(file) != 0) failed = "it could not be flushed";
  if (!failed && qxcrt::fsync(qxcrt::fileno(file)) != 0) failed = "it could not be synced";
  if (qxcrt::fclose(file) != 0 && !failed) failed = "it could not be closed";
  return failed;
}

void keepBackupCopy() {
  if (GetSaveCounter() % SAVE_BACKUP_INTERVAL != 0 || !fileExists(SAVE_FILE_CURRENT)) return;
  char backup[32];
  std::snprintf(backup, sizeof backup, SAVE_BACKUP_FORMAT, static_cast<int>(GetSaveCounter() / SAVE_BACKUP_INTERVAL));
  // CopyFile removes a partial copy itself; the save goes on without one.
  if (CopyFile(SAVE_FILE_CURRENT, backup, SAVE_COPY_BUFFER_BYTES) != COPY_FILE_OK)
    LogPrint(LOG_SAVE_LOAD, "ERROR: the backup copy %s could not be made", backup);
}

// ---- reading ------------------------------------------------------------------------------

const SaveChunkLoader* findLoader(const char* name) {
  const size_t length = std::strlen(name);
  const EntryList<SaveChunkLoader>& list = g_save.loaders[length];
  for (int i = 0; i < list.count; ++i)
    if (std::memcmp(list.items[i].name, name, length + 1) == 0) return &list.items[i];
  return nullptr;
}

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

// Hands every record up to validEnd to its loader. The shape has checked each name and length
// against the file's size, so no loader sees a byte that was not read.
void loadChunks(qxcrt::FILE* file, long validEnd) {
  Md5Context md5;
  Md5Start(&md5);
  while (qxcrt::ftell(file) < validEnd) {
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
    if (name[0])
      md5.Update(data, static_cast<size_t>(length));
    else
      checkDigest(md5, data);
    if (const SaveChunkLoader* loader = findLoader(name)) {
      LogPrint(LOG_SAVE_LOAD, "Loading key: %s size %d @ %d", name, length, static_cast<int>(at));
      loader->load(length, data);
    }
    qxcrt::free(data);
  }
}

// The file to read: "state.bin" when whole, else a whole "state.back", else whichever exists, of
// which only the complete records are read.
SaveFileView chooseSaveFile() {
  SaveFileView current = openSaveFile(SAVE_FILE_CURRENT);
  if (current.file && current.shape.whole) return current;
  SaveFileView previous = openSaveFile(SAVE_FILE_PREVIOUS);
  if (previous.file && previous.shape.whole) {
    if (current.file) logFault(SAVE_FILE_CURRENT, current.shape, "state.back is read instead");
    closeSaveFile(current);
    return previous;
  }
  SaveFileView& damaged = current.file ? current : previous;
  if (damaged.file) {
    logFault(current.file ? SAVE_FILE_CURRENT : SAVE_FILE_PREVIOUS, damaged.shape,
             "no whole save is left, so only its complete chunks are read");
  }
  SaveFileView chosen = damaged;
  damaged.file = nullptr;
  closeSaveFile(current);
  closeSaveFile(previous);
  return chosen;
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
  // A waiting complete save would be lost under the new one.
  if (const char* waiting = completeInterruptedRotation()) {
    LogPrint(LOG_SAVE_LOAD, "ERROR: the save was not written: an earlier save waits to be put in place (%s)", waiting);
    return false;
  }
  if (const char* failed = writeTemporaryFile()) {
    qxcrt::remove(SAVE_FILE_TEMPORARY);
    LogPrint(LOG_SAVE_LOAD, "ERROR: the save failed: %s %s; the last save stands", SAVE_FILE_TEMPORARY, failed);
    return false;
  }
  if (QxCrtReplaceFile(SAVE_FILE_TEMPORARY, SAVE_FILE_READY) != 0) {
    qxcrt::remove(SAVE_FILE_TEMPORARY);
    LogPrint(LOG_SAVE_LOAD, "ERROR: the save failed: %s could not become %s; the last save stands", SAVE_FILE_TEMPORARY,
             SAVE_FILE_READY);
    return false;
  }
  syncSaveFolder();
  keepBackupCopy();
  if (fileExists(SAVE_FILE_CURRENT)) {
    if (QxCrtReplaceFile(SAVE_FILE_CURRENT, SAVE_FILE_PREVIOUS) != 0) {
      qxcrt::remove(SAVE_FILE_READY);
      LogPrint(LOG_SAVE_LOAD, "ERROR: the save failed: %s could not become %s; the last save stands",
               SAVE_FILE_CURRENT, SAVE_FILE_PREVIOUS);
      return false;
    }
    syncSaveFolder();
  }
  // The ready file is complete and synced: whatever stops it here, the next read puts it in place.
  // It does not count as made until then: its orders wait for the next save.
  if (QxCrtReplaceFile(SAVE_FILE_READY, SAVE_FILE_CURRENT) != 0) {
    LogPrint(LOG_SAVE_LOAD, "ERROR: %s could not become %s; the next read puts it in place", SAVE_FILE_READY,
             SAVE_FILE_CURRENT);
    return false;
  }
  syncSaveFolder();
  // Only now does a save hold the awards of the orders waiting for one: confirming them sooner
  // would let a failed save and a crash lose purchased items for good.
  QueueSavedOrdersForConfirm();
  return true;
}

void ReadSaveFile() {
  SeamNote("ReadSaveFile");  // a level's tests stand in for the chunk loaders at this point
  if (const char* waiting = completeInterruptedRotation())
    LogPrint(LOG_SAVE_LOAD, "ERROR: the last complete save could not be put in place (%s)", waiting);
  SaveFileView view = chooseSaveFile();
  if (!view.file) return;
  uint8_t header[kHeaderBytes];
  const bool headerRead = view.shape.validEnd >= kHeaderBytes && qxcrt::fseek(view.file, 0, SEEK_SET) == 0 &&
                          readAll(view.file, header, sizeof header);
  if (!headerRead || wordAt(header) != SAVE_FILE_VERSION) {
    closeSaveFile(view);
    return;
  }
  if (wordAt(header + 4) == 0) loadChunks(view.file, view.shape.validEnd);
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
