// Reading a large file through zyrFileRead in 4 KB and 1 MB pieces, against plain read(2) with the
// same pieces. The file is made on first use; a smoke run (a --benchmark_min_time below 0.1 s)
// reads 4 MB instead of 64 MB so the suite stays fast.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drives.h"
#include "entries.h"
#include "errors.h"
#include "subsystems.h"

namespace {

// Reads the process's own command line, whose arguments are separated by NUL bytes, so strtod
// stops at the end of the flag's value. The static runs this once, so the writer of the file and
// both benchmarks' length checks use the same size.
size_t fileBytes() {
  static const size_t bytes = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string flag = "--benchmark_min_time=";
    const size_t at = args.find(flag);
    if (at != std::string::npos && std::strtod(args.c_str() + at + flag.size(), nullptr) < 0.1)
      return size_t{4} << 20;
    return size_t{64} << 20;
  }();
  return bytes;
}

// Construction writes the file and also starts the file subsystem, so even a run of PlainRead
// alone goes through both.
struct BigFile {
  BigFile() {
    std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/varnok-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    folder = pattern;
    path = folder + "/big.bin";
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
    std::ofstream out(path, std::ios::binary);
    // Both sizes are whole multiples of the 1 MB block, so 4 or 64 writes end exactly at
    // fileBytes().
    for (size_t written = 0; written < fileBytes(); written += block.size()) out.write(block.data(), block.size());
    threadRecordAttach();
    errorRecordingPush();
    subsystemsStart(SUBSYS_FILE);
  }
  // The file goes first because rmdir removes only an empty folder.
  ~BigFile() {
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
  }
  std::string folder, path;
};

// Built at the first call and shared by both benchmarks, then destroyed at normal program exit.
BigFile& bigFile() {
  static BigFile file;
  return file;
}

void ZyrFileRead(benchmark::State& state) {
  // Calling bigFile() ahead of the loop keeps the writing of the file out of the timing.
  const std::string path = "raw://" + bigFile().path;
  std::vector<char> buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // Open and close are timed with the reads: at 64 MB, 16,384 full reads of 4 KB or 64 of 1 MB.
    const zyrFile f = zyrFileOpen(path.c_str(), "rb");
    size_t total = 0;
    uint32_t n;
    while ((n = zyrFileRead(buffer.data(), 1, static_cast<uint32_t>(buffer.size()), f)) > 0) total += n;
    zyrFileClose(f);
    if (total != fileBytes()) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileBytes()));
}
BENCHMARK(ZyrFileRead)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void PlainRead(benchmark::State& state) {
  const std::string& path = bigFile().path;
  std::vector<char> buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    size_t total = 0;
    // Signed, so that a read error (-1) ends the loop and the total then falls short.
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) total += static_cast<size_t>(n);
    ::close(fd);
    if (total != fileBytes()) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileBytes()));
}
BENCHMARK(PlainRead)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
