#include "frame/tunables.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "qxcrt/qxcrt.h"

namespace {

constexpr size_t kLineMax = 4096;  // a configuration line, terminator included

struct AutoRegState {
  AutoRegConstant* list;  // newest first
  int listCount;
  AutoRegConstant* map[AUTOREG_MAX];  // byte order of the names
  int mapCount;
  bool mapStale;
  bool locked;
  int currentSet;
};
// Sorting by name and then registration order keeps equal names in order without a sort that
// allocates.
struct Ordered {
  AutoRegConstant* record;
  int order;
};
Ordered g_sortScratch[AUTOREG_MAX];

// The list head and its count are the static initialisers'; the rest is run-time state.
constinit AutoRegState g_reg{nullptr, 0, {}, 0, true, false, 0};

uint32_t rawBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void link(AutoRegConstant* record) {
  for (AutoRegConstant* r = g_reg.list; r; r = r->next)
    if (r == record) return;
  record->next = g_reg.list;
  g_reg.list = record;
  ++g_reg.listCount;
  g_reg.mapStale = true;
}

void buildMap(bool report) {
  // The list is newest first; the map takes the records in registration order so that, of two
  // records under one name, the later one wins.
  int count = 0;
  for (AutoRegConstant* r = g_reg.list; r; r = r->next) ++count;
  if (count > AUTOREG_MAX && report)
    qxcrt::printf("AutoReg holds %d tunables, room for %d; the oldest are left out\n", count, AUTOREG_MAX);
  const int n = std::min(count, AUTOREG_MAX);
  int i = n;
  for (AutoRegConstant* r = g_reg.list; r && i > 0; r = r->next) {
    --i;
    g_sortScratch[i] = Ordered{r, i};
  }
  std::sort(g_sortScratch, g_sortScratch + n, [](const Ordered& a, const Ordered& b) {
    const int byName = std::strcmp(a.record->name, b.record->name);
    return byName != 0 ? byName < 0 : a.order < b.order;
  });
  for (int k = 0; k < n; ++k) g_reg.map[k] = g_sortScratch[k].record;
  int kept = 0;
  for (int k = 0; k < n; ++k) {
    if (kept > 0 && std::strcmp(g_reg.map[kept - 1]->name, g_reg.map[k]->name) == 0)
      g_reg.map[kept - 1] = g_reg.map[k];
    else
      g_reg.map[kept++] = g_reg.map[k];
  }
  g_reg.mapCount = kept;
  g_reg.mapStale = false;
  if (report)
    for (int k = 0; k < kept; ++k)
      if (std::isnan(g_reg.map[k]->defaultValue))
        qxcrt::printf("NAN found at %s - %x\n", g_reg.map[k]->name, rawBits(g_reg.map[k]->defaultValue));
}

void ensureMap() {
  if (g_reg.mapStale) buildMap(false);
}

AutoRegConstant* find(const char* name) {
  ensureMap();
  AutoRegConstant** end = g_reg.map + g_reg.mapCount;
  AutoRegConstant** at = std::lower_bound(g_reg.map, end, name, [](const AutoRegConstant* r, const char* key) {
    return std::strcmp(r->name, key) < 0;
  });
  return at != end && std::strcmp((*at)->name, name) == 0 ? *at : nullptr;
}

// Splits at commas, skipping empty fields; the next field, or null. Works on the caller's buffer,
// so parsers nest (a line handler may parse another line).
char* nextField(char** cursor) {
  char* p = *cursor;
  while (*p == ',') ++p;
  if (!*p) {
    *cursor = p;
    return nullptr;
  }
  char* start = p;
  while (*p && *p != ',') ++p;
  if (*p) *p++ = 0;
  *cursor = p;
  return start;
}

// Whether the record takes the value; a refusal is logged once, with the text the value came from.
bool accepts(const AutoRegConstant& record, double value, const char* text) {
  // Judged before the value becomes a float: one past the float's range is refused, not made infinite.
  if (std::isfinite(value) && value >= record.lowest && value <= record.highest) return true;
  char range[96] = "finite values";
  if (record.lowest == FLT_MIN && record.highest == FLT_MAX)
    std::snprintf(range, sizeof range, "values above 0");
  else if (record.lowest != -FLT_MAX || record.highest != FLT_MAX)
    std::snprintf(range, sizeof range, "values from %g to %g", static_cast<double>(record.lowest),
                  static_cast<double>(record.highest));
  // The field as the line gave it, without the line end a file's line keeps.
  const int length = static_cast<int>(std::strcspn(text, "\r\n"));
  LogDroppedLine(LOG_CONFIG, "### Tunable %s refuses the value %.*s: it takes %s; it keeps %g", record.name, length,
                 text, range, static_cast<double>(*record.live));
  return false;
}

// A field's value: one that begins with a digit, '.' or '-' is read as a number, any other takes
// the fallback; a spelled-out NaN or infinity is read as what it is, so that it can be refused.
// False when the field gives no number (and so takes the fallback).
bool fieldValue(const char* field, double* value, const char** rest = nullptr) {
  while (std::isspace(static_cast<unsigned char>(*field))) ++field;
  char* end = nullptr;
  *value = std::strtod(field, &end);
  if (rest) *rest = end;
  if (std::isdigit(static_cast<unsigned char>(*field)) || *field == '.' || *field == '-') return true;
  return end != field && !std::isfinite(*value);
}

// The field without its leading blanks and its line end, as a line shows it.
std::string_view shownField(const char* field) {
  while (std::isspace(static_cast<unsigned char>(*field))) ++field;
  size_t length = std::strlen(field);
  while (length > 0 && std::isspace(static_cast<unsigned char>(field[length - 1]))) --length;
  return {field, length};
}

// Notes, for the line's one log line, a field the reading took only part of or none of: the
// value stays what the reading gives (a number's start, or the fallback), and the player sees why.
void noteField(char* notes, size_t size, const char* field, bool number, const char* rest) {
  const std::string_view shown = shownField(field);
  if (shown.empty()) return;
  const std::string_view ignored = number ? shownField(rest) : std::string_view{};
  if (number && ignored.empty()) return;
  const size_t used = std::strlen(notes);
  if (number)
    std::snprintf(notes + used, size - used, "%s%.*s is read as %.*s, the rest (%.*s) ignored", used ? "; " : "",
                  static_cast<int>(shown.size()), shown.data(), static_cast<int>(shown.size() - ignored.size()),
                  shown.data(), static_cast<int>(ignored.size()), ignored.data());
  else
    std::snprintf(notes + used, size - used, "%s%.*s is not a number", used ? "; " : "", static_cast<int>(shown.size()),
                  shown.data());
}

void parseLine(const char* line, float** outSlot, float* outOldValue, float* dest, bool seedDest) {
  char work[kLineMax];
  const size_t length = line ? std::strlen(line) : 0;
  std::memcpy(work, line ? line : "", std::min(length, kLineMax - 1));
  work[std::min(length, kLineMax - 1)] = 0;
  if (length >= kLineMax) {
    LogDroppedLine(LOG_CONFIG, "### Malformed config line %s", work);
    return;
  }
  char* cursor = work;
  char* name = nextField(&cursor);
  char* first = name ? nextField(&cursor) : nullptr;
  if (!first) {
    LogDroppedLine(LOG_CONFIG, "### Malformed config line %s", work);
    return;
  }
  AutoRegConstant* record = find(name);
  if (!record) {
    LogDroppedLine(LOG_CONFIG, "### Unregistered variable found in config file (%s)", name);
    return;
  }
  if (outSlot) {
    *outSlot = &record->slot[g_reg.currentSet];
    if (outOldValue) *outOldValue = record->slot[g_reg.currentSet];
  }
  float* target = dest ? dest : record->slot;
  if (dest && seedDest) std::memcpy(dest, record->slot, sizeof record->slot);
  // Every value is judged before any is taken, so that a refused line changes nothing.
  float values[AUTOREG_SETS];
  char* field = first;
  char notes[kLineMax] = "";
  for (int i = 0; i < AUTOREG_SETS; ++i) {
    if (i > 0) field = nextField(&cursor);
    double value = 0;
    const char* rest = nullptr;
    const bool number = field && fieldValue(field, &value, &rest);
    if (field) noteField(notes, sizeof notes, field, number, rest);
    if (!number) value = i == 0 ? target[0] : values[0];
    else if (!accepts(*record, value, field)) return;
    values[i] = static_cast<float>(value);
  }
  if (notes[0])
    LogDroppedLine(LOG_CONFIG, "### Tunable %s: %s; its values are %g, %g, %g", record->name, notes,
                   static_cast<double>(values[0]), static_cast<double>(values[1]), static_cast<double>(values[2]));
  std::memcpy(target, values, sizeof values);
  *record->live = target[g_reg.currentSet];
}

// Every tunable back to its default, value set 0, unlocked: the state before GameMain.
void resetTunables() {
  for (AutoRegConstant* r = g_reg.list; r; r = r->next) {
    *r->live = r->defaultValue;
    for (float& s : r->slot) s = r->defaultValue;
  }
  g_reg.locked = false;
  g_reg.currentSet = 0;
}
GAME_RESET_HOOK(Tunables, resetTunables);

}  // namespace

