// The settings store and the ".qcf" reader: sections, plain, quoted and computed values,
// comments, long lines and conditional blocks.
#include "config.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clib.h"
#include "drives.h"
#include "entries.h"
#include "errors.h"
#include "loader.h"
#include "paths.h"
#include "report.h"
#include "subsystems.h"

// Last: its macros must not meet the headers above.
#include <X11/Xlib.h>

namespace {

// ---- The store --------------------------------------------------------------------------------

struct Item {
  uint32_t hash;
  uint32_t offset;  // of the value in the pool
};

// Two growable arrays: the items, and one pool of zero-terminated value texts in which equal
// values share one text.
struct Store {
  Item* items;
  uint32_t itemCount, itemCapacity;
  char* pool;
  uint32_t poolLength, poolCapacity;
};

struct ConfigGlobals {
  Store* store;
  bool screenKnown;  // the display was asked since the Config subsystem started
  int screenWidth, screenHeight;
  uint32_t settingsApplied;  // settings the parsed texts gave, over the subsystem's life
};
ConfigGlobals g_config;

// Outlives the subsystem: a test's display size stays until it is lifted.
struct ScreenOverride {
  int width, height;
};
ScreenOverride g_screenOverride;

constexpr int kConfigSubsystem = __builtin_ctz(SUBSYS_CONFIG);

// Arrays grow to the needed length plus an eighth of the capacity (2 while it is small).
uint32_t grownCapacity(uint32_t needed, uint32_t capacity) {
  return needed + (capacity > 15 ? capacity / 8 : 2);
}

template <typename T>
bool reserve(T** array, uint32_t* capacity, uint32_t needed) {
  if (needed <= *capacity) return true;
  const uint32_t grown = grownCapacity(needed, *capacity);
  void* block = std::realloc(*array, static_cast<size_t>(grown) * sizeof(T));
  if (!block) {
    g_outOfMemory = true;
    return false;
  }
  *array = static_cast<T*>(block);
  *capacity = grown;
  return true;
}

const char* lookup(uint32_t hash) {
  Store* s = g_config.store;
  if (!s) return nullptr;
  for (uint32_t i = 0; i < s->itemCount; ++i)
    if (s->items[i].hash == hash) return s->pool + s->items[i].offset;
  return nullptr;
}

// Offset of the text in the pool, adding it when no equal text is there. False when memory is
// short.
bool poolOffset(Store* s, const char* value, uint32_t* offset) {
  for (uint32_t o = 0; o < s->poolLength;) {
    const char* text = s->pool + o;
    if (clibStrcmp(text, value) == 0) {
      *offset = o;
      return true;
    }
    o += static_cast<uint32_t>(clibStrlen(text)) + 1;
  }
  const uint32_t length = static_cast<uint32_t>(clibStrnlen(value, CONFIG_TEXT_MAX));
  if (!reserve(&s->pool, &s->poolCapacity, s->poolLength + length + 1)) return false;
  *offset = s->poolLength;
  clibMemcpy(s->pool + s->poolLength, value, length);
  s->pool[s->poolLength + length] = 0;
  s->poolLength += length + 1;
  return true;
}

int storeSet(uint32_t hash, const char* value, bool replace) {
  Store* s = g_config.store;
  if (!s) return 1;
  Item* existing = nullptr;
  for (uint32_t i = 0; i < s->itemCount && !existing; ++i)
    if (s->items[i].hash == hash) existing = &s->items[i];
  if (existing && !replace) return 0;
  // Values longer than a stored text are cut before they are shared.
  char text[CONFIG_TEXT_MAX + 1];
  clibStrlcpy(text, value, sizeof text);
  uint32_t offset;
  if (!poolOffset(s, text, &offset)) return 1;
  if (existing) {
    existing->offset = offset;
    return 0;
  }
  if (!reserve(&s->items, &s->itemCapacity, s->itemCount + 1)) return 1;
  s->items[s->itemCount++] = {hash, offset};
  return 0;
}

uint32_t hashMore(uint32_t h, const char* text, size_t length) {
  for (size_t i = 0; i < length && text[i]; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    h = h * 33u + c;
  }
  return h;
}

// ---- Small text helpers -----------------------------------------------------------------------

bool isLineSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

const char* skipBlanks(const char* p) {
  while (isBlank(*p)) ++p;
  return p;
}

size_t trimmedLength(const char* text, size_t length) {
  while (length > 0 && isLineSpace(text[length - 1])) --length;
  return length;
}

bool onlySpace(const char* p) {
  for (; *p; ++p)
    if (!isLineSpace(*p)) return false;
  return true;
}

void toUpper(char* text) {
  for (; *text; ++text) *text = static_cast<char>(clibToupper(static_cast<unsigned char>(*text)));
}

// The read is expected to fail now and then: it leaves no error for the application.
bool readIntegerQuietly(const char* section, const char* key, int32_t* out) {
  char text[CONFIG_VALUE_MAX];
  return configFind(section, key, text) == 0 && configParseInteger(text, out);
}

// ---- Conditions -------------------------------------------------------------------------------

struct ParseState {
  uint32_t sectionHash;
  bool sectionValid;
  bool active;
  const char* osName;
  const char* deviceClass;
  int32_t deviceId;
  const char* fileName;
  int line;
};

bool compareOrdered(int64_t left, const char* op, int64_t right) {
  if (!clibStrcmp(op, "<")) return left < right;
  if (!clibStrcmp(op, "<=")) return left <= right;
  if (!clibStrcmp(op, ">")) return left > right;
  if (!clibStrcmp(op, ">=")) return left >= right;
  return false;
}

// "{[section] key op value}"
bool settingTest(const char* p) {
  char section[CONFIG_TEXT_MAX + 1], key[CONFIG_TEXT_MAX + 1], op[3], value[130];
  if (clibSscanf(p, "[%127[^]]] %127[^ \t=<>!] %2[=<>!] \"%129[^\"]", section, key, op, value) != 4 &&
      clibSscanf(p, "[%127[^]]] %127[^ \t=<>!] %2[=<>!] %129[^ \t}]", section, key, op, value) != 4)
    return false;
  const bool equality = !clibStrcmp(op, "==") || !clibStrcmp(op, "!=");
  const bool ordering = !clibStrcmp(op, "<") || !clibStrcmp(op, "<=") || !clibStrcmp(op, ">") ||
                        !clibStrcmp(op, ">=");
  if (!equality && !ordering) return false;
  char setting[CONFIG_VALUE_MAX];
  loaderCallLeave();
  const bool found = zyrConfigGetString(section, key, setting) == 0;
  loaderCallReturn();
  if (!found) return false;
  if (equality) return (clibStricmp(setting, value) == 0) == (op[0] == '=');
  int32_t left, right;
  if (!configParseInteger(setting, &left) || !configParseInteger(value, &right)) return false;
  return compareOrdered(left, op, right);
}

// OS version as major << 16 | minor, 0 when unknown.
int32_t osVersion() {
  loaderCallLeave();
  const int32_t version = zyrDeviceGetInt(13);
  loaderCallReturn();
  return version > 0 ? version : 0;
}

bool osTest(const ParseState& st, const char* values) {
  char name[CONFIG_TEXT_MAX + 1], op[3];
  int32_t major = 0, minor = 0;
  const int n = clibSscanf(values, "%127s %2[=<>] %d.%d", name, op, &major, &minor);
  if (n != 1 && n != 4) return false;
  if (clibStricmp(name, st.osName) != 0) return false;
  if (n == 1) return true;
  // Major first, then minor.
  const int64_t have = osVersion();
  const int64_t want = (static_cast<int64_t>(major) << 16) | (minor & 0xffff);
  if (!clibStrcmp(op, "==")) return have == want;
  return compareOrdered(have, op, want);
}

bool idTest(const ParseState& st, const char* values) {
  char name[CONFIG_TEXT_MAX + 1];
  int32_t lo, hi;
  int used = -1;
  if (clibSscanf(values, "%127s %d - %d%n", name, &lo, &hi, &used) == 3)
    return clibStricmp(name, st.osName) == 0 && st.deviceId >= lo && st.deviceId <= hi;
  if (clibSscanf(values, "%127s%n", name, &used) != 1 || clibStricmp(name, st.osName) != 0) return false;
  const char* p = values + used;
  for (;;) {
    p = skipBlanks(p);
    char text[CONFIG_VALUE_MAX];
    int32_t number;
    int n = -1;
    if (clibSscanf(p, "\"%255[^\"]\"%n", text, &n) == 1 && n > 0) {
      if (clibStricmp(text, configDeviceIdText()) == 0) return true;
    } else if (clibSscanf(p, "%d%n", &number, &n) == 1 && n > 0) {
      if (number == st.deviceId) return true;
    } else {
      // A first item that is neither makes the block inactive; a later one ends the list.
      return false;
    }
    p = skipBlanks(p + n);
    if (*p != ',') return false;
    ++p;
  }
}

bool screenSizeTest(const char* values) {
  if (!clibStrcmp(values, "ANY")) return true;
  int width, height;
  configScreenSize(&width, &height);
  const char* cls = configScreenAreaClass(static_cast<int64_t>(width) * height);
  return cls && !clibStrcmp(values, cls);
}

// "{name=values}" tests of the device.
bool deviceTest(const ParseState& st, const char* p) {
  char name[CONFIG_TEXT_MAX + 1], values[894];
  if (clibSscanf(p, "%127[^=]= %893[^}]", name, values) != 2) return false;
  name[trimmedLength(name, clibStrlen(name))] = 0;
  values[trimmedLength(values, clibStrlen(values))] = 0;
  toUpper(name);
  toUpper(values);
  if (!clibStrcmp(name, "CLASS")) {
    char cls[CONFIG_VALUE_MAX];
    clibStrlcpy(cls, st.deviceClass, sizeof cls);
    toUpper(cls);
    return !clibStrcmp(values, "ANY") || !clibStrcmp(values, cls);
  }
  if (!clibStrcmp(name, "OS")) return !clibStrcmp(values, "ANY") || osTest(st, values);
  if (!clibStrcmp(name, "ID")) return !clibStrcmp(values, "ANY") || idTest(st, values);
  if (!clibStrcmp(name, "SCREENSIZE") || !clibStrcmp(name, "DISPAREAQ")) return screenSizeTest(values);
  return false;
}

// The text after "{": whether the lines up to the next condition apply.
bool condition(const ParseState& st, const char* p) {
  p = skipBlanks(p);
  if (*p == '}') return true;
  if (*p == '[') return settingTest(p);
  return deviceTest(st, p);
}

// ---- Setting lines ----------------------------------------------------------------------------

// Line feed and tab escapes of a value; other backslashes stay.
void unescape(char* value) {
  char* out = value;
  for (const char* in = value; *in; ++in) {
    if (in[0] == '\\' && in[1] == 'n') {
      *out++ = '\n';
      ++in;
    } else if (in[0] == '\\' && in[1] == 't') {
      *out++ = '\t';
      ++in;
    } else {
      *out++ = *in;
    }
  }
  *out = 0;
}

void applySetting(ParseState& st, const char* key, size_t keyLength, const char* value, size_t valueLength) {
  keyLength = trimmedLength(key, keyLength);
  valueLength = trimmedLength(value, valueLength);
  if (!st.active || !st.sectionValid || keyLength == 0) return;
  char text[CONFIG_VALUE_MAX];
  clibMemcpy(text, value, valueLength);
  text[valueLength] = 0;
  unescape(text);
  storeSet(hashMore(st.sectionHash, key, keyLength), text, true);
  ++g_config.settingsApplied;
}

// "[section] key" read as an integer.
bool referenceValue(const char* section, const char* key, int32_t* out) {
  return readIntegerQuietly(section, key, out);
}

// The computed forms: [s] k + N; [s] k * M [+ N]; N + [s] k [* M]. Returns 0 when the value is
// no computed form, 1 when it is one (result in out), -1 when it is one that must be ignored.
int computedValue(const char* v, char* out) {
  char section[CONFIG_TEXT_MAX + 1], key[CONFIG_TEXT_MAX + 1];
  int32_t m = 1, n = 0;
  int used = -1;
  const bool plus = clibSscanf(v, "[%127[^]]] %127[^ \t+] + %i%n", section, key, &n, &used) == 3;
  if (!plus) {
    used = -1;
    int more = -1;
    if (clibSscanf(v, "[%127[^]]] %127[^ \t*] * %i%n", section, key, &m, &used) == 3) {
      if (clibSscanf(v + used, " + %i%n", &n, &more) == 1 && more > 0) used += more;
    } else if (used = -1, clibSscanf(v, "%i + [%127[^]]] %127[^ \t*]%n", &n, section, key, &used) == 3) {
      if (clibSscanf(v + used, " * %i%n", &m, &more) == 1 && more > 0) used += more;
    } else {
      return 0;
    }
  }
  int32_t reference;
  if (used < 0 || !onlySpace(v + used) || !referenceValue(section, key, &reference)) return -1;
  const uint32_t result = static_cast<uint32_t>(reference) * static_cast<uint32_t>(m) + static_cast<uint32_t>(n);
  clibSprintf(out, "%d", static_cast<int32_t>(result));
  return 1;
}

void settingLine(ParseState& st, const char* line) {
  // The key runs to the first "=" or blank.
  size_t keyLength = 0;
  while (line[keyLength] && line[keyLength] != '=' && !isBlank(line[keyLength])) ++keyLength;
  if (keyLength == 0) return;

  // Quoted: key = "value" with the closing quote optional; comments inside stay.
  const char* p = skipBlanks(line + keyLength);
  if (*p == '=') {
    const char* q = skipBlanks(p + 1);
    if (*q == '"') {
      const char* start = q + 1;
      const char* end = clibStrchr(start, '"');
      const size_t length = end ? static_cast<size_t>(end - start) : clibStrlen(start);
      if (length >= 1 && length <= CONFIG_TEXT_MAX && keyLength <= CONFIG_TEXT_MAX) {
        applySetting(st, line, keyLength, start, length);
        return;
      }
    }
  }

  // Unquoted: the line ends at its first "#" and its first "//".
  char cut[CONFIG_LINE_MAX + 1];
  clibStrlcpy(cut, line, sizeof cut);
  if (char* hash = clibStrchr(cut, '#')) *hash = 0;
  if (char* slashes = clibStrstr(cut, "//")) *slashes = 0;
  if (keyLength > clibStrlen(cut)) keyLength = clibStrlen(cut);
  if (keyLength == 0 || keyLength > CONFIG_TEXT_MAX) return;
  p = skipBlanks(cut + keyLength);
  if (*p != '=') return;
  const char* value = skipBlanks(p + 1);

  char computed[32];
  switch (computedValue(value, computed)) {
    case 1:
      applySetting(st, cut, keyLength, computed, clibStrlen(computed));
      return;
    case -1:
      return;
    default:
      break;
  }

  // Plain: the rest of the line; at most 129 characters are taken, 128 or more are too many.
  size_t length = clibStrnlen(value, 129);
  if (onlySpace(value) || length > CONFIG_TEXT_MAX) return;
  applySetting(st, cut, keyLength, value, length);
}

void handleLine(ParseState& st, char* line) {
  ++st.line;
  while (isLineSpace(*line)) ++line;
  if (!*line) return;
  if (line[0] == '#' || (line[0] == '/' && line[1] == '/')) return;
  if (line[0] == '[') {
    const char* name = line + 1;
    const char* close = clibStrchr(name, ']');
    const size_t length = close ? static_cast<size_t>(close - name) : clibStrlen(name);
    st.sectionValid = length >= 1 && length <= CONFIG_TEXT_MAX;
    st.sectionHash = st.sectionValid ? hashMore(5381, name, length) : 0;
    return;
  }
  if (line[0] == '{') {
    st.active = condition(st, line + 1);
    return;
  }
  settingLine(st, line);
}

// The display's area settings, written before every file.
void storeScreenSettings() {
  int width, height;
  configScreenSize(&width, &height);
  char text[32];
  const int64_t rounded =
      static_cast<int64_t>(configScreenDimensionClass(width)) * configScreenDimensionClass(height);
  clibSprintf(text, "%Ld", rounded);
  configSet("ZYR", "SCREENSIZE", text, true);
  configSet("ZYR", "DispAreaQ", text, true);
  clibSprintf(text, "%Ld", static_cast<int64_t>(width) * height);
  configSet("ZYR", "SCREENSIZE_NQ", text, true);
  configSet("ZYR", "DispArea", text, true);
}

// Asks the X server for its root window; false without a display.
bool displaySize(int* width, int* height) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return false;
  XInitThreads();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const int screen = DefaultScreen(display);
  *width = DisplayWidth(display, screen);
  *height = DisplayHeight(display, screen);
  XCloseDisplay(display);
  return *width > 0 && *height > 0;
}

}  // namespace

