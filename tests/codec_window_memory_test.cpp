// Windows the machine cannot give: the memory seam refuses the allocations of a 1 GiB window (as a 32-bit
// process must), the entry ends with OutOfMemory and delivers nothing, and the same decoder goes on with
// the next entry in a window it can have.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "codec/entry_params.h"
#include "platform/memory.h"
#include "tests/decode_helper.h"
#include "tests/range_lz_stream.h"

namespace tka {
namespace {

using tka_test::MemoryRun;
using tka_test::RangeLzStream;

const uint32_t kGiB = 1u << 30;

std::string Text(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"window ", "memory ", "entry ", "solid ", "range ", "model ", "slot ", "\n"};
  std::string out;
  while (out.size() < size) {
    seed = seed * 1103515245u + 12345u;
    out += kWords[(seed >> 16) % 8];
  }
  out.resize(size);
  return out;
}

TEST(CodecWindowMemoryTest, AWindowTooLargeForTheMachineIsOutOfMemoryAndTheRunGoesOn) {
  struct Case {
    const char* what;
    uint32_t refusedRequest;  // of those of at least 1 GiB: 1 the window, 2 the output buffer
    bool nextSolid;
  } cases[] = {
      {"window refused, next entry new", 1, false},
      {"window refused, next entry solid", 1, true},
      {"output buffer refused, next entry new", 2, false},
      {"output buffer refused, next entry solid", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // First a 1 MiB window that ends well past the 32 KiB of the last entry's window; then the 1 GiB entry;
    // then 32 KiB. The last entry, solid or not, holds nothing of the first: its window is new.
    RangeLzStream w;
    ASSERT_TRUE(w.created);
    w.StartEntry(false, 1u << 20);
    w.Pack(Text(50000, 1));
    const std::vector<uint8_t> first = w.EndEntry();
    const std::string firstMade = w.Made();

    RangeLzStream other;
    other.StartEntry(false, kGiB);
    other.Pack("never made");
    const std::vector<uint8_t> huge = other.EndEntry();

    w.StartEntry(c.nextSolid, 32768);
    w.Pack(Text(70000, 2));
    const std::vector<uint8_t> last = w.EndEntry();
    const std::string lastMade = w.Made();

    std::vector<uint8_t> packed = first;
    packed.insert(packed.end(), huge.begin(), huge.end());
    packed.insert(packed.end(), last.begin(), last.end());
    MemoryRun run(packed);
    EXPECT_EQ(0u, run.Decode(MemoryRun::Entry(7, first.size(), firstMade, 5)));
    EXPECT_TRUE(run.host.written == firstMade);

    MemoryFaults plan = {};
    plan.from = kGiB;
    plan.number = c.refusedRequest;
    SetMemoryFaults(&plan);
    const uint32_t result = run.Decode(MemoryRun::Entry(7, huge.size(), "never made", 15));
    SetMemoryFaults(nullptr);
    EXPECT_EQ(static_cast<uint32_t>(OutOfMemory), result);
    EXPECT_TRUE(run.host.written.empty());
    EXPECT_EQ(0u, run.host.streamState.bytesDone);
    // A machine without a second gigabyte refuses the window itself before the seam's turn comes.
    EXPECT_EQ(plan.counted == c.refusedRequest ? 1u : 0u, plan.refused) << plan.counted;

    EntryParams e = MemoryRun::Entry(7, last.size(), lastMade, 0);
    e.solid = c.nextSolid;
    EXPECT_EQ(0u, run.Decode(e));
    EXPECT_TRUE(run.host.written == lastMade);
  }
}

}  // namespace
}  // namespace tka