AutoRegRegistration::AutoRegRegistration(AutoRegConstant& record) {
  if (g_reg.locked) {
    qxcrt::printf("Constant %s registered after constants were locked - probably defined on stack\n", record.name);
    return;
  }
  record.defaultValue = *record.live;
  for (float& s : record.slot) s = record.defaultValue;
  link(&record);
}

AutoRegConstant* InitConstant(AutoRegConstant* record, const char* name, float* live) {
  record->live = live;
  record->name = name;
  record->defaultValue = *live;
  for (float& s : record->slot) s = *live;
  if (std::isnan(*live)) qxcrt::printf("NAN found at %s - %x\n", name, rawBits(*live));
  RegisterConstant(name, record);
  return record;
}

void RegisterConstant(const char* name, AutoRegConstant* record) {
  if (g_reg.locked) {
    qxcrt::printf("Constant %s registered after constants were locked - probably defined on stack\n", name);
    return;
  }
  record->name = name;
  link(record);
}

void BuildConstantMap() { buildMap(true); }

void CheckConstantsForNaN() {
  ensureMap();
  for (int k = 0; k < g_reg.mapCount; ++k)
    if (std::isnan(*g_reg.map[k]->live))
      qxcrt::printf("AutoReg %s NaN - %x\n", g_reg.map[k]->name, rawBits(*g_reg.map[k]->live));
}