// ---- Subsystem --------------------------------------------------------------------------------

int configStart() {
  zeroGlobalsOnce(kConfigSubsystem, &g_config, sizeof g_config);
  if (!g_config.store) {
    g_config.store = static_cast<Store*>(std::calloc(1, sizeof(Store)));
    if (!g_config.store) {
      g_outOfMemory = true;
      return 1;
    }
  }
  return 0;
}

void configStop() {
  if (Store* s = g_config.store) {
    std::free(s->items);
    std::free(s->pool);
    std::free(s);
  }
  zeroGlobals(kConfigSubsystem, &g_config, sizeof g_config);
}

// ---- Store ------------------------------------------------------------------------------------

uint32_t configHash(const char* section, const char* key) {
  return hashMore(hashMore(5381, section, static_cast<size_t>(-1)), key, static_cast<size_t>(-1));
}

int configSet(const char* section, const char* key, const char* value, bool replace) {
  if (!section || !key || !value) return 1;
  return storeSet(configHash(section, key), value, replace);
}

int configFindHash(uint32_t hash, char* out) {
  const char* value = lookup(hash);
  if (!value || !out) return 1;
  out[0] = 0;
  clibStrncat(out, value, CONFIG_VALUE_MAX - 1);
  return 0;
}

int configFind(const char* section, const char* key, char* out) {
  if (!section || !key || !out) return 1;
  return configFindHash(configHash(section, key), out);
}

