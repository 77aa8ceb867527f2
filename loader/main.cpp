// The loader program: starts the UI thread, runs the loader and ends with the last application's
// exit code, so that scripts see a failed start-up or a missing module.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/loader.h"
#include "core/ui_thread.h"

namespace {

int runProgram(int argc, char** argv) {
  uiThreadStart();
  const int exitCode = loaderMain(argc, argv);
  uiThreadStop();
  return exitCode;
}

}  // namespace

// The exported entry point: the same four arguments as the program's own entry on the desktop
// it was made for; the command line is split at blanks into the arguments.
extern "C" __attribute__((visibility("default"))) int Main(void* instance, void* previous,
                                                          char* commandLine, int show) {
  std::vector<std::string> words{"zyr_release"};
  if (commandLine) {
    std::string word;
    for (const char* p = commandLine;; ++p) {
      if (*p == ' ' || *p == '\t' || *p == 0) {
        if (!word.empty()) words.push_back(word);
        word.clear();
        if (*p == 0) break;
      } else {
        word += *p;
      }
    }
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return runProgram(static_cast<int>(words.size()), argv.data());
}

int main(int argc, char** argv) { return static_cast<uint8_t>(runProgram(argc, argv)); }
