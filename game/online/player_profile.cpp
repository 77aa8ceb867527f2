/*
 * Keeps the player's names, clan tables and sent messages in one module-wide g_profile, which the
 * reset hook replaces with an empty one. Persona names and the names in G pass through
 * boundedLength, which does the UTF-8 cut, while getters return copies, except GetMessageLog,
 * which exposes the live log.
 */
#include "online/player_profile.h"

#include <cstring>
#include <functional>
#include <map>

#include "frame/game_reset.h"
#include "frame/world.h"

namespace {

template <typename T>
using List = std::vector<T, qxcrt::Allocator<T>>;
// std::less<> lets find take a plain const char* without building a ProfileText for each lookup.
template <typename V>
using TextMap = std::map<ProfileText, V, std::less<>, qxcrt::Allocator<std::pair<const ProfileText, V>>>;

struct ClanDescription {
  ProfileText text;
  ProfileText secondText;
  List<ProfileText> lines;
};

struct ProfileState {
  ProfileText personaName;
  ProfileText profileName;
  List<ProfileText> clanList;
  TextMap<int32_t> clanCosts;
  TextMap<ClanDescription> clanDescriptions;
  MessageLog messageLog;
};
ProfileState g_profile;

void resetProfile() { g_profile = ProfileState{}; }
GAME_RESET_HOOK(PlayerProfile, resetProfile);

// How many of the first max bytes of text can be kept without splitting a UTF-8 sequence.
size_t boundedLength(const char* text, size_t max) {
  // Looks one byte past max: a result above max proves that text[max] exists, so the loop below
  // may read it.
  size_t length = strnlen(text, max + 1);
  if (length <= max) return length;
  length = max;
  // Back off over continuation bytes to the lead byte, then drop that lead too when its sequence
  // does not fit whole.
  size_t lead = length;
  while (lead > 0 && (static_cast<uint8_t>(text[lead]) & 0xC0) == 0x80) --lead;
  // With max 255 and a three-byte sequence starting at 254, text[255] is a continuation byte, so
  // lead steps back and 254 is returned. If text[255] starts a new character, all 255 bytes stay.
  return lead;
}

ProfileText boundedText(const char* text) {
  if (!text) return ProfileText{};
  return ProfileText(text, boundedLength(text, PROFILE_NAME_MAX));
}

}  // namespace

void CopyProfileName(char* field, const char* source) {
  const size_t length = source ? boundedLength(source, PROFILE_NAME_MAX) : 0;
  // Source must not overlap the field, as memcpy requires.
  if (length) std::memcpy(field, source, length);
  field[length] = '\0';
}

ProfileText GetPlayerDisplayName() {
  if (G && G->ChosenName[0]) return ProfileText(G->ChosenName, strnlen(G->ChosenName, PROFILE_NAME_MAX));
  return g_profile.personaName;
}

void SetPersonaName(const char* name) { g_profile.personaName = boundedText(name); }

ProfileText GetProfileName() {
  return g_profile.profileName.empty() ? ProfileText(PROFILE_NAME_FALLBACK) : g_profile.profileName;
}

int32_t GetClanCount() { return static_cast<int32_t>(g_profile.clanList.size()); }

ProfileText GetClanName(int32_t index) {
  // The cast turns -1 into 4294967295, so one comparison refuses negative and too large indexes
  // alike.
  if (static_cast<uint32_t>(index) >= g_profile.clanList.size()) return ProfileText{};
  return g_profile.clanList[static_cast<uint32_t>(index)];
}

int32_t LookupClanCost(const char* name) {
  const auto found = g_profile.clanCosts.find(name ? name : "");
  return found == g_profile.clanCosts.end() ? 0 : found->second;
}

ProfileText LookupClanText(const char* name) {
  const auto found = g_profile.clanDescriptions.find(name ? name : "");
  return found == g_profile.clanDescriptions.end() ? ProfileText{} : found->second.text;
}

void AddChatMessage(const char* text) {
  g_profile.messageLog.push_back(ChatMessage{ProfileText(CHAT_SENDER_SELF), ProfileText(text ? text : "")});
}

const MessageLog& GetMessageLog() { return g_profile.messageLog; }

void SetChosenName(const char* name) {
  if (G) CopyProfileName(G->ChosenName, name);
}

void SetFollowersName(const char* name) {
  if (G) CopyProfileName(G->FollowersName, name);
}