namespace {

// configParseInteger's reading, kept whole: false when the text is no integer; fits tells whether
// the number fits 64 bits.
bool parseIntegerText(const char* text, int64_t* out, bool* fits) {
  *fits = true;
  if (!text) return false;
  const char* p = text;
  while (isLineSpace(*p)) ++p;
  if (!clibStrnicmp(p, "true", 4) || !clibStrnicmp(p, "on", 2)) {
    *out = 1;
    return true;
  }
  if (!clibStrnicmp(p, "false", 5) || !clibStrnicmp(p, "off", 3)) {
    *out = 0;
    return true;
  }
  char* end;
  const int64_t value = clibStrtolWhole(p, &end, 0, fits);
  if (end == p) return false;
  *out = value;
  return true;
}

// A size's text: one whole number and nothing after it but blanks, so "1e9" is not taken as 1.
bool parseWholeNumberText(const char* text, int64_t* out, bool* fits) {
  *fits = true;
  if (!text) return false;
  const char* p = text;
  while (isLineSpace(*p)) ++p;
  char* end;
  const int64_t value = clibStrtolWhole(p, &end, 0, fits);
  if (end == p) return false;
  while (isLineSpace(*end)) ++end;
  if (*end) return false;
  *out = value;
  return true;
}

}  // namespace

