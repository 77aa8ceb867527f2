// Looking at another client's windows from a test's own display connection.
#pragma once
#include <X11/Xlib.h>

#include <cstring>

namespace testsupport {

// The top-level window titled so that is mapped (viewable), or 0. A dialog selects its events
// before it maps its window, so a mapped one is listening.
inline Window findViewableWindow(Display* d, const char* title) {
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      XWindowAttributes attributes{};
      if (XFetchName(d, children[i], &name) && name) {
        if (std::strcmp(name, title) == 0 && XGetWindowAttributes(d, children[i], &attributes) &&
            attributes.map_state == IsViewable)
          found = children[i];
        XFree(name);
      }
    }
    XFree(children);
  }
  return found;
}

}  // namespace testsupport
