// The loader's environment services: see environment.h.
#include "environment.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "paths.h"

namespace {

constexpr size_t kPathMax = 261;    // the temporary folder's native path
constexpr size_t kEnvMax = 256;     // characters of ZYR_DIR taken
constexpr size_t kBrandMax = 256;   // bytes of the branding file read
constexpr char kBrandKey[8] = {'Q', 'm', '7', '#', 'v', 'X', '2', 'p'};

// The brand fields are read and rewritten under brandLock; the temporary-folder fields are used
// without it.
struct Environment {
  std::string tempPath;      // the folder of "tmp://"
  bool tempPrivate = false;  // made by us with mkdtemp
  std::string systemTempOverride;
  pthread_mutex_t brandLock = PTHREAD_MUTEX_INITIALIZER;
  bool brandLoaded = false;
  char brand[kBrandMax + 1] = {};
};
Environment g_env;

std::string systemTempFolder() {
  if (!g_env.systemTempOverride.empty()) return g_env.systemTempOverride;
  std::error_code ec;
  // The error_code overload reports failure through ec instead of throwing, and "/tmp" then takes
  // over.
  std::string folder = std::filesystem::temp_directory_path(ec).string();
  if (ec || folder.empty()) folder = "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder.substr(0, kPathMax);
}

// A file can be made, written, found and deleted in the folder.
bool writeTest(const std::string& folder) {
  const std::string path = folder + "/_quil_temp_test_";
  // O_EXCL makes the test fail if the name is already taken, so the unlink below removes only a
  // file created here.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, "x", 1) == 1;
  ::close(fd);
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // Runs even when the write or stat failed, so that a failed test does not leave its file behind.
  const bool deleted = ::unlink(path.c_str()) == 0;
  return written && exists && deleted;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Writes the full path of the running program, file name included; sdkFolderFind strips that name
// in its first step. Returns 1 rather than a cut path when out is too small.
int loaderFolderPath(char* out, size_t size) {
  if (!out || size == 0) return 1;
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0 || static_cast<size_t>(n) >= size) return 1;
  std::memcpy(out, buffer, static_cast<size_t>(n));
  // readlink does not terminate its result; the size check above left room for this byte.
  out[n] = 0;
  return 0;
}

// Null or "" goes back to the system's own choice. A private folder already in use is kept as long
// as tempDriveSetup finds it usable.
void tempDriveSetSystemFolder(const char* folder) {
  g_env.systemTempOverride = folder ? folder : "";
}

int tempDriveSetup() {
  // One private folder serves every start-up of the process while it stays usable.
  if (g_env.tempPrivate && isFolder(g_env.tempPath) && writeTest(g_env.tempPath)) return 0;
  // The old folder no longer passes the tests, so what is left of it is deleted before a new one
  // is made.
  if (g_env.tempPrivate) tempDriveRemove();
  g_env.tempPath.clear();
  g_env.tempPrivate = false;

  std::string pattern = systemTempFolder() + "/zyr-tmp-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real name. The suffix takes 15
  // characters, so a system folder longer than 246 goes straight to the fallback.
  if (pattern.size() <= kPathMax && ::mkdtemp(pattern.data())) {
    if (writeTest(pattern)) {
      g_env.tempPath = pattern;
      g_env.tempPrivate = true;
      return 0;
    }
    ::rmdir(pattern.c_str());
  }
  const std::string fallback = dataFolderPath("__temp__");
  // An existing entry is accepted here, and isFolder below refuses it if it is not a folder.
  // tempPrivate stays false on this route, so tempDriveRemove never deletes the fallback folder.
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return 1;
  char resolved[PATH_MAX];
  if (!::realpath(fallback.c_str(), resolved) || !isFolder(resolved)) return 1;
  g_env.tempPath = resolved;
  return 0;
}

// Empty until a setup succeeds and after a removal; the pointer holds only until either function
// next changes the path.
const char* tempDrivePath() { return g_env.tempPath.c_str(); }

void tempDriveRemove() {
  if (g_env.tempPrivate && !g_env.tempPath.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(g_env.tempPath, ec);
  }
  g_env.tempPath.clear();
  g_env.tempPrivate = false;
}

// Climbs from the program towards the root: for "/opt/app/run" it tries "/opt/app/zyr",
// "/opt/zyr", then "/zyr". ZYR_DIR is consulted only when none has the header, and is copied
// without checking that it exists.
int sdkFolderFind(char* out, size_t size) {
  if (!out || size == 0) return 1;
  char program[4096];
  std::string path;
  if (loaderFolderPath(program, sizeof program) == 0) path = program;
  for (;;) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || path == "/") break;
    path.erase(slash == 0 ? 1 : slash);
    // An empty base for the root avoids a path starting with "//".
    const std::string base = path == "/" ? "" : path;
    struct stat st;
    if (::stat((base + "/zyr/h/QuillmereVersion.h").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      // Kept in its own case: folders on this system are found by their exact names.
      const std::string folder = base + "/zyr";
      if (folder.size() >= size) return 1;
      std::memcpy(out, folder.c_str(), folder.size() + 1);
      return 0;
    }
  }
  const char* env = std::getenv("ZYR_DIR");
  if (!env || !*env) return 1;
  std::snprintf(out, size, "%.*s", static_cast<int>(kEnvMax), env);
  return 0;
}