bool configParseInteger(const char* text, int32_t* out) {
  int64_t value;
  bool fits;
  if (!parseIntegerText(text, &value, &fits)) return false;
  *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
  return true;
}

bool configIntegerInRange(const char* key, const char* text, int64_t low, int64_t high, int64_t* out) {
  int64_t value = 0;
  bool fits = true;
  if (parseWholeNumberText(text, &value, &fits) && fits && value >= low && value <= high) {
    *out = value;
    return true;
  }
  // A range open below (a size whose negative values mean "the default") is given by its top alone.
  if (low <= INT32_MIN)
    loaderError("The setting [ZYR] %s = %s is refused: it must be a whole number of at most %lld.", key,
                text ? text : "", static_cast<long long>(high));
  else
    loaderError("The setting [ZYR] %s = %s is refused: it must be a whole number from %lld to %lld.", key,
                text ? text : "", static_cast<long long>(low), static_cast<long long>(high));
  return false;
}

// ---- Readers of the applications --------------------------------------------------------------

int32_t zyrConfigGetString(const char* section, const char* key, char* out) {
  if (!g_config.store) return 1;
  if (!section || !key || !out) {
    errorSetDetail("Null ptr");
    errorSet(ZYR_DEV_CONFIG, ZYR_ERR_PARAM, ZYR_PRI_MISUSE);
    return 1;
  }
  if (configFind(section, key, out) != 0) {
    errorSetDetail("Configuration setting [%s] [%s] not found", section, key);
    errorSet(ZYR_DEV_CONFIG, ZYR_ERR_NOT_FOUND, ZYR_PRI_EXPECTED);
    return 1;
  }
  return 0;
}

