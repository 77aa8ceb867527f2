// The stand-in engine's sound banks: small text files of our own (format in BANKS.md beside this
// file) that map event ids to WAV files of the data folder. This reader only checks and splits the
// text; the engine loads the WAVs a bank names.
//
// Outside data: everything is bounded by the text given (its size, SOUND_BANK_LINE_MAX characters
// a line, SOUND_BANK_MAX_ENTRIES entries), and a bank with any bad line is refused whole, with the
// line's number in the error text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t SOUND_BANK_MAX_BYTES = 1u << 20;
constexpr size_t SOUND_BANK_LINE_MAX = 512;   // characters, without the line end
constexpr size_t SOUND_BANK_MAX_ENTRIES = 4096;
constexpr size_t SOUND_PATH_MAX = 127;        // the loader's paths are shorter than 128 characters

enum SoundBus : uint8_t { SOUND_BUS_MUSIC = 0, SOUND_BUS_SFX = 1, SOUND_BUS_DIALOG = 2, SOUND_BUS_COUNT = 3 };

struct SoundBankEntry {
  bool stop;           // a stop line: stops `target` on the object the event is posted on
  uint32_t id;         // the event's id
  uint32_t target;     // stop lines: the play event's id
  std::string key;     // as written, for reports
  std::string wav;     // play lines: the WAV's name, relative to the bank folder
  bool loop;
  SoundBus bus;
  int line;            // 1-based line number
};

struct SoundBankText {
  std::vector<SoundBankEntry> entries;
};

// The documented hash of an event name: 32-bit FNV-1a over the name's bytes with A-Z taken as a-z
// (offset basis 2166136261, prime 16777619).
uint32_t SoundNameId(std::string_view name);

// A key: "0x" and one to eight hex digits is that id; a name of letters, digits and '_' is its
// SoundNameId. False for anything else.
bool SoundKeyId(std::string_view key, uint32_t* id);

// A name inside the data folder: not empty, relative, '/' separators only, no ".." component, no
// drive (no ':'), printable characters only. False with the reason otherwise.
bool SoundDataPathOk(std::string_view path, std::string* why);

// Splits and checks a bank's text. False with "line N: ..." in *error, and *out left empty,
// when any line is bad; duplicate event ids within the text are bad lines too.
bool SoundBankParse(const char* text, size_t size, SoundBankText* out, std::string* error);
