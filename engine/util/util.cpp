/*
 * Starts and stops the memory buckets and class factory under one shared count, and builds debug
 * menu items and the list that owns them. The factory starts after the memory manager and is reset
 * before it stops.
 */
#include "util/util.h"

#include <cstdio>
#include <cstring>

#include "qxcrt/zyr_api.h"
#include "util/bucket.h"
#include "util/factory.h"

namespace {

int g_starts = 0;

int32_t setting(const char* key, int32_t fallback) {
  int32_t value = fallback;
  if (zyrConfigGetInt("Util", key, &value) != 0) value = fallback;
  return value;
}

}  // namespace

void QxUtilInit() {
  if (g_starts++ > 0) return;
  QxMemMgrInit(setting("NumMemBuckets", 8));
  QxFactoryInit(setting("NumClassFactories", 192));
}

void QxUtilStop() {
  // A stop without a start returns here, so the count cannot go below zero.
  if (g_starts == 0 || --g_starts > 0) return;
  QxFactoryReset();
  QxMemMgrStop();
}

int QxUtilStartCount() { return g_starts; }

// ---- debug menu items --------------------------------------------------------------------------

CQxMenuItem::CQxMenuItem(const char* label, void* value, uint32_t flags, uint32_t colour)
    : m_value(value), m_colour(colour), m_flags(flags) {
  qxcrt::strlcpy(m_label, label ? label : "", sizeof m_label);
}

int CQxMenuItemString::Format(char* out, int size) const {
  if (!out || size <= 0) return 0;
  const char* text = (m_text && *m_text) ? *m_text : "";
  char shown[23];
  if (std::strlen(text) > 22) {
    // 20 characters, two dots and the zero fill the 23 bytes exactly.
    std::memcpy(shown, text, 20);
    std::memcpy(shown + 20, "..", 3);
  } else {
    qxcrt::strlcpy(shown, text, sizeof shown);
  }
  const int length = std::snprintf(out, static_cast<size_t>(size), "%s%s", m_label, shown);
  // snprintf returns the length it wanted, so a cut line reports size - 1 instead.
  return length < size ? length : size - 1;
}

CQxDebugMenu::~CQxDebugMenu() {
  for (int i = 0; i < m_items.Length(); ++i) delete m_items[i];
}

bool CQxDebugMenu::Append(CQxMenuItem* item) {
  if (!item) return false;
  if (m_items.Append(item) < 0) {
    delete item;
    return false;
  }
  return true;
}
