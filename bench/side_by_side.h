#pragma once

// Two sides measured in turns (A B A B ...) in one run, so that whatever the
// machine does meanwhile falls on both alike. Prints n, min, median and max of
// each side and of the per-pair ratio A/B.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::bench {

struct Summary {
  size_t n = 0;
  double min = 0, median = 0, max = 0;
};

inline Summary summarize(std::vector<double> values) {
  Summary s;
  s.n = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.min = values.front();
  s.max = values.back();
  const size_t mid = values.size() / 2;
  s.median = values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
  return s;
}

struct Comparison {
  std::vector<double> a, b, ratio;
};

// Runs `rounds` rounds of any number of sides; in each, every side once, the
// side that goes first rotating from round to round. The sides keep their own
// measurements; pair them up with `paired`.
inline void rotate_turns(size_t rounds, const std::vector<std::function<void()>>& sides) {
  for (size_t i = 0; i < rounds; ++i) {
    for (size_t k = 0; k < sides.size(); ++k) sides[(i + k) % sides.size()]();
  }
}

// Two series measured in the same rounds, with their per-round ratio A/B.
inline Comparison paired(const std::vector<double>& a, const std::vector<double>& b) {
  Comparison c;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    c.a.push_back(a[i]);
    c.b.push_back(b[i]);
    c.ratio.push_back(b[i] > 0 ? a[i] / b[i] : 0);
  }
  return c;
}

// Runs `pairs` rounds; in each, one measurement of `a` and one of `b`, their
// order alternating from round to round. Each side returns what it measured
// (seconds, bytes, ...), so a side may time only the part that matters.
inline Comparison take_turns(size_t pairs, const std::function<double()>& a, const std::function<double()>& b) {
  std::vector<double> x, y;
  rotate_turns(pairs, {[&] { x.push_back(a()); }, [&] { y.push_back(b()); }});
  return paired(x, y);
}

// Seconds taken by `work`.
inline double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void print_line(const char* label, const char* unit, double scale, const Summary& s) {
  std::printf("  %-28s n=%-4zu min %10.3f  median %10.3f  max %10.3f %s\n", label, s.n, s.min * scale, s.median * scale,
              s.max * scale, unit);
}

// One block: the measure's name, both sides in `unit` (values multiplied by
// `scale`), and the ratio A/B.
inline void print_comparison(const std::string& measure, const char* name_a, const char* name_b, const Comparison& c,
                             const char* unit = "ms", double scale = 1e3) {
  std::printf("%s\n", measure.c_str());
  print_line(name_a, unit, scale, summarize(c.a));
  print_line(name_b, unit, scale, summarize(c.b));
  const Summary r = summarize(c.ratio);
  std::printf("  %-28s n=%-4zu min %10.3f  median %10.3f  max %10.3f x\n", "ratio A/B", r.n, r.min, r.median, r.max);
  std::fflush(stdout);
}

}  // namespace quorvel::bench
