// The class factory: the hash of a class name to a function that builds an empty object of the
// class, so that objects can be rebuilt from the class-name hash a file holds. Look-ups scan in
// registration order (a few hundred entries, searched only while reading files); a hash
// registered twice is found at its earlier entry. Application thread only.
// Classes linked with QX_FACTORY_CLASS join a list when the module is loaded and are registered
// by QxFactoryInit, since nothing may allocate before the module's start-up.
#pragma once
#include <cstdint>

#include "qxcrt/startup.h"

class CQxManaged;
using QxFactoryCreate = CQxManaged* (*)();

struct QxFactoryEntry {
  uint32_t hash;
  QxFactoryCreate create;
  uint32_t size;
};

// Reserves exactly `capacity` entries (none at 0 or less), then registers the linked classes.
void QxFactoryInit(int capacity);
// The new entry's index, or -1 when the table cannot grow.
int QxFactoryRegister(const char* className, QxFactoryCreate create, uint32_t size);
int QxFactoryRegisterHash(uint32_t hash, QxFactoryCreate create, uint32_t size);
CQxManaged* QxFactoryMake(uint32_t hash);
uint32_t QxFactoryGetSize(uint32_t hash);
void QxFactoryRemove(uint32_t hash);
// Builds the object and has it read itself from the open stream. An unknown hash is reported
// and gives null: the caller cannot skip the object's bytes and must stop reading.
CQxManaged* QxFactoryMakeSerialised(uint32_t hash);
int QxFactoryCount();
int QxFactoryCapacity();
const QxFactoryEntry* QxFactoryAt(int index);
// Empties the table and frees it (a new run of the module).
void QxFactoryReset();

struct QxFactoryLink {
  const char* className;
  QxFactoryCreate create;
  uint32_t size;
  QxFactoryLink* next;
};
qxcrt::StaticList<QxFactoryLink>& QxFactoryLinks();
class QxFactoryLinkRegistration {
 public:
  explicit QxFactoryLinkRegistration(QxFactoryLink& link) { QxFactoryLinks().Link(&link); }
};

template <typename T>
CQxManaged* QxFactoryCreateOf() {
  return new T();
}

#define QX_FACTORY_CLASS(Class)                                                              \
  constinit QxFactoryLink Class##FactoryLink{#Class, &QxFactoryCreateOf<Class>,             \
                                             static_cast<uint32_t>(sizeof(Class)), nullptr}; \
  const QxFactoryLinkRegistration Class##FactoryRegistration { Class##FactoryLink }
