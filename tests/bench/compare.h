// Comparing variants of one operation inside one benchmark. The machine is shared and its load
// moves, so figures taken minutes apart by separate benchmarks do not compare; here every variant
// runs a block of operations in turn (the order rotating each round), and what is reported is
// each variant's median cost per operation and the median of the per-round ratios, which only
// compare blocks measured side by side.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// One variant: runs n operations. The loop lives inside, so the call through std::function is
// paid once a block.
struct Variant {
  std::string name;
  std::function<void(int64_t n)> run;
};

// numerator / denominator, by variant name, with an optional target (a ratio not to exceed, or
// with atLeast a ratio to reach) shown in the label. With no denominator the figure is the
// numerator's own cost in nanoseconds, and the target a time.
struct Ratio {
  std::string numerator;
  std::string denominator;
  double target = 0;
  bool atLeast = false;
};

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double nowNs() {
  return std::chrono::duration<double, std::nano>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Runs the variants in blocks of opsPerBlock operations, one round per benchmark iteration, and
// reports "<name>_ns" per variant and "<a>/<b>" per ratio as counters and in the label.
inline void compare(benchmark::State& state, const std::vector<Variant>& variants,
                    const std::vector<Ratio>& ratios, int64_t opsPerBlock) {
  const size_t count = variants.size();
  std::vector<std::vector<double>> perOp(count);
  std::vector<std::vector<double>> perRatio(ratios.size());
  auto indexOf = [&](const std::string& name) {
    for (size_t i = 0; i < count; ++i)
      if (variants[i].name == name) return i;
    return count;
  };
  for (auto& v : variants) v.run(opsPerBlock / 8 + 1);  // warm caches and lists
  size_t round = 0;
  std::vector<double> roundNs(count);
  for (auto _ : state) {
    for (size_t k = 0; k < count; ++k) {
      const size_t i = (round + k) % count;
      const double start = nowNs();
      variants[i].run(opsPerBlock);
      roundNs[i] = (nowNs() - start) / static_cast<double>(opsPerBlock);
    }
    for (size_t i = 0; i < count; ++i) perOp[i].push_back(roundNs[i]);
    for (size_t r = 0; r < ratios.size(); ++r) {
      const size_t a = indexOf(ratios[r].numerator), b = indexOf(ratios[r].denominator);
      if (a < count && ratios[r].denominator.empty()) perRatio[r].push_back(roundNs[a]);
      else if (a < count && b < count && roundNs[b] > 0) perRatio[r].push_back(roundNs[a] / roundNs[b]);
    }
    ++round;
  }
  std::string label;
  char text[160];
  for (size_t i = 0; i < count; ++i) {
    const double ns = median(perOp[i]);
    state.counters[variants[i].name + "_ns"] = ns;
    std::snprintf(text, sizeof text, "%s%s %.2f ns", label.empty() ? "" : ", ",
                  variants[i].name.c_str(), ns);
    label += text;
  }
  for (size_t r = 0; r < ratios.size(); ++r) {
    const Ratio& ratio = ratios[r];
    const double value = median(perRatio[r]);
    const bool time = ratio.denominator.empty();
    const char* unit = time ? " ns" : "x";
    if (!time) {
      state.counters[ratio.numerator + "/" + ratio.denominator] = value;
      std::snprintf(text, sizeof text, "; %s/%s %.2fx", ratio.numerator.c_str(),
                    ratio.denominator.c_str(), value);
      label += text;
    }
    if (ratio.target > 0) {
      const bool met = ratio.atLeast ? value >= ratio.target : value <= ratio.target;
      std::snprintf(text, sizeof text, "%s (target %s%s %.2f%s: %s)", time ? ";" : "",
                    time ? (ratio.numerator + " ").c_str() : "", ratio.atLeast ? ">=" : "<=",
                    ratio.target, unit, met ? "met" : "MISSED");
      label += text;
    }
  }
  state.SetLabel(label);
  state.SetItemsProcessed(static_cast<int64_t>(round) * opsPerBlock * static_cast<int64_t>(count));
}

}  // namespace bench
