// The registry of tunables: every number a designer may tune is a plain global float that game code
// reads directly, with its default as its initial value. Its AutoRegConstant record gives it a name
// and three values, one per value set (0 home world, 1 story mission, 2 multiplayer match), so that
// configuration lines, mission data, the development-host link and the edit box can change it by
// name while the game runs.
//
// A record links itself into the registration list from a static initialiser and does nothing
// else there (the module is not bound yet). GameMain builds the name map from the list, reports
// NaN defaults, checks the live values for NaN and locks the registry; a record that registers
// after the lock is reported and ignored.
//
//   AUTOREG(ShowFrameRate, 0.0f);                      // float ShowFrameRate, named "ShowFrameRate"
//   AUTOREG_NAMED(LiftSpeed, "LIFT_SPEED", 2.5f);      // a registered name unlike the variable's
//   AUTOREG_VEC3(BGColour, "BGColour", 0, 0, 0);       // "BGColour.x", ".y", ".z"
//
// Application thread only; no lock is taken.
#pragma once
#include <cfloat>
#include <cstdint>

constexpr int AUTOREG_SETS = 3;
constexpr int AUTOREG_MAX = 2048;  // room for every tunable of the game (about 1,040) with margin
constexpr float AUTOREG_NO_VALUE = 1e23f;  // GetConstant of a name nobody registered

struct AutoRegConstant {
  float slot[AUTOREG_SETS];  // the value in each value set
  float* live;               // the variable game code reads
  const char* name;
  float defaultValue;  // what a reset puts back
  AutoRegConstant* next;  // the registration list
  // The values a line or a setter may give (every finite value unless the record says less).
  float lowest = -FLT_MAX;
  float highest = FLT_MAX;
};

// Fills the record's slots and default from its variable and links it. After the lock it only
// prints "Constant %s registered after constants were locked - probably defined on stack".
class AutoRegRegistration {
 public:
  explicit AutoRegRegistration(AutoRegConstant& record);
};

struct AutoRegVec3 {
  float x, y, z;
};

#define AUTOREG_NAMED(variable, registeredName, value)                                          \
  float variable = value;                                                                       \
  constinit AutoRegConstant variable##AutoReg{{}, &variable, registeredName, 0.0f, nullptr}; \
  const AutoRegRegistration variable##AutoRegLink { variable##AutoReg }
#define AUTOREG(variable, value) AUTOREG_NAMED(variable, #variable, value)
// A tunable whose values must lie in [lowest, highest] (where others would divide by zero or run
// the clock backwards); a line with another value changes nothing.
#define AUTOREG_RANGED(variable, value, lowest, highest)                                                    \
  float variable = value;                                                                                   \
  constinit AutoRegConstant variable##AutoReg{{}, &variable, #variable, 0.0f, nullptr, lowest, highest};     \
  const AutoRegRegistration variable##AutoRegLink { variable##AutoReg }
#define AUTOREG_VEC3(variable, registeredName, vx, vy, vz)                                          \
  AutoRegVec3 variable{vx, vy, vz};                                                                 \
  constinit AutoRegConstant variable##AutoRegX{{}, &variable.x, registeredName ".x", 0.0f, nullptr}; \
  constinit AutoRegConstant variable##AutoRegY{{}, &variable.y, registeredName ".y", 0.0f, nullptr}; \
  constinit AutoRegConstant variable##AutoRegZ{{}, &variable.z, registeredName ".z", 0.0f, nullptr}; \
  const AutoRegRegistration variable##AutoRegLinkX{variable##AutoRegX};                             \
  const AutoRegRegistration variable##AutoRegLinkY{variable##AutoRegY};                             \
  const AutoRegRegistration variable##AutoRegLinkZ { variable##AutoRegZ }

// ---- set-up -----------------------------------------------------------------------------------
// The run-time form of a record's set-up: points the record at the variable, copies its value into
// the slots, reports a NaN default ("NAN found at %s - %x"), then RegisterConstant. The record.
AutoRegConstant* InitConstant(AutoRegConstant* record, const char* name, float* live);
// Links the record under the name unless the registry is locked (then the warning above). A name
// registered twice keeps the later record.
void RegisterConstant(const char* name, AutoRegConstant* record);
// Builds the name map (byte order of the names) from the registration list and reports every NaN
// default; GameMain's first step. Lookups build it too when a registration made it stale.
void BuildConstantMap();
// Prints "AutoReg %s NaN - %x" for every live value that is a NaN, in map order.
void CheckConstantsForNaN();
void LockConstants();
bool AreConstantsLocked();

// ---- by name ------------------------------------------------------------------------------------
// Makes a value set (0 to 2) current and copies its slot of every record into the variable; the
// set already current changes nothing. Another number is refused.
void SelectConstantSet(int set);
int GetConstantSet();
// A configuration line "NAME,v0[,v1[,v2]]": fills the three values of the target (dest, or the
// record's slots) and then the variable from the current set's value. A missing value, or one that
// does not begin with a digit, '.' or '-', takes target[0]; empty fields are skipped. When outSlot
// is given it receives the address of the record's current-set slot and outOldValue that slot's
// value before the line. A line with no name or no value, or one longer than 4,095 characters,
// logs "### Malformed config line %s"; an unknown name logs "### Unregistered variable found in
// config file (%s)"; a value that is not finite (a NaN or an infinity) or lies outside the
// record's range logs "### Tunable %s refuses the value %s ..."; each changes nothing. lineIndex
// is not used.
void ParseConstantLine(int lineIndex, const char* line, float** outSlot, float* outOldValue, float* dest);
// ParseConstantLine on the record's slots: the line handler of configuration files.
void ApplyConstantLine(int lineIndex, const char* line);
// ParseConstantLine on a scratch triple that starts as the record's slots, so that only the
// variable changes and the next change of value set puts it back.
void OverrideConstantLine(int lineIndex, const char* line, float** outSlot, float* outOldValue);
// Writes the variable and the current set's slot; an unknown name, or a value the record refuses
// (as a line's, with its log line), changes nothing.
void SetConstant(const char* name, float value);
// The variable's value; AUTOREG_NO_VALUE for an unknown name.
float GetConstant(const char* name);
// The record of a name, or null.
AutoRegConstant* FindConstant(const char* name);
// Name completion: walking the names in order, the first one after an exact match of text whose
// first length characters equal text's in any case, else the first such name; null when none.
// Repeated calls with the returned name step through every name sharing the prefix, then wrap.
const char* CompleteConstantName(const char* text, int length);
int ConstantCount();
