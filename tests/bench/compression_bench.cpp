// One-shot inflate of a large zlib stream through the decompression service (its 2048-byte input
// pulls, its growing output, and into a caller's buffer) against zlib's own one-call inflate.
// The input is made once, on first use, so the smoke run pays for it once.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <vector>

#include "compression.h"
#include "entries.h"
#include "errors.h"
#include "subsystems.h"
#include "support/app_memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 32 << 20 is 33,554,432 bytes, the size of the uncompressed data. The benchmarks receive it as
// state.range(0).
constexpr int64_t kLarge = int64_t{32} << 20;

// Words of a small vocabulary: text-like data that compresses about 4:1.
Bytes makePlain(size_t size) {
  static const char* const kWords[] = {"terrain", "follower", "shrine", "mana", "village",
                                       "rock",    "tribe",    "spell",  "a",    "river"};
  Bytes out;
  out.reserve(size);
  // The fixed nonzero seed gives the same bytes on every run. Zero would never leave the
  // shift-and-xor steps below, since each would yield zero again.
  uint32_t x = 2463534242u;
  while (out.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The index relies on kWords holding exactly ten entries. Size is checked before each byte, so
    // the last word may be cut short and the result is exactly size bytes long.
    for (const char* w = kWords[x % 10]; *w && out.size() < size; ++w) out.push_back(static_cast<uint8_t>(*w));
    if (out.size() < size) out.push_back(x & 0x100 ? ' ' : '\n');
  }
  return out;
}

struct Sample {
  Bytes plain;
  Bytes packed;
};

// Builds the plain and packed forms once per size and keeps them for the life of the process. The
// returned reference stays valid when other sizes are added, because std::map does not move its
// elements.
const Sample& sample(size_t size) {
  static std::map<size_t, Sample> cache;
  auto it = cache.find(size);
  if (it != cache.end()) return it->second;
  Sample s;
  s.plain = makePlain(size);
  // compressBound gives the worst-case packed size, so the buffer has room for whatever compress2
  // produces. packedSize goes in as that capacity and comes back as the real length, to which the
  // second resize trims.
  uLongf packedSize = compressBound(static_cast<uLong>(size));
  s.packed.resize(packedSize);
  compress2(s.packed.data(), &packedSize, s.plain.data(), static_cast<uLong>(size), Z_BEST_SPEED);
  s.packed.resize(packedSize);
  return cache.emplace(size, std::move(s)).first->second;
}

// The static initializer runs the start-up calls on the first call only, so each service benchmark
// can call this before its timed loop.
void ensureDevice() {
  static const bool ready = [] {
    threadRecordAttach();
    errorRecordingPush();
    testsupport::startAppMemoryOnProcessHeap();
    compressionStart();
    return true;
  }();
  (void)ready;
}

void BM_ServiceOneShotGrowingOutput(benchmark::State& state) {
  ensureDevice();
  const Sample& s = sample(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    void* output = nullptr;
    uint32_t length = 0;
    if (zyrCompressionDecomp(s.packed.data(), static_cast<uint32_t>(s.packed.size()), &output,
                             &length, DECOMP_ZLIB) != 0 ||
        length != s.plain.size())
      state.SkipWithError("decompression failed");
    benchmark::DoNotOptimize(output);
    // Every pass starts with a null output and releases its result here, so the cost of freeing is
    // part of the measured time.
    zyrFree(output);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ServiceOneShotCallerBuffer(benchmark::State& state) {
  ensureDevice();
  const Sample& s = sample(static_cast<size_t>(state.range(0)));
  Bytes buffer(s.plain.size());
  for (auto _ : state) {
    // Both variables are passed by address, so they are set again on every pass. The buffer itself
    // is reused, unlike in the growing case.
    void* output = buffer.data();
    uint32_t length = static_cast<uint32_t>(buffer.size());
    if (zyrCompressionDecomp(s.packed.data(), static_cast<uint32_t>(s.packed.size()), &output,
                             &length, DECOMP_ZLIB) != 0 ||
        length != s.plain.size())
      state.SkipWithError("decompression failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ZlibUncompressDirect(benchmark::State& state) {
  const Sample& s = sample(static_cast<size_t>(state.range(0)));
  Bytes buffer(s.plain.size());
  for (auto _ : state) {
    // uncompress reads this as the buffer's capacity and overwrites it with the number of bytes
    // produced, hence the reset on each pass.
    uLongf length = static_cast<uLongf>(buffer.size());
    if (uncompress(buffer.data(), &length, s.packed.data(), static_cast<uLong>(s.packed.size())) != Z_OK)
      state.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// zlib into a fresh buffer each time: the page faults of new output memory, which the growing
// output pays as well.
void BM_ZlibUncompressDirectFreshBuffer(benchmark::State& state) {
  const Sample& s = sample(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // Constructing the vector inside the loop also times its allocation, zero fill and release.
    Bytes buffer(s.plain.size());
    uLongf length = static_cast<uLongf>(buffer.size());
    if (uncompress(buffer.data(), &length, s.packed.data(), static_cast<uLong>(s.packed.size())) != Z_OK)
      state.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// All four use the same size and so share one cached sample, built before the timed loop of
// whichever runs first.
BENCHMARK(BM_ServiceOneShotGrowingOutput)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServiceOneShotCallerBuffer)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompressDirect)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompressDirectFreshBuffer)->Arg(kLarge)->Unit(benchmark::kMillisecond);

}  // namespace
