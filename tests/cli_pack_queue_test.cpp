// The queue that packs files on worker threads for `tka a`: results come back in order and unchanged by
// the thread count, a job's files are packed in their order, and the files held ahead of the writer stay
// within the budget.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cli/pack_queue.h"
#include "cli/threads.h"

namespace tka {
namespace {

// A packed stream that only carries the number of the entry it was made for.
class NumberedStream : public PackedStream {
 public:
  explicit NumberedStream(size_t entry) : entry_(entry) {}
  EntryCoding Coding() const override { return EntryCoding(); }
  uint64_t ExpectedUnpackedSize() const override { return 0; }
  uint64_t MaxPackedSize() const override { return 0; }
  size_t Read(uint8_t*, size_t) override { return 0; }
  bool Failed() const override { return false; }
  std::string Error() const override { return std::string(); }
  uint32_t Crc() const override { return 0; }
  uint64_t UnpackedSize() const override { return 0; }
  size_t entry_;
};

// Spends a little time, so that the threads overlap.
void Busy(size_t rounds) {
  volatile uint64_t x = 0;
  for (size_t i = 0; i < rounds * 20000; ++i) x = x + i;
}

TEST(CliPackQueue, ResultsComeInOrderWithinTheBudgetOnAnyNumberOfThreads) {
  // Jobs of one file and runs of several; entry numbers are the archive's order, with gaps where
  // folders stand. Every file weighs 10; the budget holds three.
  const std::vector<std::vector<size_t>> jobs = {{1}, {2, 3, 4, 5}, {7}, {8}, {9, 10}, {12}, {13}, {14}, {15}};
  const uint64_t kWeight = 10, kBudget = 30;
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    Lock lock;
    std::vector<size_t> packedOrder;
    uint64_t held = 0, mostHeld = 0;
    PackQueue queue(threads, kBudget, [&](size_t entry, PackResult* result) {
      {
        Held h(lock);
        packedOrder.push_back(entry);
        held += kWeight;
        mostHeld = std::max(mostHeld, held);
      }
      Busy(entry % 3 + 1);
      result->data.reset(new NumberedStream(entry));
      result->opened = true;
      result->advanced = entry;
    });
    for (const auto& job : jobs) queue.QueueJob(job, std::vector<uint64_t>(job.size(), kWeight));
    queue.Start();
    for (const auto& job : jobs) {
      for (size_t entry : job) {
        Busy(1);
        PackResult result = queue.Take(entry);
        {
          Held h(lock);
          held -= kWeight;
        }
        ASSERT_TRUE(result.data != nullptr);
        EXPECT_EQ(entry, static_cast<NumberedStream*>(result.data.get())->entry_);
        EXPECT_TRUE(result.opened);
        EXPECT_EQ(entry, result.advanced);
      }
    }
    // A run's files in their order; every file once.
    for (const auto& job : jobs) {
      std::vector<size_t> positions;
      for (size_t entry : job) {
        positions.push_back(std::find(packedOrder.begin(), packedOrder.end(), entry) - packedOrder.begin());
      }
      EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    }
    EXPECT_EQ(13u, packedOrder.size());
    // A run of four may start alone past the budget; otherwise the budget holds (here plus the file just
    // taken, which this count lets go of a moment after the queue does).
    EXPECT_LE(mostHeld, 4 * kWeight + kWeight);
  }
}

TEST(CliPackQueue, StoppingEndsTheWorkersWithoutTakingEverything) {
  for (unsigned threads : {1u, 2u}) {
    PackQueue queue(threads, 1 << 20, [](size_t entry, PackResult* result) {
      Busy(2);
      result->data.reset(new NumberedStream(entry));
      result->opened = true;
    });
    for (size_t e = 0; e < 50; ++e) queue.QueueJob({e}, {100});
    queue.Start();
    EXPECT_EQ(0u, static_cast<NumberedStream*>(queue.Take(0).data.get())->entry_);
    queue.Stop();  // returns although 49 results were never taken; the destructor stops again
  }
}

}  // namespace
}  // namespace tka
