// Every file the game creates or replaces in its data folder is its own, as a player meets it: the
// whole game started on a folder where the name of one of its files is held by something else, in
// turn a hard link to a file outside the folder, a named pipe, a UNIX socket and a character device
// (/dev/null's numbers; where mknod is refused that row is skipped with its reason). Each start
// reaches its first save within 10 s (a pipe held it for ever), the file outside keeps its bytes,
// three saves are made, and every name the run writes is afterwards a regular file of one name
// (or, for the temporary and the ready file, gone once the save is in place).
// The kept name is written by keeping a damaged state.bin aside. Names a headless run only reads
// or never writes (the settings file, a ".new" replacement) are left as they were, and are never
// waited on or written through. A folder in the place of a save's file is refused once, and the
// saves stay as they were.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "game/e2e/saves_file.h"
#include "save/md5.h"
#include "support/game_instance.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadSaveFileView;
using e2e::CountOf;
using e2e::Md5Of;
using testsupport::GameInstance;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kFirstSaveMs = 40000;  // the sanitizer's build runs several times slower
#else
constexpr int kFirstSaveMs = 10000;
#endif

// Today's log, as the game names it at its start.
std::string todaysLog() { return "verbose_" + std::to_string(std::time(nullptr) / 86400) + ".log"; }

enum class Entry { HardLink, Fifo, Socket, Device };

struct InPlaceCase {
  const char* name;
  const char* file;  // null: today's log
  Entry entry;
  bool written;  // a headless run writes this name, so it ends as a file of the game's own
};
void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

class EntryInPlace : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(EntryInPlace, TheStartSavesWithinSecondsAndTheFileOutsideKeepsItsBytes) {
  const InPlaceCase& c = GetParam();
  GameInstance game;
  game.write(testsupport::kDemoTunablesFile, "AutoSaveTime,1\n");
  const std::string name = c.file ? c.file : todaysLog();
  const std::string at = game.file(name);
  testsupport::TempFolder outside;
  outside.write("precious.bin", "bytes of another program");
  const std::string sum = Md5Of(outside.file("precious.bin"));
  fs::remove(at);
  switch (c.entry) {
    case Entry::HardLink:
      ASSERT_EQ(::link(outside.file("precious.bin").c_str(), at.c_str()), 0) << std::strerror(errno);
      break;
    case Entry::Fifo:
      ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0) << std::strerror(errno);
      break;
    case Entry::Socket: {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(at.size(), sizeof address.sun_path);
      std::memcpy(address.sun_path, at.c_str(), at.size() + 1);
      const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      ::close(fd);
      ASSERT_EQ(bound, 0) << std::strerror(errno);
      break;
    }
    case Entry::Device:
      if (::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod is refused here: " << std::strerror(errno);
      break;
  }

  // A damaged state.bin has the reader keep it aside under the first free kept name: a regular
  // file there (of any number of names) may be a world kept before, so it takes the next name.
  constexpr char kDamaged[] = "no save of this game";
  const bool kept = name == "state.damaged1.bin";
  if (kept) game.write("state.bin", kDamaged);
  const bool keptBeside = kept && c.entry == Entry::HardLink;
  const std::string written = keptBeside ? game.file("state.damaged2.bin") : at;

  ASSERT_TRUE(game.start({}, 300));
  ASSERT_TRUE(game.waitFor("SAVING: NamesV1", kFirstSaveMs)) << game.output() << game.log();
  ASSERT_TRUE(testsupport::eventually([&] { return CountOf(game.log(), "SAVING: NamesV1") >= 3; }, 240000))
      << game.output() << game.log();
  game.signal(SIGINT);
  ASSERT_EQ(game.waitExit(120000), 0) << game.output();
  EXPECT_EQ(game.output().find("Varnok cannot save the world"), std::string::npos) << game.output();
  EXPECT_EQ(Md5Of(outside.file("precious.bin")), sum);
  struct stat st {};
  // The temporary and the ready file are gone once a save is in place.
  if (c.written && ::lstat(written.c_str(), &st) == 0) {
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
  } else if (c.written) {
    EXPECT_TRUE(name == "temporarysavefile.bin" || name == "temporarysavefileready.bin") << name << " is gone";
  }
  if (kept) {
    EXPECT_EQ(testsupport::ReadWholeFile(written), kDamaged);
  }
  EXPECT_TRUE(ReadSaveFileView(game.file("state.bin")).whole);
  EXPECT_TRUE(ReadSaveFileView(game.file("state.back")).whole);
}

