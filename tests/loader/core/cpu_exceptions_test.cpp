// CPU exceptions of application code: a module that faults is reported and ended while the loader
// goes on. The runs that fault do so in a forked copy of the test program, so a fault that the
// loader does not catch cannot take the test program down.
#include <gtest/gtest.h>

#include <elf.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cpu_exceptions.h"
#include "device.h"
#include "entries.h"
#include "errors.h"
#include "heap.h"
#include "loader.h"
#include "paths.h"
#include "subsystems.h"
#include "support/temp_folder.h"
#include "timers.h"

namespace {

// The name is given without its ending: "crash_app" becomes VARNOK_FIXTURE_DIR/crash_app.z86, with
// the folder fixed when the test is compiled.
std::string fixture(const char* name) { return std::string(VARNOK_FIXTURE_DIR) + "/" + name + ".z86"; }

// Holds the raw status word of waitpid, not an exit code, because a test may also need the signal
// that ended the child. Tests therefore read it through the wait macros or the two helpers below.
struct ChildRun {
  int status = 0;
  std::string err;  // the child's standard error
  bool exited() const { return WIFEXITED(status); }
  // Meaningful only when exited() is true, which is why the tests assert that first. After a death
  // by signal these bits hold no exit code.
  int exitCode() const { return WEXITSTATUS(status); }
};

// Runs the loader on the folder in a forked copy of this program and collects its standard error.
// traced: the child is traced by this thread, which passes every signal on as strace does, and
// counts the traps it saw in traps.
ChildRun runLoaderInChild(const std::string& folder, bool traced = false, int* traps = nullptr) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // The fork copies whatever still sits in the stdio buffers. The child flushes its own copy
  // later, so text left pending here would come out twice, once of it into the collected standard
  // error.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    // PTRACE_TRACEME makes the forking thread the tracer, so waitpid and PTRACE_CONT below must
    // stay in this thread and only the reading can move to a helper. Exit code 126 marks a failed
    // setup and differs from the codes the tests expect (3, 4, 8 and 11).
    if (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    // loaderMain takes an argv of writable strings as main does, hence the copy of the const
    // folder name, the char array for the program name and the closing null pointer.
    std::string copy = folder;
    char program[] = "zyr_release";
    char* argv[] = {program, copy.data(), nullptr};
    const int code = loaderMain(2, argv);
    // _exit neither flushes stdio nor runs exit handlers, which keeps the copied test program from
    // running its own shutdown a second time. Buffered text must therefore be pushed out by hand
    // here.
    std::fflush(nullptr);
    ::_exit(code);
  }
  ::close(fds[1]);
  // The parent has closed its write end by now. If it were still open, the reader would never see
  // the end of the pipe, even after the child is gone, and the join below would hang.
  ChildRun run;
  // The tracer's stops are answered while the output is read, so neither waits on the other.
  std::thread reader([&] {
    // The loop ends when read returns 0, once the last write end is closed, or on an error. Only
    // this thread touches run.err until the join, and only the outer thread touches run.status, so
    // the two share the struct without a lock.
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) run.err.append(buffer, static_cast<size_t>(n));
  });
  // No WUNTRACED is passed, so stops are reported for a traced child only and an untraced run
  // passes here just once, with the final status. For a traced child each stop is answered by
  // resuming it with the same signal: a stop for SIGTRAP is counted and SIGTRAP is then delivered.
  // The loop leaves the exit or death status in run.status.
  while (::waitpid(pid, &run.status, 0) == pid && WIFSTOPPED(run.status)) {
    if (traps && WSTOPSIG(run.status) == SIGTRAP) ++*traps;
    ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(WSTOPSIG(run.status))));
  }
  // The thread still uses run.err and fds[0], so it must end before the descriptor is closed and
  // the result returned.
  reader.join();
  ::close(fds[0]);
  return run;
}

// Returns full paths in the order of the directory iterator, which is unspecified. Tests that open
// logs[0] first assert that there is exactly one.
std::vector<std::string> crashLogs(const std::string& folder) {
  std::vector<std::string> logs;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Searching backwards from position 0 can match at position 0 only, so this is a prefix test.
    if (name.rfind("crashlog-", 0) == 0) logs.push_back(entry.path().string());
  }
  return logs;
}

