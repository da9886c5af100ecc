// What the benchmark programs share: the ratio of two sides measured in
// one run, and a main that keeps the programs' own log off the report.
//
// A ratio comes from rounds of the two sides that alternate (A then B, B
// then A, ...), so that the machine's other load weighs on both alike; the
// figure printed is the median of the rounds' ratios, not the best round.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <vector>

namespace bench {

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Seconds that f takes.
template <class F>
double seconds(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Ratio {
  double ratio;   // median of the rounds' a / b
  double a, b;    // median seconds of a round of each side
  int rounds;
};

// Each side runs one round and returns the seconds of its measured part,
// so that a side may prepare a round (a board reset) outside it.
inline Ratio side_by_side(int rounds, const std::function<double()>& a, const std::function<double()>& b) {
  std::vector<double> ratios, ta, tb;
  for (int r = 0; r < rounds; r++) {
    double x, y;
    if (r % 2 == 0) {
      x = a();
      y = b();
    } else {
      y = b();
      x = a();
    }
    ta.push_back(x);
    tb.push_back(y);
    ratios.push_back(y > 0 ? x / y : 0);
  }
  return Ratio{median(ratios), median(ta), median(tb), rounds};
}

// "what: 1.234 (limit 1.2), a round 12.3 ms against 10.0 ms, median of N
// alternating rounds"; limit 0 prints none.
inline void print_ratio(const char* what, const Ratio& r, double limit = 0) {
  char lim[32] = "";
  if (limit > 0) snprintf(lim, sizeof lim, " (limit %.2f)", limit);
  fprintf(stderr, "%s: %.3f%s, a round %.3f ms against %.3f ms, median of %d alternating rounds\n", what, r.ratio,
          lim, r.a * 1e3, r.b * 1e3, r.rounds);
}

// Runs the registered benchmarks, then `after` (the ratios).
inline int run(int argc, char** argv, const std::function<void()>& after) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  after();
  return 0;
}

// Runs the registered benchmarks with their report on standard error and
// standard output sent nowhere (the program under test logs there), then
// `after` (the ratios).
inline int run_quiet(int argc, char** argv, const std::function<void()>& after) {
  if (!freopen("/dev/null", "w", stdout)) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  after();
  return 0;
}

}  // namespace bench
