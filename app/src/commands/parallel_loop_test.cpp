#include "commands/parallel_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvanel {
namespace {

// Counts how often each index ran.
std::vector<int> run_counts(const ParallelFor& loop, size_t count) {
  std::vector<std::atomic<int>> runs(count);
  loop(count, [&](size_t i) { runs[i].fetch_add(1); });
  std::vector<int> out;
  for (const auto& r : runs) out.push_back(r.load());
  return out;
}

TEST(ParallelLoop, RunsEveryIndexOnceWhateverTheWorkersAndHelpers) {
  const auto threads = [](std::function<void()> job) {
    std::thread(std::move(job)).detach();
    return true;
  };
  const auto none_start = [](std::function<void()>) { return false; };
  for (size_t workers : {0, 1, 2, 8}) {
    for (size_t count : {0, 1, 3, 200}) {
      for (const StartHelper& start : {StartHelper(threads), StartHelper(none_start)}) {
        EXPECT_EQ(run_counts(parallel_loop(workers, start), count), std::vector<int>(count, 1))
            << workers << " workers, " << count << " steps";
      }
    }
  }
  EXPECT_EQ(run_counts(thread_loop(), 50), std::vector<int>(50, 1));
}

TEST(ParallelLoop, HelpersThatStartAfterTheRunTakeNoStep) {
  // A pool with no idle thread runs the helpers only later: the loop does not wait for them, and
  // once they run they find every step taken.
  std::vector<std::function<void()>> queued;
  const ParallelFor loop = parallel_loop(4, [&](std::function<void()> job) {
    queued.push_back(std::move(job));
    return true;
  });
  {
    std::vector<std::atomic<int>> runs(10);
    loop(10, [&](size_t i) { runs[i].fetch_add(1); });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  }
  ASSERT_EQ(queued.size(), 3u);
  for (auto& job : queued) job();  // the steps' function is gone by now; none may be called
}

TEST(ParallelLoop, AFaultComesBackOnTheCallerOnceEveryStepEnded) {
  std::atomic<int> ran{0};
  const ParallelFor loop = parallel_loop(4, [](std::function<void()> job) {
    std::thread(std::move(job)).detach();
    return true;
  });
  EXPECT_THROW(loop(100,
                    [&](size_t i) {
                      ran.fetch_add(1);
                      if (i == 7) throw std::runtime_error("step 7");
                    }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 100);
}

}  // namespace
}  // namespace corvanel
