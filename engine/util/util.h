// The utility module's start: memory buckets and the class factory from the "Util" settings.
// Calls are counted; only the first reads the settings and starts anything, and the matching
// last stop takes them down again (a new run of the module in the same process).
// Also the debug menu items managed objects add to a menu.
#pragma once
#include <cstdint>

#include "qxcrt/qxcrt.h"
#include "util/array.h"

void QxUtilInit();
void QxUtilStop();
int QxUtilStartCount();

// ---- debug menu items --------------------------------------------------------------------------
// Items a managed object adds to a debug menu. They draw and react through a debug menu manager;
// this system has none, so no menu is ever shown and nothing calls the drawing or the actions.
class CQxMenuItem : public QxCrtAllocated {
 public:
  static constexpr int kLabelSize = 40;  // up to 39 characters
  CQxMenuItem(const char* label, void* value, uint32_t flags, uint32_t colour);
  virtual ~CQxMenuItem() = default;
  virtual void HandleKey() {}
  virtual void Draw() {}
  virtual void Highlight() { m_flags |= 1; }
  virtual void Unhighlight() { m_flags &= ~1u; }
  virtual void Action5() {}
  virtual void MarkRedraw() {}
  virtual void Action7() {}
  virtual void Action8() {}
  virtual void Action9() {}
  const char* Label() const { return m_label; }
  uint32_t Flags() const { return m_flags; }
  uint32_t Colour() const { return m_colour; }
  void* Value() const { return m_value; }

 protected:
  void* m_value;
  uint32_t m_colour;
  char m_label[kLabelSize];
  uint32_t m_flags;
  int32_t m_layout[2] = {0, 0};  // from the debug menu manager; none here
};

class CQxMenuItemString : public CQxMenuItem {
 public:
  CQxMenuItemString(const char* label, const char* const* text, uint32_t flags, uint32_t colour)
      : CQxMenuItem(label, const_cast<char**>(text), flags, colour), m_text(text) {}
  // The line the item would show: the label, then the text cut to 20 characters and ".." when
  // it is longer than 22. Always terminated; the length of the result written.
  int Format(char* out, int size) const;

 private:
  const char* const* m_text;
};

// The menu a managed object appends its items to; it owns and deletes them.
class CQxDebugMenu : public QxCrtAllocated {
 public:
  CQxDebugMenu() = default;
  ~CQxDebugMenu();
  CQxDebugMenu(const CQxDebugMenu&) = delete;
  CQxDebugMenu& operator=(const CQxDebugMenu&) = delete;
  // Takes the item; false (and the item deleted) when the list cannot grow.
  bool Append(CQxMenuItem* item);
  int Count() const { return m_items.Length(); }
  CQxMenuItem* At(int index) const { return m_items[index]; }

 private:
  CQxArray<CQxMenuItem*> m_items;
};
