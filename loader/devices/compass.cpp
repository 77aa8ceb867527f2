// Compass: the table and answers of a platform without a compass sensor.
#include "compass.h"

#include <cstring>
#include <initializer_list>

#include "entries.h"
#include "ext_register.h"
#include "extensions.h"
#include "zyr/zyr_table.h"

namespace {

constexpr char kName[] = "zyrCompass";
constexpr char kAlias[] = "Compass";

struct CompassGlobals {
  int32_t started;
  int32_t heading;
  int32_t record[4];  // heading, accuracy and two words more, copied out as they stand
};
static_assert(sizeof(CompassGlobals) == 6 * 4);

// Both names share the functions; whichever was started holds the state.
CompassGlobals* globals() {
  for (const char* name : {kName, kAlias}) {
    if (auto* g = static_cast<CompassGlobals*>(zyrEdkGlobalsGet(zyrHashNameFolded(name)))) return g;
  }
  return nullptr;
}

int32_t compassInit() { return 0; }
void compassTerminate() {}

}  // namespace

int32_t compassStart() {
  CompassGlobals* g = globals();
  if (!g) return 1;
  g->started = 1;
  g->heading = -1;
  return 0;
}

void compassStop() {
  if (CompassGlobals* g = globals()) g->started = 0;
}

int32_t compassHeading() {
  const CompassGlobals* g = globals();
  return g && g->started ? g->heading : -1;
}

int32_t compassHeadingRecord(int32_t* out) {
  const CompassGlobals* g = globals();
  if (!g || !g->started || g->heading == -1 || !out) return 1;
  std::memcpy(out, g->record, sizeof g->record);
  return 0;
}

void compassRegister() {
  static const zyrFn kTable[] = {reinterpret_cast<zyrFn>(compassStart), reinterpret_cast<zyrFn>(compassStop),
                                 reinterpret_cast<zyrFn>(compassHeading),
                                 reinterpret_cast<zyrFn>(compassHeadingRecord)};
  for (const char* name : {kName, kAlias})
    extRegisterOnce(name, kTable, compassInit, compassTerminate, sizeof(CompassGlobals));
}
