// Locators: the named points of a model (windows, doors, chimneys, fire positions, ...) that the
// game places effects, occupants and decorations at. A model's group holds one Locator under the
// model's own name hash. In a text description each point is an attribute whose name is a kind
// word, a number and an optional "_" ("door3_" is door point 7), followed by three floats; points
// are kept per kind, sorted by id. A group file stores them flat, kind by kind.
// Application thread only.
#pragma once
#include <cstdint>

#include "util/managed.h"

constexpr int LOCATOR_KINDS = 22;

enum LocatorKind : int {
  LOCATOR_WIN = 0,
  LOCATOR_PART,
  LOCATOR_BOUNDARY,
  LOCATOR_GATE,
  LOCATOR_DOOR,
  LOCATOR_CHIMNEY,
  LOCATOR_FLAG,
  LOCATOR_MARKET,
  LOCATOR_FOLIAGE,
  LOCATOR_TREETOP,
  LOCATOR_FIRE00,
  LOCATOR_FIRE01,
  LOCATOR_FIRE02,
  LOCATOR_FIRE10,
  LOCATOR_FIRE11,
  LOCATOR_FIRE12,
  LOCATOR_FIRE20,
  LOCATOR_FIRE21,
  LOCATOR_FIRE22,
  LOCATOR_STATUE,
  LOCATOR_TREE_BIG,
  LOCATOR_TREE_SMALL,
};
// The attribute words, in the order they are tested (each over its own length).
extern const char* const LocatorKindNames[LOCATOR_KINDS];

struct LocatorPoint {
  int32_t id;
  float x, y, z;
};
// A stored point is exactly its four 32-bit fields.
static_assert(sizeof(LocatorPoint) == 16, "a locator point is 16 bytes in files");

class Locator : public CQxResource {
 public:
  struct List {
    LocatorPoint* points;
    int32_t count;
    int32_t capacity;
  };

  List lists[LOCATOR_KINDS] = {};  // filled while parsing, emptied by ParseEnd
  LocatorPoint* points = nullptr;  // all points, kind by kind
  int32_t pointCapacity = 0;
  int32_t starts[LOCATOR_KINDS] = {};
  int32_t total = 0;

  Locator() = default;
  Locator(const Locator&) = delete;
  Locator& operator=(const Locator&) = delete;
  ~Locator() override;

  void ParseBegin(CQxTextParser*) override {}
  void ParseEnd(CQxTextParser* parser) override;
  bool ParseAttribute(CQxTextParser* parser, const char* name) override;
  void Serialise() override;
  const char* GetClassName() const override { return "Locator"; }
  void AddDebugMenuItems(CQxDebugMenu*) override {}

  // Reading refuses a record whose starts or total do not fit each other or the bytes left in
  // the stream: it reports the fault, leaves the locator empty and returns false.
  bool SerialiseLocator();
  // The flat points of one kind (null and 0 for a kind out of range or without points).
  const LocatorPoint* KindPoints(int kind, int32_t* count) const;
  // The point of that kind and id; null when absent.
  const LocatorPoint* FindPoint(int kind, int32_t id) const;
  void Clear();
};

// Registers "Locator" with the class factory at its real size, once.
void RegisterLocatorClass();
