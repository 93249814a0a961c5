// Per-iteration samples of one benchmark and their order statistics (median, 99th percentile,
// worst), reported as counters, because a mean hides the tail a sampler's user waits on.
// Owned by the benchmark function that fills it; one thread.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

class CBenchSamples {
 public:
  explicit CBenchSamples(std::size_t nExpected = 0) { m_vecValues.reserve(nExpected); }

  void Add(double dValue) { m_vecValues.push_back(dValue); }
  std::size_t Count() const { return m_vecValues.size(); }
  bool Empty() const { return m_vecValues.empty(); }

  // Nearest-rank percentile, dFraction from 0 to 1: with few samples the 99th is the worst.
  double Percentile(double dFraction) const {
    if (m_vecValues.empty()) {
      return 0.0;
    }
    std::vector<double> sorted = m_vecValues;
    std::sort(sorted.begin(), sorted.end());
    const double dRank = std::ceil(dFraction * static_cast<double>(sorted.size()));
    const std::size_t nIndex = dRank < 1.0 ? 0 : static_cast<std::size_t>(dRank) - 1;
    return sorted[std::min(nIndex, sorted.size() - 1)];
  }
  double Median() const {
    if (m_vecValues.empty()) {
      return 0.0;
    }
    std::vector<double> sorted = m_vecValues;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
  }
  double Max() const { return m_vecValues.empty() ? 0.0 : *std::max_element(m_vecValues.begin(), m_vecValues.end()); }

  // Counters <name>_p50, <name>_p99 and <name>_max, in the unit the samples were taken in.
  void Report(benchmark::State& state, const std::string& strName) const {
    state.counters[strName + "_p50"] = Median();
    state.counters[strName + "_p99"] = Percentile(0.99);
    state.counters[strName + "_max"] = Max();
  }

 private:
  std::vector<double> m_vecValues;
};