int32_t zyrConfigGetStringHash(uint32_t hash, char* out) {
  if (!g_config.store) return 1;
  if (!out) {
    errorSetDetail("Null ptr");
    errorSet(ZYR_DEV_CONFIG, ZYR_ERR_PARAM, ZYR_PRI_MISUSE);
    return 1;
  }
  if (configFindHash(hash, out) != 0) {
    errorSetDetail("Configuration setting [hash=%#x] not found", hash);
    errorSet(ZYR_DEV_CONFIG, ZYR_ERR_NOT_FOUND, ZYR_PRI_EXPECTED);
    return 1;
  }
  return 0;
}

int32_t zyrConfigGetInt(const char* section, const char* key, int32_t* value) {
  if (!value) {
    errorSetDetail(nullptr);
    errorSet(ZYR_DEV_CONFIG, ZYR_ERR_PARAM, ZYR_PRI_FAILURE);
    return 1;
  }
  char text[CONFIG_VALUE_MAX];
  if (zyrConfigGetString(section, key, text) != 0) return 1;
  if (!configParseInteger(text, value)) {
    errorSetDetail("Config ([%s]%s) value (%s) could not be parsed as an integer", section, key, text);
    errorSet(ZYR_DEV_CONFIG, ZYR_CONFIG_ERR_PARSE, ZYR_PRI_MISUSE);
    return 1;
  }
  return 0;
}