// A file that cannot be opened gives an empty string, the same as an empty file. Checks for
// missing text should therefore go with one that proves the file was there.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The lower-case setUp is no GoogleTest hook: each test calls it with the fault it wants before it
// runs the loader. GoogleTest builds a new fixture object per test, so data_ is a folder of the
// test's own.
class CrashRun : public ::testing::Test {
 protected:
  // A faulting module "game.z86" with the fault named, and "next.z86" that reports property 23.
  void setUp(const std::string& crash, const std::string& extraSettings, bool withNext = true) {
    data_.copyIn(fixture("crash_app"), "game.z86");
    data_.copyIn(fixture("crash_next"), "next.z86");
    // extraSettings land in the [ZYR] section and must end with a newline, or "[Test]" would be
    // glued to the last setting. With withNext false there is no Next line, and the exit code then
    // tells how the first application itself ended.
    data_.write("zyr.qcf", "[ZYR]\nGameExecutable=game\nSysDialogsHeadless=1\n" + extraSettings +
                               "[Test]\nCrash=" + crash + "\n" + (withNext ? "Next=next\n" : ""));
  }
  ChildRun run() { return runLoaderInChild(data_.path()); }

  testsupport::TempFolder data_;
};

// The 11 takes a detour: the game module faults, the loader records the code, the next module
// reads it as property 23 and hands it back as the exit code. A right exit code thus also proves
// that the run loop reached the second module.
TEST_F(CrashRun, NullWriteIsLoggedReportedAndTheNextApplicationReadsCode11) {
  setUp("null", "");
  const ChildRun r = run();
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_EQ(r.exitCode(), 11) << r.err;
  // "(nil)" is how glibc prints a null pointer with %p. The text stops after "0x" because the
  // instruction's address differs from run to run.
  const std::string text = "Memory exception (11) attempting to access: (nil) [ip=0x";
  EXPECT_TRUE(contains(r.err, "An Error Has Occurred\n" + text)) << r.err;

  const std::vector<std::string> logs = crashLogs(data_.path());
  ASSERT_EQ(logs.size(), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(logs[0].c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions, so 0600 means read and write for
  // the owner and nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the log is the owner's alone";
  const std::string log = readFile(logs[0]);
  // The compared header ends at the OS version, whose value depends on the machine. Position 0
  // makes the log begin with it.
  EXPECT_EQ(log.rfind("ZYR runtime Crashlog\n--------------------\n\nSystem Information:\n\n"
                      "   SDK Version    : 1.0.0 [1] (ZYR ABI v4.36.0)\n"
                      "   OS             : WINDOWS (3)\n"
                      "   OS Version     : ",
                      0),
            0u)
      << log;
  EXPECT_TRUE(contains(log, "   Device ID      : Windows (2)\n")) << log;
  // The phone number is empty, and one blank line parts it from the crash section, which opens
  // with the same text as standard error.
  EXPECT_TRUE(contains(log, "   Phone Number   : \n\nCrash Information:\n\n" + text)) << log;
  EXPECT_EQ(log.back(), '\n');
  // No memory image of the process is left behind unless asked for.
  for (const auto& entry : std::filesystem::directory_iterator(data_.path())) {
    // Only the three files put there by setUp and the logs are accepted, so a core file or a
    // leftover temporary file fails the test.
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "game.z86" || name == "next.z86" || name == "zyr.qcf" ||
                name.rfind("crashlog-", 0) == 0)
        << name;
  }
}

struct FaultCase {
  const char* name;
  const char* crash;
  int exceptionCode;      // what the next application reads
  const char* textStart;  // the report begins so
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name instead of
// dumping the bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultKinds : public CrashRun, public ::testing::WithParamInterface<FaultCase> {};

// The codes 8, 11 and 4 are also the Linux numbers of SIGFPE, SIGSEGV and SIGILL. Here they must
// arrive as an exit code: the assertion on exited() rules out a child that was killed by the
// signal itself. The headline and the start of the text are matched as one string, so nothing may
// stand between them.
TEST_P(FaultKinds, AreReportedWithTheirCodeAndTheRunLoopGoesOn) {
  const FaultCase& c = GetParam();
  setUp(c.crash, "SysStackSize=65536\n");
  const ChildRun r = run();
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_EQ(r.exitCode(), c.exceptionCode) << r.err;
  EXPECT_TRUE(contains(r.err, std::string("An Error Has Occurred\n") + c.textStart)) << r.err;
  EXPECT_EQ(crashLogs(data_.path()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultKinds,
    ::testing::Values(
        FaultCase{"FloatDivisionByZero", "float", 8, "App caused a floating point exception (8) at 0x"},
        FaultCase{"StackOverflow", "overflow", 11, "Memory exception (11) attempting to access: 0x"},
        FaultCase{"IllegalInstruction", "illegal", 4, "App caused an llegal instruction exception (4) at 0x"},
        FaultCase{"BadPointerHandedToTheLoader", "loader", 11,
                  "Memory exception (11) attempting to access: 0x10 [ip=0x"}),
    [](const auto& info) { return std::string(info.param.name); });

// An address alone does not say which file to replace: a fault in the module's own code names the
// module's file and the offset in it, on the report and in the log.
// The function of the module's file whose bytes hold the offset, by the file's own symbol table
// (a symbol's value is its offset in the file's image); empty when no function holds it.
std::string functionAt(const std::string& path, uint64_t offset) {
  const std::string bytes = readFile(path);
  // A file too short for an ELF header, which includes one that could not be read, names no
  // function.
  if (bytes.size() < sizeof(Elf64_Ehdr)) return "";
  Elf64_Ehdr header;
  // The structures are copied out with memcpy, since the string's bytes need not be aligned for
  // them.
  std::memcpy(&header, bytes.data(), sizeof header);
  const auto section = [&](size_t i) {
    Elf64_Shdr s{};
    const size_t at = header.e_shoff + i * sizeof(Elf64_Shdr);
    // A header that would reach past the end of the file stays all zero. Its type is then
    // SHT_NULL, which the search for SHT_SYMTAB below passes over.
    if (at + sizeof s <= bytes.size()) std::memcpy(&s, bytes.data() + at, sizeof s);
    return s;
  };
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_SYMTAB) continue;
    // In a symbol table's section header, sh_link is the index of the string table that holds its
    // names.
    const Elf64_Shdr names = section(symbols.sh_link);
    // The bound asks for a whole entry, so a partial one at the end of the table is not read.
    for (size_t at = symbols.sh_offset; at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size;
         at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, bytes.data() + at, sizeof symbol);
      // The range is half open: a function with value 0x100 and size 0x20 holds 0x100 to 0x11f,
      // and 0x120 belongs to the next one. A symbol of size 0 holds no offset at all.
      if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || offset < symbol.st_value ||
          offset >= symbol.st_value + symbol.st_size)
        continue;
      // st_name is an offset into the string table, and the name ends at its zero byte.
      return std::string(bytes.data() + names.sh_offset + symbol.st_name);
    }
  }
  return "";
}

