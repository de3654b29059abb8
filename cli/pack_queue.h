// PackQueue: packs the files of a new archive on worker threads while the writer takes the results in
// archive order. The work comes in jobs: one file, or a solid run's files, which one thread packs in
// their order (each continues the window the one before it left). Jobs start in the order of their
// entries, and only while the files started but not yet written stay under a byte budget (one job may
// always run), so that finished results do not pile up ahead of a slow one. The results do not depend on
// the number of threads.
#ifndef TKA_CLI_PACK_QUEUE_H
#define TKA_CLI_PACK_QUEUE_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <vector>

#include "cli/threads.h"
#include "packer/packed_stream.h"
#include "platform/result_code.h"

namespace tka {

struct PackResult {
  std::unique_ptr<PackedStream> data;  // null when the run was cancelled before the file was packed
  bool opened = false;
  ResultCode openError = FileError;  // when not opened: FileError skips the file, anything else ends the run
  uint64_t advanced = 0;             // bytes of the file the progress bar was moved by while it was packed
};

class PackQueue {
 public:
  // Packs entry `entry` into `result`; called on the worker threads.
  using Packer = std::function<void(size_t entry, PackResult* result)>;

  PackQueue(unsigned threads, uint64_t budget, Packer packer);
  ~PackQueue();  // stops and joins the workers

  // Before Start, in the order the writer takes the entries; `sizes` are the files' sizes.
  void QueueJob(const std::vector<size_t>& entries, const std::vector<uint64_t>& sizes);
  void Start();
  // Waits for the entry's result and hands it over. Entries must be taken in the order of the jobs.
  PackResult Take(size_t entry);
  // Starts no further file; returns once the workers have ended.
  void Stop();

 private:
  struct Job {
    std::vector<size_t> entries;
    std::vector<uint64_t> sizes;
    uint64_t weight;
  };
  void Work();
  void PackHeld(size_t entry);  // packs one entry and stores its result

  unsigned threads_;
  uint64_t budget_;
  Packer packer_;
  std::vector<Job> jobs_;
  std::vector<std::unique_ptr<Thread>> workers_;
  // Guarded by lock_:
  Lock lock_;
  Condition changed_;
  size_t nextJob_ = 0;
  uint64_t inFlight_ = 0;  // bytes of files started and not yet taken
  bool stopping_ = false;
  std::vector<PackResult> results_;  // by entry
  std::vector<uint8_t> ready_;       // by entry
  std::vector<uint64_t> sizeOf_;     // by entry
};

}  // namespace tka

#endif