int32_t zyrConfigGetIntHash(uint32_t hash, int32_t* value) {
  if (!value) {
    errorSetDetail(nullptr);
    errorSet(ZYR_DEV_CONFIG, ZYR_ERR_PARAM, ZYR_PRI_FAILURE);
    return 1;
  }
  char text[CONFIG_VALUE_MAX];
  if (zyrConfigGetStringHash(hash, text) != 0) return 1;
  if (!configParseInteger(text, value)) {
    errorSetDetail("Config (hash=%#x) value (%s) could not be parsed as an integer", hash, text);
    errorSet(ZYR_DEV_CONFIG, ZYR_CONFIG_ERR_PARSE, ZYR_PRI_MISUSE);
    return 1;
  }
  return 0;
}

// ---- Readers of the loader --------------------------------------------------------------------

int configGetIntOut(const char* key, int* out) {
  int32_t value;
  if (!out || !readIntegerQuietly("ZYR", key, &value)) return 1;
  *out = value;
  return 0;
}

int configGetIntDefault(const char* key, int defaultValue) {
  int value = defaultValue;
  return configGetIntOut(key, &value) == 0 ? value : defaultValue;
}

void configGetStringDefault(const char* key, char* buffer) {
  char value[CONFIG_VALUE_MAX];
  if (buffer && configFind("ZYR", key, value) == 0) clibStrlcpy(buffer, value, CONFIG_VALUE_MAX);
}