TEST_F(CrashRun, AFaultInTheModulesCodeNamesTheModulesFileAndTheOffsetInIt) {
  for (const char* crash : {"null", "illegal"}) {
    SCOPED_TRACE(crash);
    // Both passes share one folder. The log of the first must go, or the count of exactly one
    // below would fail in the second.
    for (const std::string& log : crashLogs(data_.path())) std::filesystem::remove(log);
    setUp(crash, "SysStackSize=65536\n");
    const ChildRun r = run();
    ASSERT_TRUE(r.exited()) << r.err;
    // The leading newline requires the sentence to start a line, and the trailing "0x" leaves the
    // position right before the hexadecimal digits.
    const std::string said = "\nThe fault is in the module " + data_.file("game.z86") + " at offset 0x";
    const size_t at = r.err.find(said);
    ASSERT_NE(at, std::string::npos) << r.err;
    // The offset is the faulting instruction's: it lies in the bytes of the fixture's function
    // that faults (or of the store it makes, where the compiler kept that apart).
    const uint64_t offset = std::strtoull(r.err.c_str() + at + said.size(), nullptr, 16);
    const std::string function = functionAt(data_.file("game.z86"), offset);
    // Symbol tables hold linker names, which C++ mangles, so the function is looked for as a part
    // of the name.
    EXPECT_TRUE(function.find("FixtureRun") != std::string::npos || function.find("storeTo") != std::string::npos)
        << "offset 0x" << std::hex << offset << " lies in " << (function.empty() ? "no function" : function);
    const std::vector<std::string> logs = crashLogs(data_.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(contains(readFile(logs[0]), said)) << readFile(logs[0]);
  }
}

// A tracer need not be a debugger: one that passes every signal on (as strace does) sees the
// module's break, and the module runs on past it.
TEST_F(CrashRun, AModulesBreakUnderATracerThatIsNoDebuggerLetsTheRunGoOn) {
  setUp("break", "", false);
  int traps = 0;
  // run() cannot be used here, as it starts the child untraced.
  const ChildRun r = runLoaderInChild(data_.path(), true, &traps);
  EXPECT_GE(traps, 1) << "the tracer saw the break";
  ASSERT_TRUE(r.exited()) << (WIFSIGNALED(r.status) ? strsignal(WTERMSIG(r.status)) : "") << "\n" << r.err;
  // 3 is also the exit code of the run with Crash=none, so the break has left the module's course
  // unchanged.
  EXPECT_EQ(r.exitCode(), 3) << "the module ran to its end\n" << r.err;
}

TEST_F(CrashRun, FloatReportMeasuresFromTheEntryAndNamesNoFunctionOutsideLoaderCalls) {
  setUp("float", "");
  const ChildRun r = run();
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_TRUE(contains(r.err, "bytes from its load address 0x")) << r.err;
  // The fault happens in the module's own code and not inside a loader call, so there is no
  // current function and its address prints as "(nil)".
  EXPECT_TRUE(contains(r.err, "(current zyr function address is (nil)) [ip=0x")) << r.err;
}

TEST_F(CrashRun, StackOverflowWithoutStackSwitchingIsAMemoryException) {
  // The overflow case of FaultKinds runs with a configured stack size, this one with switching
  // turned off. The code and the start of the text must be the same on either stack.
  setUp("overflow", "SysStackSwitch=0\n");
  const ChildRun r = run();
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_EQ(r.exitCode(), 11) << r.err;
  EXPECT_TRUE(contains(r.err, "Memory exception (11) attempting to access: 0x")) << r.err;
}

TEST_F(CrashRun, ThreadFaultEndsTheApplicationWithTheKindAtTheMainFunctionsNextLockedCall) {
  setUp("thread", "", false);
  const ChildRun r = run();
  ASSERT_TRUE(r.exited()) << r.err;
  // 4 or 5 would mean the main function went on after the join and stored an exit code.
  EXPECT_EQ(r.exitCode(), CPU_EXCEPTION_MEMORY) << r.err;
  EXPECT_TRUE(contains(r.err, "An Error Has Occurred\nMemory exception (11) attempting to access: (nil)"))
      << r.err;
  EXPECT_EQ(crashLogs(data_.path()).size(), 1u);
}

TEST_F(CrashRun, NotHandlingLeavesTheFaultToTheSystemAndWritesNoLog) {
  setUp("null", "SysHandleCpuExceptions=0\n");
  const ChildRun r = run();
  // With handling off, waitpid must report a death by signal. exitCode() would mean nothing here.
  ASSERT_TRUE(WIFSIGNALED(r.status)) << r.err;
  EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
  EXPECT_TRUE(contains(r.err, "Memory exception (11) attempting to access: (nil)")) << r.err;
  EXPECT_TRUE(contains(r.err, "ZYR runtime is not handling this exception\n")) << r.err;
  // The text of the fault still reaches standard error, and only the dialog's headline is missing.
  // That headline is what tells the two ways of reporting apart.
  EXPECT_FALSE(contains(r.err, "An Error Has Occurred")) << r.err;
  EXPECT_TRUE(crashLogs(data_.path()).empty());
}

TEST_F(CrashRun, WithAQuitDeadlineNoDialogWaitsButTheLogIsWritten) {
  setUp("null", "SysQuitAfterTime=60000\n");
  const ChildRun r = run();
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_EQ(r.exitCode(), 11) << r.err;
  EXPECT_TRUE(contains(r.err, "Memory exception (11) attempting to access: (nil)")) << r.err;
  // Same fault as in the first test, but the text comes without the headline, which shows that the
  // dialog was left out while the log and the next application still follow.
  EXPECT_FALSE(contains(r.err, "An Error Has Occurred")) << r.err;
  EXPECT_EQ(crashLogs(data_.path()).size(), 1u);
}

#if !defined(__SANITIZE_ADDRESS__)
// A sanitizer's process maps terabytes of shadow memory: no core file of it is wanted.
TEST_F(CrashRun, ACoreFileIsWrittenIntoTheDataFolderOnlyWhenAskedFor) {
  std::ifstream patternFile("/proc/sys/kernel/core_pattern");
  std::string pattern;
  std::getline(patternFile, pattern);
  // Only the plain pattern "core" puts the file under that name into the process's working folder.
  // Other patterns may name another place or pipe the image to a program, so the test is skipped
  // there.
  if (pattern != "core") GTEST_SKIP() << "core files go elsewhere here: " << pattern;
  setUp("null", "SysCrashCoreFile=1\n");
  const ChildRun r = run();
  // A process that dumps core dies by the signal, yet this one must exit normally: the image has
  // to come from a forked copy.
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_EQ(r.exitCode(), 11) << "the report and the run loop go on after the copy has ended\n" << r.err;
  EXPECT_TRUE(std::filesystem::exists(data_.file("core"))) << r.err;
  EXPECT_EQ(crashLogs(data_.path()).size(), 1u);
}
#endif

TEST_F(CrashRun, TheNextApplicationsFaultIsCaughtAgain) {
  setUp("twice", "", false);
  const ChildRun r = run();
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_EQ(r.exitCode(), CPU_EXCEPTION_MEMORY) << "the last application ended with its fault's kind\n" << r.err;
  size_t reports = 0;
  // The search resumes one character after each hit, so each report is counted once. A second
  // report shows that the handler still works after it has caught a fault.
  for (size_t at = r.err.find("An Error Has Occurred\nMemory exception (11)"); at != std::string::npos;
       at = r.err.find("An Error Has Occurred\nMemory exception (11)", at + 1))
    ++reports;
  EXPECT_EQ(reports, 2u) << r.err;
}

TEST_F(CrashRun, WithoutAFaultNothingIsReported) {
  setUp("none", "", false);
  const ChildRun r = run();
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_EQ(r.exitCode(), 3) << r.err;
  EXPECT_TRUE(crashLogs(data_.path()).empty());
}

// The smallest possible module entry. It lets a guarded call begin and end without a fault,
// leaving the handlers installed but no guard active.
const char* returnAtOnce(zyrFunctionTable*) { return nullptr; }

TEST(CpuExceptionGuard, AFaultOutsideTheGuardIsLeftToTheHandlerBeforeIt) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 2);
    guardedCall(returnAtOnce);  // the handlers are installed from here on
    // A store to address 8, which lies in the page that Linux normally keeps unmapped. Written as
    // assembly, it cannot be dropped or reshaped by the compiler as undefined behaviour. If it did
    // not fault, the exit code 0 would fail the check below.
    asm volatile("movl $1, (%0)" : : "r"(uintptr_t{8}) : "memory");
    ::_exit(0);
  }
  ::close(fds[1]);
  // The pipe is read to its end before the wait, so a child with much to say cannot block on a
  // full pipe while the parent waits for it.
  std::string err;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) err.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The system's default kills it; a sanitizer's handler reports and exits with a failure.
  EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGSEGV : WEXITSTATUS(status) != 0) << err;
  EXPECT_FALSE(contains(err, "Memory exception")) << err;
}