void LockConstants() { g_reg.locked = true; }
bool AreConstantsLocked() { return g_reg.locked; }

void SelectConstantSet(int set) {
  if (set < 0 || set >= AUTOREG_SETS || set == g_reg.currentSet) return;
  g_reg.currentSet = set;
  ensureMap();
  for (int k = 0; k < g_reg.mapCount; ++k) *g_reg.map[k]->live = g_reg.map[k]->slot[set];
}

int GetConstantSet() { return g_reg.currentSet; }

void ParseConstantLine(int, const char* line, float** outSlot, float* outOldValue, float* dest) {
  parseLine(line, outSlot, outOldValue, dest, false);
}

void ApplyConstantLine(int lineIndex, const char* line) { ParseConstantLine(lineIndex, line, nullptr, nullptr, nullptr); }

void OverrideConstantLine(int, const char* line, float** outSlot, float* outOldValue) {
  float scratch[AUTOREG_SETS] = {};
  parseLine(line, outSlot, outOldValue, scratch, true);
}

void SetConstant(const char* name, float value) {
  AutoRegConstant* record = name ? find(name) : nullptr;
  if (!record) return;
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  if (!accepts(*record, value, text)) return;
  *record->live = value;
  record->slot[g_reg.currentSet] = value;
}

float GetConstant(const char* name) {
  AutoRegConstant* record = name ? find(name) : nullptr;
  return record ? *record->live : AUTOREG_NO_VALUE;
}

AutoRegConstant* FindConstant(const char* name) { return name ? find(name) : nullptr; }

const char* CompleteConstantName(const char* text, int length) {
  if (!text || length < 0) return nullptr;
  ensureMap();
  bool seenExact = false;
  const char* kept = nullptr;
  for (int k = 0; k < g_reg.mapCount; ++k) {
    const char* name = g_reg.map[k]->name;
    if (std::strcmp(name, text) == 0) {
      seenExact = true;
      continue;
    }
    if (strncasecmp(name, text, static_cast<size_t>(length)) != 0) continue;
    if (seenExact) return name;
    if (!kept) kept = name;
  }
  return kept;
}

int ConstantCount() {
  ensureMap();
  return g_reg.mapCount;
}
