/*
 * Asks the server for file hashes and files, and stores a received file only once its hash
 * matches. Requests leave through the two Request functions, and the Handle functions take the
 * answers and record the outcome in g_files, where callers poll for it. MarkAssetRequestPending
 * must come before the file's answer, since HandleAssetData drops data while nothing is pending.
 * File data goes to a download file first, is hashed from there, and only then replaces the copy
 * at the final path.
 */
#include "online/data_files.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "online/server_link.h"
#include "online/server_messages.h"
#include "online/transaction_record.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

constexpr uint32_t kFileErrorExists = 1001;  // the file device's "already exists"
// The SHA-1 length field carries only 32 bits of the bit count.
constexpr long kHashableBytesMax = (1L << 29) - 1;

struct DataFileState {
  MsgAssetHashList* list;  // the server's names and hashes, replaced whole by each list
  uint64_t lastAssetHash;
  char hashRequestName[SERVER_NAME_MAX];  // the name the last hash request asked about
  bool pending;
  char pendingName[SERVER_NAME_MAX];
  // 0 means that the caller gave no hash, and expectedHashFor then looks elsewhere.
  uint64_t expectedHash;
  AssetAnswer answer;
};

DataFileState g_files{};

void resetDataFiles() {
  // Deleted before the assignment, which overwrites the only pointer to the list.
  QxCrtDelete(g_files.list);
  g_files = DataFileState{};
}
GAME_RESET_HOOK(DataFiles, resetDataFiles);

// The slash is left out because IsSafeAssetName treats it as the separator. Backslashes, colons
// and spaces are refused.
bool nameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

// Writes the message into a 256-byte buffer and sends it; false when it does not fit.
template <typename M>
bool sendSmall(M& message, uint32_t* bytes) {
  // Zeroed because WriteBits changes only the bits it writes, so the unused bits of the last byte
  // go out as 0.
  uint8_t buffer[SMALL_MESSAGE_BUFFER_BYTES] = {};
  BitStream writer(buffer, sizeof buffer);
  if (!WriteServerMessage(writer, message)) return false;
  *bytes = writer.GetByteCount();
  SendBitStream(&writer);
  return true;
}

// The name a request may go out under, copied into the message's field.
bool takeRequestName(const char* name, char out[SERVER_NAME_MAX], const char* what) {
  char path[ASSET_PATH_SIZE];
  if (!FormReceivedPath(name, path)) {
    LogPrint(LOG_NETWORK, "Not asking for the %s of \"%.200s\": the name is not one a data file may have.", what,
             name ? name : "");
    return false;
  }
  std::strcpy(out, name);
  return true;
}

uint64_t expectedHashFor(const MsgAssetData& answer) {
  // The caller's hash comes first, then the server's list, and the hash sent with the file only
  // when neither has one. The two marker values are not hashes and must not be compared with a
  // file's.
  if (g_files.expectedHash != 0) return g_files.expectedHash;
  const uint64_t listed = GetServerAssetHash(answer.assetName);
  if (listed != ASSET_HASH_NO_LIST && listed != ASSET_HASH_NONE) return listed;
  return answer.hash;
}

// Writes the bytes to the download file; false (with nothing left behind) when that fails.
bool writeDownload(const char* download, const MsgAssetData& answer) {
  qxcrt::FILE* file = qxcrt::fopen(download, "wb");
  if (!file) return false;
  const size_t size = answer.contents.size;
  const size_t wrote = size ? qxcrt::fwrite(answer.contents.data, 1, size, file) : 0;
  // Buffered bytes may fail to reach the disk only at the close, so its result counts too. The
  // file is closed before a failed download is deleted.
  const bool closed = qxcrt::fclose(file) == 0;
  if (wrote != size || !closed) {
    zyrFileDelete(download);
    return false;
  }
  return true;
}

}  // namespace

bool IsSafeAssetName(const char* name) {
  if (!name || name[0] == '\0') return false;
  // "Received/<name>" and the download file beside it must fit their buffer.
  const size_t length = strnlen(name, ASSET_PATH_SIZE);
  if (sizeof ASSET_RECEIVED_FOLDER - 1 + length + sizeof ASSET_DOWNLOAD_SUFFIX > ASSET_PATH_SIZE) return false;
  size_t componentLength = 0;
  const char* component = name;
  // The terminator ends a component just as a slash does, so the last one gets the same tests.
  // "a//b" fails at the second slash and "maps/../x" at the component "..", while "a..b" passes
  // because only an exact ".." is refused.
  for (const char* c = name;; ++c) {
    if (*c == '/' || *c == '\0') {
      if (componentLength == 0) return false;  // empty: a leading, doubled or trailing "/"
      if (componentLength == 2 && component[0] == '.' && component[1] == '.') return false;
      if (*c == '\0') return true;
      component = c + 1;
      componentLength = 0;
      continue;
    }
    if (!nameCharacter(*c)) return false;
    ++componentLength;
  }
}

