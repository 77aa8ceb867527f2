// Data files the game server holds: the list of their names and hashes it announces (message
// 259), a file's hash asked for and answered (16), a file asked for (17) and its answer (18). A
// file the server supplies is kept under "Received/" (the file device lower-cases paths, so this is
// also "received/"); the data loading decides, file by file, what to fetch (FetchDataFileFromServer).
//
// An answer is written only while a request is pending and only under the name that request asked
// for: the server can never place a file the game did not ask for. Names are components of
// [A-Za-z0-9_.-] joined by "/" (no "..", no empty component, nothing absolute, no "\" or ":"), and
// "Received/<name>" must fit ASSET_PATH_SIZE.
//
// The file in use is kept until its replacement is verified: an answer goes to "<path>.download",
// and only when that file's hash equals the expected one (the hash the request expects, else the
// server's listed hash, else the hash the answer carries) does it replace the file in use, in one
// rename. An error answer, a wrong hash or a dropped connection leaves the old file as it was.
//
// A file's 64-bit hash is the first 8 bytes of its SHA-1 digest as a little-endian number.
#pragma once
#include <cstdint>

#include "online/bit_stream.h"

constexpr uint64_t ASSET_HASH_NO_LIST = 0xFFFFFFFFFFFFFFFBull;  // no list has come yet
constexpr uint64_t ASSET_HASH_NONE = ~0ull;  // not in the list, or the server has no such file
constexpr int ASSET_PATH_SIZE = 256;         // "Received/<name>" with its zero
constexpr char ASSET_RECEIVED_FOLDER[] = "Received/";
constexpr char ASSET_DOWNLOAD_SUFFIX[] = ".download";

// What became of the pending request's answer.
enum AssetAnswer : int32_t {
  ASSET_ANSWER_NONE = 0,        // none yet
  ASSET_ANSWER_STORED = 1,      // verified and in place
  ASSET_ANSWER_MISSING = 2,     // the server has no such file
  ASSET_ANSWER_WRONG_HASH = 3,  // written, but its hash was not the expected one: discarded
};

// Whether the name may be asked for and stored (the rule above, its length included).
bool IsSafeAssetName(const char* name);
// "Received/<name>" into out; false for an unsafe name or one that does not fit.
bool FormReceivedPath(const char* name, char out[ASSET_PATH_SIZE]);

// True when the list is empty (nothing is known yet), otherwise whether it names the file.
bool HasServerAssetHash(const char* name);
// ASSET_HASH_NO_LIST while the list is empty, ASSET_HASH_NONE for a name it lacks.
uint64_t GetServerAssetHash(const char* name);
uint32_t ServerAssetHashCount();

// Send message 16 and 17; false (with a log line, nothing sent) for a name that is not safe or
// does not fit the message.
bool RequestAssetHash(const char* name);
bool RequestAsset(const char* name);

// The last hash answer: 0 while none is waiting, ASSET_HASH_NONE after an error answer.
uint64_t GetLastAssetHash();
void ClearLastAssetHash();

// Marks a request for the name as pending (after RequestAsset); expectedHash 0 leaves the check to
// the list or the answer's own hash.
void MarkAssetRequestPending(const char* name, uint64_t expectedHash);
void ClearAssetRequestPending();
bool IsAssetRequestPending();
AssetAnswer GetAssetAnswer();

// Makes every folder on the path before its last "/" ("Received/a/b.csv": "Received", then
// "Received/a"); folders that exist are no failure. False for a path without "/" or a folder that
// cannot be made.
bool MakeAssetDirectories(const char* path);
// The file's 64-bit hash; 0 when it cannot be opened or read.
uint64_t HashFile64(const char* path);

// The link's handlers of messages 16, 18 and 259 (reader over the whole message); false when the
// message is malformed and is to be dropped.
bool HandleAssetHashAnswer(BitStream& reader);
bool HandleAssetData(BitStream& reader);
bool HandleAssetHashList(BitStream& reader);
