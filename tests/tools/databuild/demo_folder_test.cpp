// The demo data folder as a build leaves it: small enough to ship with the sources, and every
// particle file the builder wrote opens in the particle stand-in with every emitter its
// description lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host.h"
#include "support/demo_data.h"
#include "particles.h"
#include "particles/particle_kit.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Files of the folder that belong to the data, by their path in lower case (as the loader names
// them); the game module and its extensions are the build's programs, copied in beside the data,
// and the saves and logs a run of the demo leaves there are the player's.
void addDataFiles(const fs::path& folder, std::map<std::string, uintmax_t>& sizes) {
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it->path().filename() == "extensions" && it.depth() == 0) {
      it.disable_recursion_pending();
      continue;
    }
    if (it.depth() == 0 && testsupport::IsRunOutput(it->path().filename().string())) continue;
    if (it->is_regular_file() && it->path().extension() != ".z86")
      sizes[lower(fs::relative(it->path(), folder).generic_string())] = it->file_size();
  }
}

TEST(DemoFolder, StaysUnderEightMegabytes) {
  // The committed text and the builder's files: a build that does not stage its data keeps its
  // own copy of the builder's files, which stands for the copy another build left in data/.
  std::map<std::string, uintmax_t> sizes;
  addDataFiles(fs::path(VARNOK_SOURCE_DIR) / "data", sizes);
  addDataFiles(VARNOK_GENERATED_DATA_DIR, sizes);
  uintmax_t bytes = 0;
  for (const auto& [path, size] : sizes) bytes += size;
  EXPECT_GT(bytes, 1u << 20) << "the builder's files are there";
  EXPECT_LT(bytes, 8u << 20);
}

TEST(DemoFolder, EveryParticleFileOpensAndEveryEmitterLoads) {
  std::vector<databuild::ParticleFileSource> files;
  std::string error;
  ASSERT_TRUE(databuild::ParseParticles(readText(fs::path(VARNOK_DATABUILD_SOURCES) / "particles.txt"), files, error))
      << error;
  ASSERT_FALSE(files.empty());
  // The kit runs on the engine's runtime, bound here as the builder binds it.
  ASSERT_TRUE(datahost::Start(VARNOK_GENERATED_DATA_DIR));
  for (const databuild::ParticleFileSource& source : files) {
    const std::string image = readText(fs::path(VARNOK_GENERATED_DATA_DIR) / lower(source.path));
    ASSERT_FALSE(image.empty()) << source.path;
    int32_t file = 0;
    EXPECT_EQ(PtkFileOpen(reinterpret_cast<const uint8_t*>(image.data()), static_cast<uint32_t>(image.size()),
                          source.path.c_str(), &file),
              -1)
        << source.path << ": " << PtkLastError();
    if (!file) continue;
    // Each emitter at the root, and each group folder as one emitter.
    std::vector<std::string> names;
    for (const databuild::ParticleEmitterSource& e : source.emitters) {
      const std::string name = e.group.empty() ? e.name : e.group;
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    for (const std::string& name : names) {
      const uint32_t emitter = PtkEmitterLoad(file, name.c_str());
      EXPECT_NE(emitter, 0u) << source.path << " " << name << ": " << PtkLastError();
      if (emitter) {
        EXPECT_GT(PtkEmitterPartCount(emitter), 0) << source.path << " " << name;
      }
    }
    PtkFileClose(file);
  }
  PtkShutdown();
  EXPECT_EQ(datahost::ReportCount(), 0);
  datahost::Stop();
}

}  // namespace