// ---- the pieces, in-process ------------------------------------------------------------------------

TEST(CpuExceptionKind, SignalsMapToTheReportedKinds) {
  EXPECT_EQ(cpuExceptionKindOf(SIGSEGV, SEGV_MAPERR), CPU_EXCEPTION_MEMORY);
  EXPECT_EQ(cpuExceptionKindOf(SIGSEGV, SEGV_ACCERR), CPU_EXCEPTION_MEMORY);
  EXPECT_EQ(cpuExceptionKindOf(SIGBUS, BUS_ADRERR), CPU_EXCEPTION_MEMORY);
  EXPECT_EQ(cpuExceptionKindOf(SIGFPE, FPE_FLTDIV), CPU_EXCEPTION_FLOAT_DIVIDE);
  // Integer division by zero also arrives as SIGFPE, so the signal alone does not decide: only
  // FPE_FLTDIV counts as the float kind.
  EXPECT_EQ(cpuExceptionKindOf(SIGFPE, FPE_INTDIV), CPU_EXCEPTION_OTHER);
  EXPECT_EQ(cpuExceptionKindOf(SIGFPE, FPE_FLTINV), CPU_EXCEPTION_OTHER);
  EXPECT_EQ(cpuExceptionKindOf(SIGILL, ILL_ILLOPN), CPU_EXCEPTION_ILLEGAL);
}