bool FormReceivedPath(const char* name, char out[ASSET_PATH_SIZE]) {
  out[0] = '\0';
  if (!IsSafeAssetName(name)) return false;
  // The length test in IsSafeAssetName guarantees that folder, name and terminator fit here, with
  // room for the download suffix.
  std::snprintf(out, ASSET_PATH_SIZE, "%s%s", ASSET_RECEIVED_FOLDER, name);
  return true;
}

// With no list, or an empty one, nothing is known to be missing, so the answer is true.
bool HasServerAssetHash(const char* name) {
  if (!g_files.list || g_files.list->names.empty()) return true;
  return GetServerAssetHash(name) != ASSET_HASH_NONE;
}

uint64_t GetServerAssetHash(const char* name) {
  if (!g_files.list || g_files.list->names.empty()) return ASSET_HASH_NO_LIST;
  if (!name) return ASSET_HASH_NONE;
  // From the end: a name listed twice keeps its later hash.
  for (size_t i = g_files.list->names.size(); i-- > 0;) {
    // The index is valid for both arrays because HandleAssetHashList refuses a list with fewer
    // hashes than names.
    if (std::strcmp(g_files.list->names[i].text, name) == 0) return g_files.list->hashes[i];
  }
  return ASSET_HASH_NONE;
}

uint32_t ServerAssetHashCount() {
  return g_files.list ? static_cast<uint32_t>(g_files.list->names.size()) : 0;
}

bool RequestAssetHash(const char* name) {
  MsgAssetHashRequest request;
  if (!takeRequestName(name, request.assetName, "hash")) return false;
  // HandleAssetHashAnswer accepts only this name, so a second request makes the first one's answer
  // ignored. The last hash is left alone; a caller that waits for a new one clears it first.
  std::strcpy(g_files.hashRequestName, request.assetName);
  uint32_t bytes = 0;
  if (!sendSmall(request, &bytes)) {
    LogPrint(LOG_NETWORK, "The hash request for \"%s\" does not fit its message.", name);
    return false;
  }
  qxcrt::printf("Get hash size is %i\n", static_cast<int>(bytes));
  return true;
}

// Sends the request without marking it pending; that is a separate call.
bool RequestAsset(const char* name) {
  MsgAssetGet request;
  if (!takeRequestName(name, request.assetName, "file")) return false;
  qxcrt::printf("Calling get file [%s]\n", name);
  uint32_t bytes = 0;
  if (!sendSmall(request, &bytes)) {
    LogPrint(LOG_NETWORK, "The file request for \"%s\" does not fit its message.", name);
    return false;
  }
  return true;
}

uint64_t GetLastAssetHash() { return g_files.lastAssetHash; }
void ClearLastAssetHash() { g_files.lastAssetHash = 0; }

void MarkAssetRequestPending(const char* name, uint64_t expectedHash) {
  // A null name or one too long for the field ends any pending request and leaves the expected
  // hash and the answer as they were.
  g_files.pending = name && std::strlen(name) < sizeof g_files.pendingName;
  if (!g_files.pending) return;
  std::strcpy(g_files.pendingName, name);
  g_files.expectedHash = expectedHash;
  g_files.answer = ASSET_ANSWER_NONE;
}

void ClearAssetRequestPending() { g_files.pending = false; }
bool IsAssetRequestPending() { return g_files.pending; }
AssetAnswer GetAssetAnswer() { return g_files.answer; }

bool MakeAssetDirectories(const char* path) {
  if (!path || !std::strchr(path, '/')) {
    qxcrt::printf("Invalid asset path.\n");
    return false;
  }
  char folder[1024];
  // Makes each folder in turn, as a parent must exist before its child. "Received/maps/a.dat"
  // makes "Received" and "Received/maps"; the part after the last slash is the file's name and is
  // not made.
  for (const char* slash = std::strchr(path, '/'); slash; slash = std::strchr(slash + 1, '/')) {
    const size_t length = static_cast<size_t>(slash - path);
    if (length >= sizeof folder) {
      qxcrt::printf("Failed to make directory\n");
      return false;
    }
    std::memset(folder, 0, sizeof folder);
    std::memcpy(folder, path, length);
    if (zyrFileMakeDirectory(folder) != 0 && zyrFileGetError() != kFileErrorExists) {
      qxcrt::printf("Failed to make directory\n");
      return false;
    }
  }
  return true;
}

