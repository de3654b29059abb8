#include "cli/pack_queue.h"

#include <utility>

namespace tka {

PackQueue::PackQueue(unsigned threads, uint64_t budget, Packer packer)
    : threads_(threads < 1 ? 1 : threads), budget_(budget), packer_(std::move(packer)) {}

PackQueue::~PackQueue() { Stop(); }

void PackQueue::QueueJob(const std::vector<size_t>& entries, const std::vector<uint64_t>& sizes) {
  Job job{entries, sizes, 0};
  for (size_t k = 0; k < entries.size(); ++k) {
    job.weight += sizes[k];
    const size_t entry = entries[k];
    if (entry >= results_.size()) {
      results_.resize(entry + 1);
      ready_.resize(entry + 1, 0);
      sizeOf_.resize(entry + 1, 0);
    }
    sizeOf_[entry] = sizes[k];
  }
  jobs_.push_back(std::move(job));
}

void PackQueue::Start() {
  const size_t count = threads_ < jobs_.size() ? threads_ : jobs_.size();
  for (size_t t = 0; t < count; ++t) {
    std::unique_ptr<Thread> worker(new Thread);
    if (!worker->Start([this] { Work(); })) break;  // fewer threads; at least one is needed below
    workers_.push_back(std::move(worker));
  }
  if (workers_.empty() && !jobs_.empty()) {
    // No thread could be had: the jobs run on the writer's thread as it takes their entries.
    threads_ = 0;
  }
}

void PackQueue::Work() {
  lock_.Acquire();
  while (!stopping_ && nextJob_ < jobs_.size()) {
    const Job& job = jobs_[nextJob_];
    if (inFlight_ != 0 && inFlight_ + job.weight > budget_) {
      changed_.Wait(lock_);
      continue;
    }
    ++nextJob_;
    inFlight_ += job.weight;
    for (size_t k = 0; k < job.entries.size() && !stopping_; ++k) PackHeld(job.entries[k]);
  }
  lock_.Release();
}

// Called and returning with the lock held; packs without it.
void PackQueue::PackHeld(size_t entry) {
  lock_.Release();
  PackResult result;
  packer_(entry, &result);
  lock_.Acquire();
  results_[entry] = std::move(result);
  ready_[entry] = 1;
  changed_.WakeAll();
}

PackResult PackQueue::Take(size_t entry) {
  Held held(lock_);
  if (threads_ == 0) {
    // Without workers: run jobs here until the entry is packed.
    while (!ready_[entry] && nextJob_ < jobs_.size()) {
      const Job& job = jobs_[nextJob_++];
      for (size_t e : job.entries) PackHeld(e);
    }
  }
  while (!ready_[entry]) changed_.Wait(lock_);
  PackResult result = std::move(results_[entry]);
  ready_[entry] = 0;
  inFlight_ -= sizeOf_[entry];
  changed_.WakeAll();
  return result;
}

void PackQueue::Stop() {
  {
    Held held(lock_);
    stopping_ = true;
    changed_.WakeAll();
  }
  for (std::unique_ptr<Thread>& worker : workers_) worker->Join();
  workers_.clear();
}

}  // namespace tka