const char* productVersionText() {
  static char text[64];
  std::snprintf(text, sizeof text, "%s v%d.%d.%d [%d]", PRODUCT_NAME, PRODUCT_VERSION_MAJOR,
                PRODUCT_VERSION_MINOR, PRODUCT_VERSION_PATCH, PRODUCT_BUILD);
  return text;
}

// Appends to the text already in out, so out must hold a terminated string on entry. Matching
// ignores ASCII case, and output that does not fit is cut. A null brand puts PRODUCT_NAME itself
// in place of each match.
char* productNameSubstituteWith(const char* text, const char* brand, char* out, size_t outSize) {
  if (!out || outSize == 0) return out;
  size_t n = strnlen(out, outSize - 1);
  out[n] = 0;
  auto append = [&](const char* s, size_t len) {
    while (len-- > 0 && n + 1 < outSize) out[n++] = *s++;
    out[n] = 0;
  };
  if (!text) return out;
  if (!brand) brand = PRODUCT_NAME;
  const size_t nameLength = std::strlen(PRODUCT_NAME);
  const char* held = nullptr;  // start of the partial match being held back
  size_t matched = 0;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    const auto lower = [](char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch; };
    if (lower(c) == lower(PRODUCT_NAME[matched])) {
      if (matched == 0) held = p;
      if (++matched == nameLength) {
        append(brand, std::strlen(brand));
        matched = 0;
      }
      continue;
    }
    if (matched > 0) {
      // The held characters turned out to be ordinary text and are written in their original case.
      // With a name "Abc", the text "abABC" matches "ab", fails at "A", writes "ab", restarts at
      // "A" and ends as "ab" plus the brand.
      append(held, matched);
      matched = 0;
      // The current character may begin the next occurrence.
      if (lower(c) == lower(PRODUCT_NAME[0])) {
        held = p;
        matched = 1;
        continue;
      }
    }
    append(&c, 1);
  }
  // The text ended inside a partial match, which would otherwise be lost.
  if (matched > 0) append(held, matched);
  return out;
}

char* productNameSubstitute(const char* text, char* out, size_t outSize) {
  return productNameSubstituteWith(text, brandName(), out, outSize);
}

// XOR with a repeating key is its own inverse, so one function both scrambles and restores. The
// key position counts from the start of bytes, so the data must be passed whole.
void brandScramble(char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(bytes[i] ^ kBrandKey[i % 8]);
}

const char* brandName() {
  pthread_mutex_lock(&g_env.brandLock);
  if (!g_env.brandLoaded) {
    // Set before the file is tried, so a missing or unusable file is not looked for again until
    // brandNameReload.
    g_env.brandLoaded = true;
    std::snprintf(g_env.brand, sizeof g_env.brand, "%s", PRODUCT_NAME);
    char sdk[4096];
    if (sdkFolderFind(sdk, sizeof sdk) == 0) {
      const std::string path = std::string(sdk) + "/brd/sdkident.ast";
      if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char bytes[kBrandMax + 1];
        size_t n = std::fread(bytes, 1, kBrandMax, f);
        std::fclose(f);
        brandScramble(bytes, n);
        while (n > 0 && (bytes[n - 1] == '\n' || bytes[n - 1] == '\r')) --n;
        bytes[n] = 0;
        // An empty name, or one with a zero byte inside, is refused and PRODUCT_NAME stays.
        if (n > 0 && std::strlen(bytes) == n) std::memcpy(g_env.brand, bytes, n + 1);
      }
    }
  }
  pthread_mutex_unlock(&g_env.brandLock);
  return g_env.brand;
}

// Only drops the flag; the next brandName call reads the file again, into the same buffer that
// earlier callers were given.
void brandNameReload() {
  pthread_mutex_lock(&g_env.brandLock);
  g_env.brandLoaded = false;
  pthread_mutex_unlock(&g_env.brandLock);
}