class CrashText : public ::testing::Test {
 protected:
  // The text depends on these two globals, the stored results and whether an application runs.
  // Both are reset so that no test sees what an earlier one left.
  void SetUp() override {
    appResults() = {};
    g_appRunning = false;
  }
  std::string compose(int kind, uintptr_t ip, uintptr_t address, const char* backtrace = nullptr,
                      size_t size = 2048) {
    // The buffer has exactly the size that is passed on, so a test can choose a small one to see
    // the text cut off. code_ is written by the same call.
    std::vector<char> out(size);
    crashTextCompose(out.data(), out.size(), kind, reinterpret_cast<const void*>(ip),
                     reinterpret_cast<const void*>(address), backtrace, &code_);
    return out.data();
  }
  uint8_t code_ = 0;
};

TEST_F(CrashText, OutsideAnApplicationTheRuntimeIsBlamed) {
  EXPECT_EQ(compose(CPU_EXCEPTION_FLOAT_DIVIDE, 0x1234, 0),
            "Runtime caused a floating point exception (8) [ip=0x1234]");
  EXPECT_EQ(code_, 8);
  // An instruction address of 0 leaves out the "[ip=...]" part that the call above shows.
  EXPECT_EQ(compose(CPU_EXCEPTION_ILLEGAL, 0, 0), "Runtime caused an llegal instruction exception (4)");
  EXPECT_EQ(code_, 4);
}