bool configGetBool(const char* key, bool defaultValue) {
  int32_t value;
  if (!readIntegerQuietly("ZYR", key, &value)) return defaultValue;
  return (value & 0xff) != 0;
}

namespace {

// Calls try(section, key) over the pairs until one succeeds.
template <typename Try>
int alternatives(const char* const* sections, int sectionCount, const char* const* keys, int keyCount,
                 Try attempt) {
  if (!sections || !keys || sectionCount <= 0 || keyCount <= 0) return 1;
  const int pairs = sectionCount > keyCount ? sectionCount : keyCount;
  for (int i = 0; i < pairs; ++i) {
    const char* section = sections[i < sectionCount ? i : sectionCount - 1];
    const char* key = keys[i < keyCount ? i : keyCount - 1];
    if (attempt(section, key)) return 0;
  }
  return 1;
}

}  // namespace

int configGetStringAlternatives(const char* const* sections, int sectionCount,
                                const char* const* keys, int keyCount, char* out) {
  return alternatives(sections, sectionCount, keys, keyCount, [&](const char* section, const char* key) {
    return zyrConfigGetString(section, key, out) == 0;
  });
}

int configGetIntAlternatives(const char* const* sections, int sectionCount,
                             const char* const* keys, int keyCount, int* out) {
  return alternatives(sections, sectionCount, keys, keyCount, [&](const char* section, const char* key) {
    int32_t value;
    if (zyrConfigGetInt(section, key, &value) != 0) return false;
    *out = value;
    return true;
  });
}

// ---- Identity ---------------------------------------------------------------------------------

const char* configOsName() { return "WINDOWS"; }
// Device string 1: this loader names no device class.
const char* configDeviceClass() { return ""; }
// Device property 2: the device identifier number of the desktop device, always 2.
int32_t configDeviceIdNumber() { return 2; }
// Device string 2: the device identifier text.
const char* configDeviceIdText() { return "Windows"; }

// ---- Display ----------------------------------------------------------------------------------

void configScreenSizeOverride(int width, int height) {
  g_screenOverride = {width, height};
  g_config.screenKnown = false;
}

void configScreenSize(int* width, int* height) {
  if (g_screenOverride.width > 0 && g_screenOverride.height > 0) {
    *width = g_screenOverride.width;
    *height = g_screenOverride.height;
    return;
  }
  if (!g_config.screenKnown) {
    if (!displaySize(&g_config.screenWidth, &g_config.screenHeight)) {
      // No display: the desktop size the loader assumes.
      g_config.screenWidth = 1280;
      g_config.screenHeight = 720;
    }
    g_config.screenKnown = true;
  }
  *width = g_config.screenWidth;
  *height = g_config.screenHeight;
}

int configScreenDimensionClass(int dimension) {
  static const int kClasses[] = {128, 176, 208, 220, 240, 288, 320, 352,  416,  480,  512, 540,
                                 600, 640, 768, 800, 960, 1024, 1152, 1280, 1600, 2048, 4096};
  for (int c : kClasses)
    if (c >= dimension) return c;
  return dimension;
}

const char* configScreenAreaClass(int64_t area) {
  if (area <= 38720) return "QCIF";
  if (area <= 76800) return "QVGA";
  if (area <= 146432) return "CIF";
  if (area <= 307200) return "VGA";
  if (area <= 786432) return "SVGA";
  if (area <= 1310720) return "XGA";
  return nullptr;
}

// ---- Files ------------------------------------------------------------------------------------