// Returns 0 when the file cannot be opened, measured, held in memory or read in full.
uint64_t HashFile64(const char* path) {
  qxcrt::FILE* file = path ? qxcrt::fopen(path, "rb") : nullptr;
  if (!file) return 0;
  qxcrt::fseek(file, 0, SEEK_END);
  const long size = qxcrt::ftell(file);
  qxcrt::fseek(file, 0, SEEK_SET);
  uint64_t hash = 0;
  // The largest size, 536870911 bytes, is 4294967288 bits, and one byte more would reach 2^32. A
  // negative size from a failed ftell is also turned away.
  if (size >= 0 && size <= kHashableBytesMax) {
    // One byte more than needed, so an empty file still has a block to point at.
    auto* bytes = static_cast<uint8_t*>(qxcrt::malloc(static_cast<size_t>(size) + 1));
    if (bytes && qxcrt::fread(bytes, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size)) {
      hash = Sha1Hash64(bytes, static_cast<int32_t>(size));
    }
    qxcrt::free(bytes);
  } else {
    LogPrint(LOG_NETWORK, "Not hashing \"%s\": %ld bytes is more than a file hash covers.", path, size);
  }
  qxcrt::fclose(file);
  return hash;
}

bool HandleAssetHashAnswer(BitStream& reader) {
  MsgAssetHashAnswer m;
  if (!ReadServerMessage(reader, m)) return false;
  // A late answer to an earlier request must not pass for the hash of the file asked about now.
  if (std::strcmp(m.assetName, g_files.hashRequestName) != 0) {
    LogPrint(LOG_NETWORK, "Ignoring a hash answer for \"%.200s\" while \"%s\" is asked about.", m.assetName,
             g_files.hashRequestName);
    return true;
  }
  // An error is recorded as ASSET_HASH_NONE, so a waiting caller sees that the server has replied.
  if (m.error) {
    qxcrt::printf("Asset hash has come down for %s ERROR : %i\n", m.assetName, static_cast<int>(m.errorCode));
    g_files.lastAssetHash = ASSET_HASH_NONE;
  } else {
    qxcrt::printf("Received hash of file: %s \n", m.assetName);
    qxcrt::printf("\tRECEIVED HASH : %016" PRIX64 "\n", m.hash);
    g_files.lastAssetHash = m.hash;
  }
  return true;
}

bool HandleAssetHashList(BitStream& reader) {
  // Allocated on the heap because the list outlives this call. The old list is deleted only after
  // the new one has been read and accepted, so a bad message leaves it in use.
  auto* m = QxCrtNew<MsgAssetHashList>();
  if (!m) return false;
  // A list with fewer hashes than names would leave names without a hash: refused whole.
  if (!ReadServerMessage(reader, *m) || m->hashes.size() < m->names.size()) {
    QxCrtDelete(m);
    return false;
  }
  qxcrt::printf("Asset hash list has come down\n");
  QxCrtDelete(g_files.list);
  g_files.list = m;
  return true;
}

// False means only that the message could not be read. Otherwise the request either ends with an
// answer set, or stays pending so that it can be made again.
bool HandleAssetData(BitStream& reader) {
  if (!g_files.pending) return true;
  MsgAssetData m;  // its contents are an owned buffer, freed with the record
  if (!ReadServerMessage(reader, m)) return false;
  if (std::strcmp(m.assetName, g_files.pendingName) != 0) {
    LogPrint(LOG_NETWORK, "Ignoring a file answer for \"%.200s\" while \"%s\" is asked for.", m.assetName,
             g_files.pendingName);
    return true;
  }
  if (!m.found) {
    qxcrt::printf("Asset request failed. Asset doesn't exist\n");
    g_files.answer = ASSET_ANSWER_MISSING;
    g_files.pending = false;
    return true;
  }
  char path[ASSET_PATH_SIZE];
  char download[ASSET_PATH_SIZE];
  // Tested again here because MarkAssetRequestPending checks only the length of the name.
  const bool named = FormReceivedPath(m.assetName, path);
  if (named) std::snprintf(download, sizeof download, "%s%s", path, ASSET_DOWNLOAD_SUFFIX);
  if (!named || !MakeAssetDirectories(path) || !writeDownload(download, m)) {
    // Pending still: the request is made again after a while.
    qxcrt::printf("Asset not written\n");
    return true;
  }
  qxcrt::printf("Asset written \"%s\" (%i bytes)\n", path, static_cast<int>(m.contents.size));
  // Hashed from the disk rather than from the message, so the comparison covers what was actually
  // written.
  const uint64_t hash = HashFile64(download);
  qxcrt::printf("HASH OF %s : %016" PRIX64 "\n", m.assetName, hash);
  g_files.pending = false;
  const uint64_t expected = expectedHashFor(m);
  if (hash != expected) {
    qxcrt::printf("hashes still don't match (%016" PRIx64 " vs %016" PRIx64 ")\n", hash, expected);
    // Only the download goes; an earlier copy at the final path is untouched.
    zyrFileDelete(download);
    g_files.answer = ASSET_ANSWER_WRONG_HASH;
    return true;
  }
  if (zyrFileReplace(download, path) != 0) {
    LogPrint(LOG_NETWORK, "The received \"%s\" could not take the place of the old copy.", path);
    zyrFileDelete(download);
    // The flag was cleared above, so it is set again to let the file be requested once more.
    g_files.pending = true;
    return true;
  }
  g_files.answer = ASSET_ANSWER_STORED;
  return true;
}