TEST_F(CrashText, AnOtherExceptionKeepsTheCodeTheApplicationHad) {
  // An exception of the other kind has no code of its own: the 8 stored here must come back both
  // in the text and in code_.
  appResults().exceptionCode = 8;
  EXPECT_EQ(compose(CPU_EXCEPTION_OTHER, 0x10, 0), "Runtime caused an exception (8) [ip=0x10]");
  EXPECT_EQ(code_, 8);
}

TEST_F(CrashText, InsideALoaderCallTheRunningFunctionIsNamedOrItsAddressGiven) {
  // The record of the current thread is needed below, so the subsystems have to run before it is
  // asked for.
  ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_THREADCORE), 0);
  zyrThreadRecord* record = threadRecordCurrent();
  ASSERT_NE(record, nullptr);
  g_appRunning = true;
  // The address of a real loader entry can be turned back into its name. notAnEntry below is an
  // address that is no entry, so the report has to fall back to printing it.
  record->currentFunction = reinterpret_cast<const void*>(&zyrConfigGetString);
  const std::string named = compose(CPU_EXCEPTION_FLOAT_DIVIDE, 0x5000, 0);
  EXPECT_EQ(named.rfind("App caused a floating point exception (8) at 0x5000 which is 0x", 0), 0u) << named;
  EXPECT_TRUE(contains(named, "(current zyr function is zyrConfigGetString) [ip=0x5000]")) << named;
  static int notAnEntry;
  record->currentFunction = &notAnEntry;
  char address[64];
  std::snprintf(address, sizeof address, "(current zyr function address is %p)",
                static_cast<void*>(&notAnEntry));
  EXPECT_TRUE(contains(compose(CPU_EXCEPTION_OTHER, 0x5000, 0), address));
  // The pointer and the flag are cleared while the thread's record still exists, that is before
  // the subsystems are stopped.
  record->currentFunction = nullptr;
  g_appRunning = false;
  subsystemsStop(0xFFFFFFFFu);
}

