// Work spread over a few threads: independent jobs of one run (listing the
// archives for the file table, hashing versions for an undo), each keeping its
// own result so that the outcome is that of doing them one by one.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace zorbin {

// fn(0) .. fn(n - 1) on up to `threadCount` threads (this one among them). fn
// must not throw.
template <class Fn>
void ParallelFor(size_t n, size_t threadCount, Fn fn) {
  const size_t threads = n < threadCount ? n : threadCount;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1)) < n;) fn(k);
  };
  std::vector<std::thread> pool;
  try {
    // Reserved first: a vector that failed to grow would otherwise leave the
    // threads started so far unjoined, and their destructors end the process.
    pool.reserve(threads);
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::exception&) {
    // No more threads (or no memory for them) to be had: the ones there are
    // (at least this one) do it all.
  }
  work();
  for (std::thread& t : pool) t.join();
}

}  // namespace zorbin