// Every name of the table with every kind of entry.
std::vector<InPlaceCase> inPlaceCases() {
  struct Name {
    const char* label;
    const char* file;
    bool written;
  };
  static const Name names[] = {
      {"Temporary", "temporarysavefile.bin", true},      {"Ready", "temporarysavefileready.bin", true},
      {"StateBin", "state.bin", true},                   {"StateBack", "state.back", true},
      {"Log", nullptr, true},                            {"Settings", "gameConfig.txt", false},
      {"KeptName", "state.damaged1.bin", true},         {"Replacement", "gameConfig.txt.new", false},
  };
  static const struct {
    const char* label;
    Entry entry;
  } entries[] = {{"HardLink", Entry::HardLink}, {"Fifo", Entry::Fifo}, {"Socket", Entry::Socket},
                 {"Device", Entry::Device}};
  static std::vector<std::string> labels;
  std::vector<InPlaceCase> cases;
  labels.reserve(std::size(names) * std::size(entries));
  for (const Name& n : names)
    for (const auto& e : entries) {
      labels.push_back(std::string(n.label) + e.label);
      cases.push_back({labels.back().c_str(), n.file, e.entry, n.written});
    }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryInPlace, ::testing::ValuesIn(inPlaceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder in the place of a save's file is no entry to remove: every save is refused, the player
// hears it once, and again at the quit, by what stands there; the saves on disk stay as they were
// and the quit ends with 1.
class FolderInPlace : public ::testing::TestWithParam<const char*> {};

TEST_P(FolderInPlace, IsRefusedOnceTheSavesStayAndTheQuitEndsWithOne) {
  GameInstance game;
  game.write(testsupport::kDemoTunablesFile, "AutoSaveTime,1\n");
  ASSERT_TRUE(e2e::PlayUntilSavedAndQuit(game));
  ASSERT_TRUE(e2e::PlayUntilSavedAndQuit(game));
  const std::string folder = GetParam();
  std::vector<std::pair<std::string, std::string>> sums;
  for (const char* save : {"state.bin", "state.back"}) {
    if (save == folder)
      fs::remove(game.file(save));
    else
      sums.emplace_back(save, Md5Of(game.file(save)));
  }
  fs::create_directory(game.file(folder));
  ASSERT_TRUE(game.start({}, 300));
  ASSERT_TRUE(testsupport::eventually([&] { return CountOf(game.log(), "ERROR: the save failed: ") >= 3; }, 240000))
      << game.output() << game.log();
  game.signal(SIGINT);
  ASSERT_EQ(game.waitExit(120000), 1) << game.output();
  const std::string said = "a folder stands in the place of " + folder + ".";
  EXPECT_EQ(CountOf(game.output(), "Varnok cannot save the world: " + said), 1u) << game.output();
  EXPECT_EQ(CountOf(game.output(), "Varnok cannot save the world: "), 1u) << game.output();
  EXPECT_NE(game.output().find("Varnok cannot save the world as it ends: " + said), std::string::npos)
      << game.output();
  EXPECT_TRUE(fs::is_directory(game.file(folder)));
  for (const auto& [save, sum] : sums) EXPECT_EQ(Md5Of(game.file(save)), sum) << save;
}

INSTANTIATE_TEST_SUITE_P(Names, FolderInPlace,
                         ::testing::Values("temporarysavefile.bin", "temporarysavefileready.bin", "state.bin",
                                           "state.back"),
                         [](const auto& info) {
                           std::string label = info.param;
                           std::erase_if(label, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
                           return label;
                         });

}  // namespace