TEST_F(CrashText, AnAddressNearAGuardedRegionNamesIt) {
  ASSERT_EQ(loaderHeapStart(), 0);
  char* block = static_cast<char*>(zyrMallocOSGuarded(64, "heap3", false, 0));
  ASSERT_NE(block, nullptr);
  // Only the number is used; the guard page itself is not touched.
  const uintptr_t below = reinterpret_cast<uintptr_t>(block) - 8;  // in the leading guard page
  char expected[256];
  std::snprintf(expected, sizeof expected,
                "Memory exception (11) attempting to access %p which in or around guarded region "
                "'heap3' [ip=0x42]",
                reinterpret_cast<void*>(below));
  EXPECT_EQ(compose(CPU_EXCEPTION_MEMORY, 0x42, below), expected);
  EXPECT_EQ(code_, 11);
  guardedFree(block);
  loaderHeapStop();
}

TEST_F(CrashText, ABacktraceIsAppendedAndTheTextNeverOverrunsItsBuffer) {
  EXPECT_EQ(compose(CPU_EXCEPTION_MEMORY, 0, 0x20, "#0 here\n"),
            "Memory exception (11) attempting to access: 0x20\nBacktrace:\n#0 here\n");
  const std::string longTrace(5000, 'x');
  const std::string text = compose(CPU_EXCEPTION_MEMORY, 0x1, 0x20, longTrace.c_str());
  // The buffer holds 2048 bytes, and the last one is the terminating zero.
  EXPECT_EQ(text.size(), 2047u);
  // 20 bytes leave room for 19 characters, which cuts the text in the middle of "(11)".
  EXPECT_EQ(compose(CPU_EXCEPTION_MEMORY, 0x1, 0x20, nullptr, 20), "Memory exception (1");
}

// The log's name is the millisecond timer's; a stopped clock gives every write the same name.
int64_t stoppedClock() { return 5'000'000'000; }
int64_t wallClock() { return 0; }

class CrashLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static because the timer is given a pointer to it, which has to stay valid until TearDown
    // takes the source away again.
    static const TimerClockSource stopped = {stoppedClock, wallClock};
    timerClockSetSource(&stopped);
    dataFolderSet(data_.path().c_str());
  }
  void TearDown() override {
    timerClockSetSource(nullptr);
    dataFolderSet(".");
  }
  testsupport::TempFolder data_;
};

TEST_F(CrashLog, ReplacesAnOlderFileOfTheNameAndNarrowsItsMode) {
  char path[4096];
  ASSERT_TRUE(crashLogWrite("first", path, sizeof path));
  // The name carries 0 although the clock reads 5'000'000'000: the timer counts from a start, and
  // a stopped clock does not move on from it.
  EXPECT_EQ(std::string(path), data_.file("crashlog-0.txt"));
  // Widens the mode first, so that the check for 0600 proves the second write narrowed it and did
  // not just find it so.
  ASSERT_EQ(::chmod(path, 0644), 0);
  ASSERT_TRUE(crashLogWrite("second", path, sizeof path));
  struct stat info {};
  ASSERT_EQ(::stat(path, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string log = readFile(path);
  // The last 8 characters are a newline, the six letters of "second" and a newline.
  EXPECT_EQ(log.substr(log.size() - 8), "\nsecond\n");
  EXPECT_FALSE(contains(log, "first"));
}

TEST_F(CrashLog, ALinkAtTheNameIsNotFollowedAndItsTargetKeepsItsContent) {
  data_.write("precious.txt", "keep me");
  std::filesystem::create_symlink(data_.file("precious.txt"), data_.file("crashlog-0.txt"));
  // The report is a file of its own in the link's place.
  EXPECT_TRUE(crashLogWrite("text"));
  EXPECT_EQ(readFile(data_.file("precious.txt")), "keep me");
  // is_symlink looks at the entry itself and does not follow it, so it tells a replaced link from
  // one that was written through.
  EXPECT_FALSE(std::filesystem::is_symlink(data_.file("crashlog-0.txt")));
  EXPECT_NE(readFile(data_.file("crashlog-0.txt")).find("text"), std::string::npos);
}

TEST_F(CrashLog, AFolderThatCannotBeWrittenSkipsTheLog) {
  // No folder can be created under /proc/self, not even by root, so the write fails whoever runs
  // the tests.
  dataFolderSet("/proc/self/no-such-folder");
  EXPECT_FALSE(crashLogWrite("text"));
}

}  // namespace
