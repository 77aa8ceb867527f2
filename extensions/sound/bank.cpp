/*
 * Turns the text of a sound bank into a list of checked entries, and supplies the key hash and
 * path check that the engine uses as well. The parser walks the text line by line, splits each
 * line into words, and hands them to the event or stop reader by the first word. Entries gather in
 * a local bank that is moved to the caller only after the last line passes, so an error at any
 * point leaves the caller's list empty. The word views point into the caller's text, while the
 * entries keep their own strings.
 */
#include "bank.h"

#include <cstdio>
#include <unordered_set>

namespace {

constexpr uint32_t kFnvBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isNameChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

std::string lineError(int line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// The words of one line (comment cut off), or false with the reason.
bool splitWords(std::string_view line, std::vector<std::string_view>* words, std::string* why) {
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    // A '#' ends the line even in the middle of a word: "music#loud" gives the word "music".
    if (c == '#') break;
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c < 0x21 || c > 0x7e) {
      char text[48];
      std::snprintf(text, sizeof text, "unexpected byte 0x%02X", c);
      *why = text;
      return false;
    }
    const size_t start = i;
    while (i < line.size()) {
      const unsigned char d = static_cast<unsigned char>(line[i]);
      // Stopping at a bad byte leaves it for the next turn of the outer loop, which reports it.
      if (d == ' ' || d == '\t' || d == '\r' || d == '#' || d < 0x21 || d > 0x7e) break;
      ++i;
    }
    words->push_back(line.substr(start, i - start));
  }
  return true;
}

// Reads 'event <key> <wav>' followed by the options loop and bus in either order, each at most
// once. Without a bus option the sound goes to the sfx bus.
bool parseEvent(const std::vector<std::string_view>& w, SoundBankEntry* e, std::string* why) {
  if (w.size() < 3) {
    *why = "an event line needs a key and a WAV name";
    return false;
  }
  if (!SoundKeyId(w[1], &e->id)) {
    *why = "bad key '" + std::string(w[1]) + "'";
    return false;
  }
  e->key = w[1];
  std::string pathWhy;
  if (!SoundDataPathOk(w[2], &pathWhy)) {
    *why = "WAV name '" + std::string(w[2]) + "' " + pathWhy;
    return false;
  }
  e->wav = w[2];
  e->bus = SOUND_BUS_SFX;
  bool sawLoop = false, sawBus = false;
  for (size_t i = 3; i < w.size(); ++i) {
    if (w[i] == "loop" && !sawLoop) {
      // A second "loop" fails the test above and falls through to the 'unexpected' error, as does
      // a second "bus" or a "bus" with no name after it.
      e->loop = sawLoop = true;
    } else if (w[i] == "bus" && !sawBus && i + 1 < w.size()) {
      sawBus = true;
      const std::string_view bus = w[++i];
      if (bus == "music") e->bus = SOUND_BUS_MUSIC;
      else if (bus == "sfx") e->bus = SOUND_BUS_SFX;
      else if (bus == "dialog") e->bus = SOUND_BUS_DIALOG;
      else {
        *why = "unknown bus '" + std::string(bus) + "'";
        return false;
      }
    } else {
      *why = "unexpected '" + std::string(w[i]) + "'";
      return false;
    }
  }
  return true;
}

// The target is only checked as a key. It may name an event defined later, in another bank, or
// nowhere.
bool parseStop(const std::vector<std::string_view>& w, SoundBankEntry* e, std::string* why) {
  if (w.size() != 3) {
    *why = "a stop line is 'stop <key> <play key>'";
    return false;
  }
  e->stop = true;
  if (!SoundKeyId(w[1], &e->id)) {
    *why = "bad key '" + std::string(w[1]) + "'";
    return false;
  }
  if (!SoundKeyId(w[2], &e->target)) {
    *why = "bad key '" + std::string(w[2]) + "'";
    return false;
  }
  e->key = w[1];
  return true;
}

}  // namespace

