/*
 * Keeps one table from class-name hash to creator function and object size. Static registrations
 * only chain links into g_links; QxFactoryInit creates the table and copies them in. Before that,
 * and after QxFactoryReset, registering returns -1 and look-ups find nothing.
 */
#include "util/factory.h"

#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "util/array.h"
#include "util/hash.h"
#include "util/managed.h"
#include "util/serial.h"

namespace {

// Constant-initialised, so registrations running during static initialisation in other sources
// find a valid list.
constinit qxcrt::StaticList<QxFactoryLink> g_links;
CQxArray<QxFactoryEntry>* g_table = nullptr;

int find(uint32_t hash) {
  if (!g_table) return -1;
  for (int i = 0; i < g_table->Length(); ++i)
    if ((*g_table)[i].hash == hash) return i;
  return -1;
}

}  // namespace

qxcrt::StaticList<QxFactoryLink>& QxFactoryLinks() { return g_links; }

void QxFactoryInit(int capacity) {
  if (!g_table) g_table = QxCrtNew<CQxArray<QxFactoryEntry>>();
  if (!g_table) return;
  if (capacity > 0) g_table->SetCapacity(capacity);
  // The links survive QxFactoryReset, so the next call registers them again.
  for (QxFactoryLink* link = g_links.Head(); link; link = link->next)
    QxFactoryRegister(link->className, link->create, link->size);
}

void QxFactoryReset() {
  QxCrtDelete(g_table);
  g_table = nullptr;
}

int QxFactoryRegisterHash(uint32_t hash, QxFactoryCreate create, uint32_t size) {
  if (!g_table) return -1;
  return g_table->Append(QxFactoryEntry{hash, create, size});
}

int QxFactoryRegister(const char* className, QxFactoryCreate create, uint32_t size) {
  return QxFactoryRegisterHash(QxStringHash(className), create, size);
}

CQxManaged* QxFactoryMake(uint32_t hash) {
  int index = find(hash);
  if (index < 0 || !(*g_table)[index].create) return nullptr;
  return (*g_table)[index].create();
}

uint32_t QxFactoryGetSize(uint32_t hash) {
  int index = find(hash);
  return index < 0 ? 0 : (*g_table)[index].size;
}

void QxFactoryRemove(uint32_t hash) {
  int index = find(hash);
  if (index < 0) return;
  // The last entry fills the gap: removing index 1 of 4 moves entry 3 there and leaves length 3.
  // Indices are therefore not stable, and a later duplicate of the hash becomes the one found.
  int last = g_table->Length() - 1;
  (*g_table)[index] = (*g_table)[last];
  g_table->m_length = last;
}

CQxManaged* QxFactoryMakeSerialised(uint32_t hash) {
  CQxManaged* object = QxFactoryMake(hash);
  if (!object) {
    // Null also comes from a known hash whose creator is null or fails; that case is not counted
    // or reported.
    if (find(hash) < 0) {
      ++QxSerial.unknownClasses;
      QxCrtErrorShow("Class factory does not recognise hash 0x%x", hash);
      if (zyrDebugIsDebuggerPresent()) asm volatile("int3");
    }
    return nullptr;
  }
  object->Serialise();
  return object;
}

int QxFactoryCount() { return g_table ? g_table->Length() : 0; }
int QxFactoryCapacity() { return g_table ? g_table->Capacity() : 0; }
const QxFactoryEntry* QxFactoryAt(int index) {
  return g_table && index >= 0 && index < g_table->Length() ? &(*g_table)[index] : nullptr;
}
