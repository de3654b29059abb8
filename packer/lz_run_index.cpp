#include "packer/lz_run_index.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <utility>

#include "platform/file.h"

namespace tka {

namespace {

const uint64_t kBase = 0x100000001B3ull;  // the polynomial hash's base (odd, well mixed)

// kBase to the power kBlock - 1: what the oldest byte of a window is weighed with.
uint64_t TopWeight() {
  uint64_t w = 1;
  for (size_t i = 1; i < LzRunIndex::kBlock; ++i) w *= kBase;
  return w;
}
const uint64_t kTop = TopWeight();

uint64_t BlockKey(const uint8_t* p) {
  uint64_t h = 0;
  for (size_t i = 0; i < LzRunIndex::kBlock; ++i) h = h * kBase + p[i];
  return h | 1;  // never 0, the empty slot
}

size_t Slot(uint64_t key, size_t mask) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask; }

// A file's contents cut where a rolling hash of the last bytes says (so that an insertion moves only the
// cuts next to it), as the hashes of the pieces and their lengths. False when it cannot be read.
bool ContentPieces(const std::string& path, std::vector<std::pair<uint64_t, uint32_t>>* pieces) {
  static const struct Gear {
    uint64_t value[256];
    Gear() {
      uint64_t x = 0x243F6A8885A308D3ull;
      for (uint64_t& v : value) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        v = x;
      }
    }
  } kGear;
  const uint64_t kCutMask = (1u << 9) - 1;  // pieces of about 512 bytes
  const uint32_t kShortest = 64;
  FileHandle file = FileOpen(path.c_str(), "r");
  if (file == InvalidFile()) return false;
  std::vector<uint8_t> buffer(1 << 20);
  uint64_t roll = 0;
  uint64_t piece = 0;
  uint32_t length = 0;
  bool ok = true;
  for (;;) {
    const uint32_t n = FileRead(file, buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (n == kReadFailed) ok = false;
    if (n == kReadFailed || n == 0) break;
    for (uint32_t i = 0; i < n; ++i) {
      roll = (roll << 1) + kGear.value[buffer[i]];
      piece = (piece ^ buffer[i]) * kBase;
      if (++length >= kShortest && (roll & kCutMask) == 0) {
        pieces->push_back(std::make_pair(piece, length));
        piece = 0;
        length = 0;
      }
    }
  }
  FileClose(file);
  if (length >= kShortest) pieces->push_back(std::make_pair(piece, length));
  return ok;
}

}  // namespace

std::vector<bool> FilesSharingContent(const std::vector<std::string>& paths) {
  std::vector<bool> sharing(paths.size(), false);
  std::vector<std::vector<std::pair<uint64_t, uint32_t>>> pieces(paths.size());
  // Each piece: the first file it was seen in, or kMany once a second file has it.
  const size_t kMany = static_cast<size_t>(-1);
  std::map<uint64_t, size_t> owner;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].empty() || !ContentPieces(paths[i], &pieces[i])) {
      pieces[i].clear();
      continue;
    }
    for (const auto& p : pieces[i]) {
      auto found = owner.insert(std::make_pair(p.first, i));
      if (!found.second && found.first->second != i) found.first->second = kMany;
    }
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    uint64_t total = 0, shared = 0;
    for (const auto& p : pieces[i]) {
      total += p.second;
      if (owner[p.first] == kMany) shared += p.second;
    }
    sharing[i] = total != 0 && shared * 10 >= total;
  }
  return sharing;
}
void LzRunIndex::Insert(uint64_t key, uint64_t start) {
  if (2 * (count_ + 1) > keys_.size()) {
    Purge(reach_);
    if (2 * (count_ + 1) > keys_.size()) {
      std::vector<uint64_t> keys, starts;
      keys.swap(keys_);
      starts.swap(starts_);
      keys_.assign(keys.empty() ? 1024 : 2 * keys.size(), 0);
      starts_.assign(keys_.size(), 0);
      count_ = 0;
      for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] != 0) Insert(keys[i], starts[i]);
      }
    }
  }
  const size_t mask = keys_.size() - 1;
  for (size_t s = Slot(key, mask);; s = (s + 1) & mask) {
    if (keys_[s] == 0) {
      keys_[s] = key;
      starts_[s] = start;
      ++count_;
      return;
    }
    if (keys_[s] == key) {
      starts_[s] = start;
      return;
    }
  }
}

void LzRunIndex::Purge(uint64_t reach) {
  // Worth it only once the table holds far more blocks than the reach does.
  if (keys_.empty() || count_ * kBlock < 2 * reach || length_ < reach) return;
  std::vector<uint64_t> keys, starts;
  keys.swap(keys_);
  starts.swap(starts_);
  keys_.assign(keys.size(), 0);
  starts_.assign(keys.size(), 0);
  count_ = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != 0 && starts[i] + reach >= length_) Insert(keys[i], starts[i]);
  }
}

void LzRunIndex::Add(const uint8_t* bytes, size_t size, uint64_t reach) {
  reach_ = std::max(reach_, reach);
  size_t i = 0;
  if (!partial_.empty()) {
    const size_t take = std::min(kBlock - partial_.size(), size);
    partial_.insert(partial_.end(), bytes, bytes + take);
    i = take;
    if (partial_.size() == kBlock) {
      Insert(BlockKey(partial_.data()), length_ + i - kBlock);
      partial_.clear();
    }
  }
  for (; i + kBlock <= size; i += kBlock) Insert(BlockKey(bytes + i), length_ + i);
  partial_.insert(partial_.end(), bytes + i, bytes + size);
  length_ += size;
}

uint64_t LzRunIndex::Repeated(const uint8_t* bytes, size_t size, uint64_t reach) const {
  if (size < kBlock || keys_.empty()) return 0;
  const size_t mask = keys_.size() - 1;
  auto find = [&](uint64_t key, size_t at) {
    for (size_t s = Slot(key, mask); keys_[s] != 0; s = (s + 1) & mask) {
      // The block must still be in reach from where it would be copied to.
      if (keys_[s] == key) return starts_[s] + reach >= length_ + at;
    }
    return false;
  };
  uint64_t repeated = 0;
  uint64_t h = 0;
  for (size_t i = 0; i < kBlock; ++i) h = h * kBase + bytes[i];
  for (size_t at = 0;;) {
    if (find(h | 1, at)) {
      // A whole block: its bytes count once, the search goes on after it.
      repeated += kBlock;
      at += kBlock;
      if (at + kBlock > size) break;
      h = 0;
      for (size_t i = 0; i < kBlock; ++i) h = h * kBase + bytes[at + i];
      continue;
    }
    if (at + kBlock >= size) break;
    h = (h - bytes[at] * kTop) * kBase + bytes[at + kBlock];
    ++at;
  }
  return repeated;
}

}  // namespace tka