uint32_t SoundNameId(std::string_view name) {
  uint32_t h = kFnvBasis;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Folding case makes "Play_Step" and "play_step" the same id, so names that differ only in
    // case collide as duplicates.
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    h = (h ^ c) * kFnvPrime;
  }
  return h;
}

bool SoundKeyId(std::string_view key, uint32_t* id) {
  // Anything starting with 0x is read as hex and does not fall back to a name: "0xyz" is refused,
  // not hashed.
  if (key.size() >= 2 && key[0] == '0' && (key[1] == 'x' || key[1] == 'X')) {
    const std::string_view digits = key.substr(2);
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t value = 0;
    for (char c : digits) {
      if (!isHex(c)) return false;
      // Setting bit 0x20 turns 'A'-'F' into 'a'-'f'. For "0x1F" the value goes 1, then 1 * 16 + 15
      // = 31. Eight digits at most keep it within 32 bits.
      value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    *id = value;
    return true;
  }
  if (key.empty()) return false;
  for (char c : key)
    if (!isNameChar(c)) return false;
  *id = SoundNameId(key);
  return true;
}

bool SoundDataPathOk(std::string_view path, std::string* why) {
  if (path.empty()) return *why = "is empty", false;
  if (path.size() > SOUND_PATH_MAX) return *why = "is too long", false;
  if (path[0] == '/') return *why = "is absolute", false;
  for (char c : path) {
    if (c == '\\') return *why = "has a backslash", false;
    if (c == ':') return *why = "names a drive", false;
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
      return *why = "has an unprintable character", false;
  }
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Whole components are compared, so "a/../b" is refused while "a..b" passes. Empty components
    // pass too, which lets a folder name end in '/'.
    if (path.substr(start, end - start) == "..") return *why = "leaves its folder ('..')", false;
    start = end + 1;
  }
  return true;
}

bool SoundBankParse(const char* text, size_t size, SoundBankText* out, std::string* error) {
  out->entries.clear();
  if (size > SOUND_BANK_MAX_BYTES) {
    *error = "larger than " + std::to_string(SOUND_BANK_MAX_BYTES) + " bytes";
    return false;
  }
  SoundBankText bank;
  std::unordered_set<uint32_t> ids;
  std::vector<std::string_view> words;
  size_t at = 0;
  int lineNumber = 0;
  while (at < size) {
    ++lineNumber;
    size_t end = at;
    while (end < size && text[end] != '\n') ++end;
    const std::string_view line(text + at, end - at);
    at = end + 1;
    std::string why;
    // A '\r' before the line end counts towards the limit, as does a comment.
    if (line.size() > SOUND_BANK_LINE_MAX) {
      *error = lineError(lineNumber, "longer than " + std::to_string(SOUND_BANK_LINE_MAX) + " characters");
      return false;
    }
    if (!splitWords(line, &words, &why)) {
      *error = lineError(lineNumber, why);
      return false;
    }
    if (words.empty()) continue;
    SoundBankEntry entry{};
    entry.line = lineNumber;
    bool ok;
    if (words[0] == "event") ok = parseEvent(words, &entry, &why);
    else if (words[0] == "stop") ok = parseStop(words, &entry, &why);
    else {
      ok = false;
      why = "unknown keyword '" + std::string(words[0]) + "'";
    }
    if (!ok) {
      *error = lineError(lineNumber, why);
      return false;
    }
    // Ids are compared, not spellings, so a hex key clashes with a name that hashes to the same
    // value.
    if (!ids.insert(entry.id).second) {
      *error = lineError(lineNumber, "event '" + entry.key + "' is defined twice");
      return false;
    }
    if (bank.entries.size() >= SOUND_BANK_MAX_ENTRIES) {
      *error = lineError(lineNumber, "more than " + std::to_string(SOUND_BANK_MAX_ENTRIES) + " entries");
      return false;
    }
    bank.entries.push_back(std::move(entry));
  }
  *out = std::move(bank);
  return true;
}
