// Saves that a kill -9 interrupts: a child process saves a world whose counter changes with every
// save, and is stopped before a chosen call of the file entries (every chunk write, flush, sync,
// close, rename, folder sync and the backup copy's reads and writes are such calls) and killed
// there with SIGKILL by the parent. The next read must load a whole save: the last one completed
// or the one being written.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "save_fixture.h"

namespace savetest {
namespace {

constexpr int kTries = 1000;
constexpr int kSavesPerChild = 3;
constexpr uint32_t kFirstCount = 717;  // two saves before the child's, whose first reaches 720
constexpr size_t kBulkBytes = 3000;    // spans several of the file device's buffers

std::string bulkFor(uint32_t count) {
  std::string bytes(kBulkBytes, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((count * 31 + i * 7) & 0xFF);
  return bytes;
}

// Written before the counter chunk moves the count on, so both carry the same value.
uint8_t* bulkSaver(int32_t* length) {
  *length = static_cast<int32_t>(kBulkBytes);
  return blockOf(bulkFor(GetSaveCounter()));
}

struct Steps {
  long calls;
  long stopAt;  // -1: never
};
Steps g_steps{0, -1};

void stepHook(const char*) {
  if (g_steps.calls++ == g_steps.stopAt) raise(SIGSTOP);
}

bool isSaveFile(const std::string& name) {
  return name.rfind("state", 0) == 0 || name.rfind("temporarysavefile", 0) == 0;
}

class SaveKill : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    // The saved chunks need no world, and a process without one forks faster.
    WorldDestroy();
    ASSERT_TRUE(RegisterChunkSaver("bulk", bulkSaver));
    ASSERT_TRUE(RegisterChunkSaver("counter", counterSaver));
    registerRecordingLoaders();
    SetSaveCounter(kFirstCount);
    WriteSaveFile();
    WriteSaveFile();
    for (const auto& entry : std::filesystem::directory_iterator(world().folder().path())) {
      const std::string name = entry.path().filename().string();
      if (isSaveFile(name)) snapshot_.emplace_back(name, file(name));
    }
    filefaults::setStepHook(stepHook);
    filefaults::skipDiskSync(true);
  }

  void restoreSnapshot() {
    for (const auto& entry : std::filesystem::directory_iterator(world().folder().path()))
      if (isSaveFile(entry.path().filename().string())) std::filesystem::remove(entry.path());
    for (const auto& [name, bytes] : snapshot_) put(name, bytes);
    SetSaveCounter(kFirstCount + 2);
  }

  // The saves of a child, stopped and killed before call stopAt (-1: never). False when the child
  // ended some other way.
  bool saveInChild(long stopAt) {
    const pid_t pid = fork();
    if (pid == 0) {
      g_steps = Steps{0, stopAt};
      for (int i = 0; i < kSavesPerChild; ++i) WriteSaveFile();
      _exit(0);
    }
    if (pid < 0) return false;
    int status = 0;
    if (waitpid(pid, &status, WUNTRACED) != pid) return false;
    if (WIFSTOPPED(status)) {
      kill(pid, SIGKILL);
      if (waitpid(pid, &status, 0) != pid) return false;
      return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
    return stopAt < 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::vector<std::pair<std::string, std::string>> snapshot_;
};

TEST_F(SaveKill, EveryKillLeavesTheLastCompletedSaveOrTheOneBeingWritten) {
  // A run without a kill counts the calls each save ends at; the child makes the same calls.
  std::vector<long> saveEnds;
  g_steps = Steps{0, -1};
  for (int i = 0; i < kSavesPerChild; ++i) {
    WriteSaveFile();
    saveEnds.push_back(g_steps.calls);
  }
  const long total = saveEnds.back();
  ASSERT_GT(total, 20);
  EXPECT_TRUE(has("statebackup0001.bin")) << "the first of the child's saves makes the backup copy";

  std::mt19937 random(world().seed());
  for (int attempt = 0; attempt < kTries; ++attempt) {
    // Every call once, then calls drawn at random.
    const long stopAt = attempt < total ? attempt : std::uniform_int_distribution<long>(0, total - 1)(random);
    restoreSnapshot();
    ASSERT_TRUE(saveInChild(stopAt)) << "stop at call " << stopAt;

    int completed = 0;
    while (completed < kSavesPerChild && saveEnds[static_cast<size_t>(completed)] <= stopAt) ++completed;
    const uint32_t last = kFirstCount + 1 + static_cast<uint32_t>(completed);
    g_loaded.clear();
    const std::string logFile = world().folder().file(world().logFileName());
    const auto logBefore = static_cast<std::streamoff>(std::filesystem::file_size(logFile));
    ReadSaveFile();
    std::ifstream tail(logFile, std::ios::binary);
    tail.seekg(logBefore);
    const std::string readLog((std::istreambuf_iterator<char>(tail)), std::istreambuf_iterator<char>());
    ASSERT_EQ(g_loaded.size(), 2u) << "stop at call " << stopAt << "\n" << readLog;
    const uint32_t count = counterIn(g_loaded[1].bytes);
    ASSERT_TRUE(count == last || count == last + 1) << "loaded " << count << ", last completed " << last
                                                     << ", stop at call " << stopAt;
    ASSERT_EQ(g_loaded[0], (Loaded{"bulk", bulkFor(count)})) << "stop at call " << stopAt;
    ASSERT_NE(readLog.find("checksum has succeeded"), std::string::npos) << readLog;
    ASSERT_EQ(readLog.find("damaged"), std::string::npos) << readLog;
  }
  EXPECT_EQ(hackClaims(), 0);
  EXPECT_TRUE(saveInChild(-1)) << "a child left alone saves and ends cleanly";
}

}  // namespace
}  // namespace savetest
