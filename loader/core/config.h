// The loader's settings store: every setting is identified by a section and a key (compared
// without case), filled from the ".qcf" files at start-up and read by every subsystem.
// Readers of section [ZYR] take a built-in default; a missing setting is never an error.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int CONFIG_VALUE_MAX = 256;  // readers copy at most 255 characters

// Hash of a setting: djb2 over the section followed by the key, A-Z folded to a-z.
uint32_t configHash(const char* section, const char* key);

int configSet(const char* section, const char* key, const char* value, bool replace);
// Looks a setting up without recording an error; out holds CONFIG_VALUE_MAX characters.
int configFind(const char* section, const char* key, char* out);
int configFindHash(uint32_t hash, char* out);

int configGetIntDefault(const char* key, int defaultValue);
int configGetIntOut(const char* key, int* out);
void configGetStringDefault(const char* key, char* buffer);
bool configGetBool(const char* key, bool defaultValue);
// Tries (section[0], key[0]), (section[1], key[1] or the last key) ... until both lists end.
int configGetStringAlternatives(const char* const* sections, int sectionCount,
                                const char* const* keys, int keyCount, char* out);

// Parses one configuration text (a file's contents, or a prepend/append text).
int configParseText(const char* text, size_t length, const char* fileName);
// Reads the configuration files of the data folder in their order, with the exec stack entry's
// prepend and append texts around them.
int configReadFiles(const char* prepend, const char* append);
