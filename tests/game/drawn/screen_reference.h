// Screenshot references for the drawn tests: the comparison with tests/fixtures/screens, its
// update (VARNOK_UPDATE_SCREENS) and the pictures a failed comparison keeps. Apart from drawn_run.h, which the drawn benchmark includes without GoogleTest.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "game/drawn/drawn_run.h"

namespace drawn {

// True when VARNOK_UPDATE_SCREENS asks for the references to be written anew.
inline bool updatingScreens() {
  const char* value = std::getenv("VARNOK_UPDATE_SCREENS");
  return value && *value && std::strcmp(value, "0") != 0;
}

// Keeps a picture in the build's screens output folder (for a failed comparison); returns the folder.
inline std::string keepScreen(const std::string& name, const Image& image) {
  const fs::path out = VARNOK_SCREENS_OUTPUT_DIR;
  fs::create_directories(out);
  writePng((out / (name + ".png")).string(), image);
  return out.string();
}

// Keeps a failed comparison's capture and, where the sizes agree, its difference picture.
inline std::string keepOutput(const std::string& name, const Image& capture, const Difference& difference) {
  if (difference.sameSize) keepScreen(name + "_difference", difference.picture);
  return keepScreen(name + "_capture", capture);
}

// How far a comparison is from matching, in words.
inline std::string describe(const Difference& d) {
  std::ostringstream text;
  if (!d.sameSize) return "the capture and the reference differ in size (or one is missing)";
  text << d.differing << " of " << d.total << " pixels compared differ (" << 100.0 * d.fraction() << " %, at most "
       << 100.0 * kPixelFraction << " % may)";
  if (!d.box.empty())
    text << ", within x " << d.box.left << ".." << d.box.right << ", y " << d.box.top << ".." << d.box.bottom;
  return text.str();
}

// Compares a capture with tests/fixtures/screens/<name>.png within the regions (or writes it when
// updating); a failed comparison keeps the capture and the difference.
inline void expectScreenReference(const std::string& name, const Image& capture, const Regions& regions) {
  ASSERT_FALSE(capture.empty()) << name << ": no capture";
  // Built in steps: GCC 12 reads the one-expression form as a bounds fault in some callers.
  std::string path = VARNOK_SCREENS_DIR;
  path += "/";
  path += name;
  path += ".png";
  if (updatingScreens()) {
    fs::create_directories(VARNOK_SCREENS_DIR);
    ASSERT_TRUE(writePng(path, capture)) << path;
    return;
  }
  const Image reference = readPng(path);
  ASSERT_FALSE(reference.empty()) << "no reference at " << path << " (VARNOK_UPDATE_SCREENS=1 writes it)";
  const Difference d = compare(capture, reference, regions);
  if (!d.withinTolerance())
    ADD_FAILURE() << name << ": " << describe(d) << "; capture and difference image kept in "
                  << keepOutput(name, capture, d);
}

inline void expectScreenReference(const std::string& name, const Image& capture) {
  expectScreenReference(name, capture, Regions{});
}

}  // namespace drawn
