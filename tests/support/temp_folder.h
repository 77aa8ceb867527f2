// A private temporary folder for a test, removed with everything in it when the test ends.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

// The constructor makes the folder on disk, and the helpers resolve names against its path until
// the destructor deletes the tree.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnok-test-XXXXXX").string();
    // mkdtemp replaces the six X's in this buffer, so the path is taken only afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    // With an error code, a failed removal doesn't throw out of the destructor, which would end
    // the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy's destructor would delete the folder still in use.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& text) const {
    // A name like "a/b.txt" gets its folder "a" first.
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    std::ofstream(file(name), std::ios::binary) << text;
  }
  // Unlike write, this makes no parent folders.
  void copyIn(const std::string& source, const std::string& name) const {
    std::filesystem::copy_file(source, file(name), std::filesystem::copy_options::overwrite_existing);
  }

 private:
  std::string path_;
};

}  // namespace testsupport
