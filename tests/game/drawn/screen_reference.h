// Screenshot references for the drawn tests: the comparison with tests/fixtures/screens and its
// update. Apart from drawn_run.h, which the drawn benchmark includes without GoogleTest.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// Compares a capture with tests/fixtures/screens/<name>.png (or writes it when updating); a failed
// comparison keeps the capture and the difference.
inline void expectScreenReference(const std::string& name, const Image& capture) {
  ASSERT_FALSE(capture.empty()) << name << ": no capture";
  const std::string path = std::string(VARNOK_SCREENS_DIR) + "/" + name + ".png";
  if (updatingScreens()) {
    ASSERT_TRUE(writePng(path, capture)) << path;
    return;
  }
  const Image reference = readPng(path);
  ASSERT_FALSE(reference.empty()) << "no reference at " << path << " (VARNOK_UPDATE_SCREENS=1 writes it)";
  const Difference d = compare(capture, reference);
  if (!d.withinTolerance()) {
    keepScreen(name + "_difference", d.picture);
    ADD_FAILURE() << name << ": " << d.differing << " of " << d.total << " pixels differ from the reference; kept in "
                  << keepScreen(name + "_capture", capture);
  }
}

}  // namespace drawn
