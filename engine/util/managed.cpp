/*
 * Gives managed objects their copying, binary form and in-place replacement, and lets a list of
 * them be stored and rebuilt. A list writes a count, then a class-name hash and the object's own
 * data per element; reading hands each hash to the factory and lets the new object read itself.
 * Direction comes from the global QxSerial, so a stream must be open in the right mode first.
 * References hold hashes after a read, which is why ResolveAll acts only in reading mode.
 */
#include "util/managed.h"

#include <cstdio>
#include <cstring>

#include "qxcrt/zyr_api.h"
#include "util/factory.h"
#include "util/hash.h"
#include "util/serial.h"
#include "util/util.h"

namespace {

char* copyDebugName(const char* name) {
  if (!name) return nullptr;
  // The buffer is a fixed 160 bytes, so a name longer than 159 characters is cut.
  char* copy = static_cast<char*>(qxcrt::malloc(160));
  if (copy) std::snprintf(copy, 160, "%s", name);
  return copy;
}

}  // namespace

CQxManaged::CQxManaged(const CQxManaged& other)
    : CQxParseable(), m_nameHash(other.m_nameHash), m_debugName(copyDebugName(other.m_debugName)) {}

CQxManaged& CQxManaged::operator=(const CQxManaged& other) {
  if (this == &other) return *this;
  m_nameHash = other.m_nameHash;
  char* copy = copyDebugName(other.m_debugName);
  if (m_debugName) qxcrt::free(m_debugName);
  m_debugName = copy;
  return *this;
}

CQxManaged::~CQxManaged() {
  if (m_debugName) qxcrt::free(m_debugName);
  m_debugName = nullptr;
}

void CQxManaged::Serialise() {
  if (QxSerial.reading) {
    uint32_t pending;
    // A hash that a caller has already consumed from the stream stands in for the four bytes read
    // below; reading them again would shift every later field.
    if (QxSerialTakePendingHash(&pending)) {
      m_nameHash = pending;
      return;
    }
  }
  QxSerialU32(&m_nameHash, 1);
}

void CQxManaged::SetName(const char* name) { m_nameHash = QxStringHash(name); }

// The item shows the debug name through a pointer to it, so a later rename shows too.
void CQxManaged::AddDebugMenuItems(CQxDebugMenu* menu) {
  if (menu) menu->Append(new CQxMenuItemString("Name", &m_debugName, 0, 0xFFFFFFFF));
}

void CQxManaged::ReplaceWith(CQxManaged* other) {
  if (!other || other == this) return;
  const char* otherClass = other->GetClassName();
  uint32_t size = QxFactoryGetSize(QxStringHash(otherClass));
  // The byte copy below needs both objects to have the same layout and a known size, so a
  // different class or a size of 0 ends here.
  if (size == 0 || std::strcmp(otherClass, GetClassName()) != 0) {
    delete other;
    return;
  }
  this->~CQxManaged();
  // The copy carries over other's owned pointers, m_debugName among them. That is why other's
  // memory is released without running its destructor, which would free them under this object.
  std::memcpy(static_cast<void*>(this), static_cast<const void*>(other), size);
  QxCrtThreadFree(other);
}

void CQxManagedRefCount::ReplaceWith(CQxManaged* other) {
  uint16_t count = m_refCount;
  // Decided before the call, because other is gone afterwards. The count belongs to the holders of
  // this address, so the one copied in from other is overwritten.
  bool sameClass = other && other != this && std::strcmp(other->GetClassName(), GetClassName()) == 0 &&
                   QxFactoryGetSize(QxStringHash(other->GetClassName())) != 0;
  CQxManaged::ReplaceWith(other);
  if (sameClass) m_refCount = count;
}

CQxManaged* CQxManagedList::FindHashed(uint32_t hash) const {
  for (int32_t i = 0; i < m_length; ++i)
    if (m_data[i] && m_data[i]->m_nameHash == hash) return m_data[i];
  return nullptr;
}

CQxManaged* CQxManagedList::FindNamed(const char* name) const { return FindHashed(QxStringHash(name)); }

void CQxManagedList::ResolveAll() {
  if (!QxSerial.reading) return;
  for (int32_t i = 0; i < m_length; ++i)
    if (m_data[i]) m_data[i]->Resolve();
}

void CQxManagedList::DeleteAll() {
  for (int32_t i = 0; i < m_length; ++i) delete m_data[i];
  // Only the length is reset; the array's storage is not released here.
  m_length = 0;
}

bool CQxManagedList::Serialise() {
  if (!QxSerial.reading) {
    uint32_t count = static_cast<uint32_t>(m_length);
    QxSerialU32(&count, 1);
    for (int32_t i = 0; i < m_length; ++i) {
      uint32_t hash = m_data[i] ? QxStringHash(m_data[i]->GetClassName()) : 0;
      QxSerialU32(&hash, 1);
      if (m_data[i]) m_data[i]->Serialise();
    }
    return true;
  }
  // The count comes from outside data: the buffer is sized to it up front only while that is
  // modest, and otherwise grows with the elements actually read, so a false count in a short
  // file cannot claim gigabytes.
  constexpr uint32_t kReserveAtMost = 1u << 16;
  uint32_t count = 0;
  // Earlier elements are forgotten, not deleted, so a list that owns its objects needs DeleteAll
  // before it reads again.
  m_length = 0;
  if (QxSerialU32(&count, 1) != 4) return false;
  if (count > INT32_MAX) count = 0;
  if (count <= kReserveAtMost) SetCapacity(static_cast<int32_t>(count));
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t hash = 0;
    CQxManaged* object = nullptr;
    if (QxSerialU32(&hash, 1) == 4) object = QxFactoryMake(hash);
    if (!object) {
      ++QxSerial.unknownClasses;
      char text[512];
      int n = std::snprintf(text, sizeof text,
                            "Reading in binary CQxManagedList, but class factory does not recognise "
                            "classname hash %#x. Starting from 0, this is entry %u in the list. ",
                            hash, i);
      // The check on n keeps text + n inside the buffer and sizeof text - n from wrapping.
      if (i > 0 && m_data[i - 1] && n > 0 && n < static_cast<int>(sizeof text))
        std::snprintf(text + n, sizeof text - n, "Previous entry classname is %s.",
                      m_data[i - 1]->GetClassName());
      QxCrtErrorShow("%s", text);
      if (zyrDebugIsDebuggerPresent()) asm volatile("int3");
      return false;
    }
    object->Serialise();
    if (!Append(object)) {
      // The list did not take the object, so nothing else would free it.
      delete object;
      return false;
    }
  }
  return true;
}
