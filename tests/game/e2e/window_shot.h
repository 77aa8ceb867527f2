// Pictures of one game's window while two games draw on one display, as each player sees theirs:
// each game opens its window at a place of its own (the loader's "WinPosX" and "WinPosY"), and the
// picture is of the window at that place, raised above the other and read from the X server once
// the game has drawn into it again.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "game/drawn/screen_reference.h"

namespace e2e {

// A channel of an X pixel as 8 bits, whatever its mask's place and width.
inline uint8_t pixelChannel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const unsigned long max = mask >> shift;
  return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

// The viewable top-level window whose origin is at (x, y) on the screen, or 0.
inline Window windowAt(Display* d, int x, int y) {
  Window root, parent, *children = nullptr, found = 0;
  unsigned int count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable &&
        attributes.x == x && attributes.y == y)
      found = children[i];
  }
  XFree(children);
  return found;
}

// The window raised and read after settleMs (the game draws every frame, so by then it has drawn
// over what another window left there). Empty when the window is not viewable.
inline drawn::Image shotOfWindow(Display* d, Window w, int settleMs = 1500) {
  drawn::Image shot;
  XRaiseWindow(d, w);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
  XWindowAttributes attributes{};
  XImage* image = XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable
                      ? XGetImage(d, w, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)
                      : nullptr;
  if (!image) return shot;
  shot.width = image->width;
  shot.height = image->height;
  shot.rgb.resize(static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 3);
  uint8_t* out = shot.rgb.data();
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      *out++ = pixelChannel(pixel, image->red_mask);
      *out++ = pixelChannel(pixel, image->green_mask);
      *out++ = pixelChannel(pixel, image->blue_mask);
    }
  XDestroyImage(image);
  return shot;
}

// The window at (x, y), raised and read as above. Empty when there is no display or no such window.
inline drawn::Image shotOfWindow(int x, int y, int settleMs = 1500) {
  drawn::Image shot;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return shot;
  if (const Window w = windowAt(d, x, y)) shot = shotOfWindow(d, w, settleMs);
  XCloseDisplay(d);
  return shot;
}

// The mean colour of a box of the picture (inclusive bounds), 0 for a box outside it.
struct MeanColour {
  double r = 0, g = 0, b = 0;
};
inline MeanColour meanColour(const drawn::Image& image, const drawn::Box& box) {
  MeanColour m;
  if (image.empty() || box.empty() || box.left < 0 || box.top < 0 || box.right >= image.width ||
      box.bottom >= image.height)
    return m;
  double n = 0;
  for (int y = box.top; y <= box.bottom; ++y)
    for (int x = box.left; x <= box.right; ++x) {
      const uint8_t* p = image.at(x, y);
      m.r += p[0];
      m.g += p[1];
      m.b += p[2];
      ++n;
    }
  m.r /= n;
  m.g /= n;
  m.b /= n;
  return m;
}

// What of a live game's picture is the same on every run. Two live games never draw the same world
// twice (followers walk, abodes grow, the clocks and counts differ with the machine's pace), so only
// the panels a screen is about are compared, and within them the fields that count or tick are
// masked: the session status line across the window's top (its text carries the session's state and
// counters), the battle bar's scores, share and time left. The panels let the world show through a
// little, so a channel may stray further than in the one-game pictures, whose world is held still;
// the texts are drawn in far stronger contrast than that. Places of the 1280 x 720 window.
constexpr drawn::Box kStatusLine{0, 0, 1279, 46};
constexpr drawn::Box kBattleBar{400, 14, 879, 111};
constexpr drawn::Box kBattleScores[2] = {{402, 44, 432, 62}, {782, 44, 812, 62}};
constexpr drawn::Box kTimeLeft{406, 66, 493, 94};
constexpr int kThroughPanels = 40;
// The battle bar's right end below its icon, which the bar fills with its own red.
constexpr drawn::Box kBattleBarEnd{852, 62, 874, 104};

// How much redder than green a place of the picture is, on average.
inline double redOverGreen(const drawn::Image& shot, const drawn::Box& box) {
  const MeanColour m = meanColour(shot, box);
  return m.r - m.g;
}

}  // namespace e2e