int configParseFile(const char* text, size_t length, const char* osName, const char* deviceClass,
                    int32_t deviceId, const char* fileName) {
  if (!text) {
    errorSetDetail("Null pointer for Config file.");
    errorSet(ZYR_DEV_CONFIG, ZYR_ERR_PARAM, ZYR_PRI_MISUSE);
    return 1;
  }
  storeScreenSettings();
  ParseState st{};
  st.active = true;
  st.osName = osName ? osName : "";
  st.deviceClass = deviceClass ? deviceClass : "";
  st.deviceId = deviceId;
  st.fileName = fileName ? fileName : "";
  char line[CONFIG_LINE_MAX + 1];
  size_t used = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '\r') continue;
    if (c == '\n') {
      line[used] = 0;
      handleLine(st, line);
      used = 0;
      continue;
    }
    line[used++] = c;
    if (used == CONFIG_LINE_MAX) {
      line[used] = 0;
      handleLine(st, line);
      used = 0;
    }
  }
  if (used > 0) {
    line[used] = 0;
    handleLine(st, line);
  }
  return 0;
}

int configParseText(const char* text, size_t length, const char* fileName) {
  return configParseFile(text, length, configOsName(), configDeviceClass(), configDeviceIdNumber(), fileName);
}

bool configFileLoad(const char* name, std::string* contents, bool* unreadable) {
  bool ignored = false;
  if (!unreadable) unreadable = &ignored;
  *unreadable = false;
  // Through the drives and file handles like any other file, so the data folder named on the
  // command line and the back ends' own look-ups (a name in another letter case) apply. A file
  // that is not there is expected: the bracket leaves no error of it behind.
  loaderCallLeave();
  bool found = false;
  if (zyrFileCheckExists(name)) {
    if (const zyrFile f = zyrFileOpen(name, "rb")) {
      contents->clear();
      char buffer[4096];
      uint32_t n;
      while ((n = zyrFileRead(buffer, 1, sizeof buffer, f)) > 0) contents->append(buffer, n);
      zyrFileClose(f);
      found = true;
    } else {
      // A file that is there but cannot be read is not a missing one: the player must hear which.
      const int why = g_file.lastOpenFailure;
      std::fprintf(stderr, "Config: %s is in the data folder but cannot be read (%s); the loader's defaults apply\n",
                   name, why ? std::strerror(why) : "the open failed");
      found = *unreadable = true;
    }
  }
  loaderCallReturn();
  if (*unreadable) contents->clear();
  return found;
}

// Parses a settings file that was found. An empty or garbled file looks like a missing one from
// the outside (every setting defaults), and a report may show only on a display: stderr says it.
void parseSettingsFile(const std::string& text, const char* name) {
  const uint32_t before = g_config.settingsApplied;
  configParseText(text.data(), text.size(), name);
  if (g_config.settingsApplied == before)
    std::fprintf(stderr, "Config: %s is in the data folder but gives no setting (it is empty or holds no "
                         "\"key = value\" line under a [section]); the loader's defaults apply\n", name);
}

int configReadFiles(const char* prepend, const char* append) {
  if (g_outOfMemory) return 1;
  if (prepend) configParseText(prepend, clibStrlen(prepend), "prepend");
  std::string text;
  bool unreadable = false;  // said by the load; the defaults apply
  if (configFileLoad("zyr.qcf", &text, &unreadable)) {
    if (!unreadable) parseSettingsFile(text, "zyr.qcf");
  } else {
    std::fprintf(stderr, "Config: zyr.qcf is not in the data folder; the loader's defaults apply\n");
    loaderError("could not find zyr.qcf, either embedded or as an external file");
  }
  std::string game;
  if (configFileLoad("app.qcf", &text, &unreadable)) {
    const bool appUnreadable = unreadable;
    if (configFileLoad("game.qcf", &game)) loaderError("app.qcf and game.qcf both found on device.");
    if (!appUnreadable) parseSettingsFile(text, "app.qcf");
  } else if (configFileLoad("game.qcf", &game, &unreadable)) {
    if (!unreadable) configParseText(game.data(), game.size(), "game.qcf");
  } else {
    // Without either file every application setting takes the loader's default, and the first
    // sign is usually a heap far too small for the game; naming the missing file saves a search.
    std::fprintf(stderr, "Config: neither app.qcf nor game.qcf is in the data folder; the loader's "
                         "defaults apply\n");
  }
  if (append) configParseText(append, clibStrlen(append), "append");
  return 0;
}
