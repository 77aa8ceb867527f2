// The loader's settings store: every setting is identified by a section and a key (compared
// without case), filled from the ".qcf" files at start-up and read by every subsystem and, through
// zyrConfigGetInt/zyrConfigGetString and their hash forms, by the applications.
// Readers of section [ZYR] take a built-in default; a missing setting is never an error.
//
// Files are read in this order, later lines winning: the exec stack entry's prepend text,
// "zyr.qcf", "app.qcf" (or "game.qcf" when there is no "app.qcf"), the append text.
// Settings written here: [ZYR] SCREENSIZE, DispAreaQ (the display's area with both sides rounded
// up to a screen-size class), SCREENSIZE_NQ, DispArea (the exact area), before every file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The Config device's own code: a value that is no integer.
constexpr uint32_t ZYR_CONFIG_ERR_PARSE = 6;

constexpr int CONFIG_VALUE_MAX = 256;   // readers copy at most 255 characters
constexpr int CONFIG_TEXT_MAX = 127;    // a stored value or a section name has at most this many
constexpr int CONFIG_LINE_MAX = 1023;   // longer lines are split into further lines

// Hash of a setting: djb2 over the section followed by the key, A-Z folded to a-z.
uint32_t configHash(const char* section, const char* key);

// Stores a value (cut to 127 characters); an existing setting is replaced only when replace is
// set. 0 on success.
int configSet(const char* section, const char* key, const char* value, bool replace);
// Looks a setting up without recording an error; out holds CONFIG_VALUE_MAX characters.
int configFind(const char* section, const char* key, char* out);
int configFindHash(uint32_t hash, char* out);

// Readers of section [ZYR].
int configGetIntDefault(const char* key, int defaultValue);
// 0 when found and an integer; out is untouched otherwise.
int configGetIntOut(const char* key, int* out);
// buffer (CONFIG_VALUE_MAX characters) keeps the default when the setting is missing.
void configGetStringDefault(const char* key, char* buffer);
// The low byte of the value read as an integer (so 256 reads as false), or the default.
bool configGetBool(const char* key, bool defaultValue);
// Try (sections[0], keys[0]), (sections[1], keys[1] or the last key) ... until both lists are
// used up; the first found wins. Every miss records its not-found error.
int configGetStringAlternatives(const char* const* sections, int sectionCount,
                                const char* const* keys, int keyCount, char* out);
int configGetIntAlternatives(const char* const* sections, int sectionCount,
                             const char* const* keys, int keyCount, int* out);

// Integer texts of the configuration: leading white space skipped; "true"/"on" are 1,
// "false"/"off" 0 (any case, as prefixes); otherwise a decimal, 0x hexadecimal or 0 octal number,
// optionally signed, with any trailing text ignored. False when the text is no integer.
bool configParseInteger(const char* text, int32_t* out);
// A setting whose value must lie in [low, high] (a size, where a wrapped value would be taken as
// another size): one whole number (decimal, 0x hexadecimal or 0 octal, optionally signed) with
// nothing after it but blanks, and no 32-bit wrap; a size has no "true" or "off", and "1e9" is
// not 1. Anything else (no integer, trailing text, out of range) is reported through the loader's error report, naming
// the setting and the range, and gives false with out untouched.
bool configIntegerInRange(const char* key, const char* text, int64_t low, int64_t high, int64_t* out);

// Parses one configuration text (a file's contents, or a prepend/append text) into the store,
// with the facts its conditions test. A null text records "Null pointer for Config file." and
// returns 1.
int configParseFile(const char* text, size_t length, const char* osName, const char* deviceClass,
                    int32_t deviceId, const char* fileName);
// The same with this loader's own identity.
int configParseText(const char* text, size_t length, const char* fileName);
// Reads the configuration files in their order, with the exec stack entry's prepend and append
// texts around them. Missing files are reported and do not stop the start-up.
int configReadFiles(const char* prepend, const char* append);
// The one place that fetches a configuration file's contents. False when it does not exist; a
// file that is there but cannot be read counts as found, with unreadable set, no contents and a
// line on stderr that says so.
bool configFileLoad(const char* name, std::string* contents, bool* unreadable = nullptr);

// The identity that conditions test: OS "WINDOWS", the device class text (empty), the device
// identifier number and text.
const char* configOsName();
const char* configDeviceClass();
int32_t configDeviceIdNumber();
const char* configDeviceIdText();

// Size of the primary display: the X11 root window when a display can be opened, otherwise the
// fixed desktop size of 1280 x 720. Asked once per start of the Config subsystem.
void configScreenSize(int* width, int* height);
// Makes configScreenSize answer the given size (0 x 0 goes back to asking the display).
void configScreenSizeOverride(int width, int height);
// The screen-size class of one dimension: the first of the standard dimensions not below it.
int configScreenDimensionClass(int dimension);
// "QCIF" .. "XGA" for a display area, or null above 1,310,720 pixels.
const char* configScreenAreaClass(int64_t area);
