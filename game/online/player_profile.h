// The player profile: the names the menus, the multiplayer hub and the message panel show, the
// clan tables and the log of messages the player has sent. Free functions over the module's own
// values; the chosen name and the followers' name live in the world record (G->ChosenName,
// G->FollowersName) so that the save keeps them, everything else lives for the run only.
//
// Names reach analytics JSON, store lobby data and WhiteBoard texts, so every name this module
// keeps is cut to 255 bytes (never inside a UTF-8 sequence) and always terminated. Nothing fills the
// profile name or the clan tables: their accessors give the defaults, and the clan menus show them.
//
// Application thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qxcrt/qxcrt.h"

using ProfileText = std::basic_string<char, std::char_traits<char>, qxcrt::Allocator<char>>;

constexpr int PROFILE_NAME_MAX = 255;  // bytes of a name, its NUL not counted
constexpr char PROFILE_NAME_FALLBACK[] = "Billy No-mates";
constexpr char CHAT_SENDER_SELF[] = "ME";

struct ChatMessage {
  ProfileText sender;
  ProfileText text;
};
using MessageLog = std::vector<ChatMessage, qxcrt::Allocator<ChatMessage>>;

// The chosen name once its first byte is set, otherwise the persona name.
ProfileText GetPlayerDisplayName();
// The store persona, or the name typed in the persona entry; null counts as empty.
void SetPersonaName(const char* name);
// The profile name, or PROFILE_NAME_FALLBACK while none is set.
ProfileText GetProfileName();

int32_t GetClanCount();
// Empty for an index that is not below the count (a negative one included).
ProfileText GetClanName(int32_t index);
// 0 for a clan the table does not hold.
int32_t LookupClanCost(const char* name);
// The first text of the clan's description; empty for a clan the table does not hold.
ProfileText LookupClanText(const char* name);

// Appends {"ME", text} to the message log; null counts as empty.
void AddChatMessage(const char* text);
// Read access for the message panel; the log only grows during a run.
const MessageLog& GetMessageLog();

// Write the world record's names (no effect without a world), cut as above.
void SetChosenName(const char* name);
void SetFollowersName(const char* name);

// Copies at most PROFILE_NAME_MAX bytes of source into a field of PROFILE_NAME_BYTES, backing off
// to the start of a UTF-8 sequence the cut would split, and terminates it. Null gives "".
void CopyProfileName(char* field, const char* source);
