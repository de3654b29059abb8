/*
 * Files each position of a buffer under hashes of its first bytes and meets older positions with
 * the same bytes on the way. Find and SkipTo both end in Add, which inserts the position and, when
 * given an output array, also reports matches. Tables hold 32-bit values relative to bias_, so
 * Drop and Rebase can renumber positions without moving entries between slots. For a sliding run
 * the order is fixed: drop old bytes, append new ones, then Grow, which completes the strings cut
 * off at the old end.
 */
#include "packer/lz_match_finder.h"

#include <string.h>

#include <algorithm>

#include "codec/lz_format.h"

namespace tka {

namespace {


// Copying through memcpy allows any alignment; the byte order does not matter, as the result is
// only hashed or compared for equality.
inline uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

inline uint32_t Hash3(const uint8_t* p, uint32_t bits) {
  const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                     (static_cast<uint32_t>(p[2]) << 16);
  return (v * 2654435761u) >> (32 - bits);
}

inline uint32_t Hash4(const uint8_t* p, uint32_t bits) { return (Read32(p) * 2654435761u) >> (32 - bits); }


}  // namespace

LzMatchFinder::LzMatchFinder(Kind kind, uint32_t windowSize, uint32_t maxDistance, uint32_t depth,
                             uint32_t niceLength, uint32_t shortest, uint32_t hashBits, uint32_t rebaseAt)
    : kind_(kind), depth_(depth < 1 ? 1 : depth), nice_(niceLength), shortest_(shortest) {
  // Smallest power of two from 4096 up that exceeds maxDistance, unless the window stops it first:
  // 5000 in a 64 KiB window gives 8192.
  uint32_t cyc = 1u << 12;
  while (cyc <= maxDistance && cyc < windowSize) cyc <<= 1;
  if (cyc > windowSize) cyc = windowSize;
  cycMax_ = cyc;
  // A candidate a full cycle back would share the slot of the position being added, so the reach
  // stays at least one below it.
  maxDistance_ = std::min(maxDistance, cyc - 1);
  if (nice_ < 4) nice_ = 4;
  if (nice_ > kLzMaxLength) nice_ = kLzMaxLength;
  hashBitsMax_ = std::min<uint32_t>(std::max<uint32_t>(hashBits, 12), 24);
  // With a cycle of 4096 the floor is 8194; a rebase there shifts by 8194 - 4096 - 1 = 4097.
  rebaseAt_ = std::max<uint32_t>(rebaseAt, 2 * cyc + 2);
}

void LzMatchFinder::Reset(const uint8_t* data, size_t end, bool growing) {
  held_ = false;
  data_ = data;
  end_ = end;
  growing_ = growing;
  next_ = 0;
  bias_ = 0;
  if (data == nullptr) {
    head4_ = std::vector<uint32_t>();
    head3_ = std::vector<uint32_t>();
    head2_ = std::vector<uint32_t>();
    links_.reset();
    linksSize_ = 0;
    return;
  }
  // Positions never reach further back than the buffer is long.
  const size_t span = growing ? cycMax_ : end;
  // A fixed buffer of 10000 bytes under a larger reach gets 16384 slots, and then 14 hash bits if
  // the maximum allows.
  uint32_t cyc = 1u << 12;
  while (cyc < cycMax_ && cyc < span) cyc <<= 1;
  cycMask_ = cyc - 1;
  uint32_t bits = 12;
  while (bits < hashBitsMax_ && (1u << bits) < cyc) ++bits;
  hashBits_ = bits;
  head4_.assign(static_cast<size_t>(1) << hashBits_, 0);
  head3_.assign(shortest_ <= 3 ? static_cast<size_t>(1) << std::min<uint32_t>(bits, 16) : 0, 0);
  head2_.assign(shortest_ <= 2 ? (1u << 16) : 0, 0);
  // Halved while the half still exceeds farReach_: 65536 slots with a reach of 5000 shrink to
  // 8192. A far reach set later changes this size only at the next Reset.
  uint32_t linkCyc = cyc;
  if (kind_ == kHashChain) {
    while (linkCyc > (1u << 12) && (linkCyc >> 1) > farReach_) linkCyc >>= 1;
  }
  linksMask_ = linkCyc - 1;
  const size_t links = kind_ == kBinaryTree ? 2 * static_cast<size_t>(cyc) : linkCyc;
  if (links != linksSize_) {
    links_.reset(new uint32_t[links]);
    linksSize_ = links;
  }
}

// Lowers stored values before they outgrow 32 bits. Values up to shift lie beyond the cycle and
// become 0; the others lose what bias_ gains, so each still names the same position: with bias 0
// and shift 4097, value 5000 becomes 903, and 903 - 1 + 4097 is position 4999 as before.
void LzMatchFinder::Rebase() {
  const uint32_t shift = static_cast<uint32_t>(next_ - bias_) - (cycMask_ + 1) - 1;
  for (std::vector<uint32_t>* table : {&head4_, &head3_, &head2_}) {
    for (uint32_t& v : *table) v = v > shift ? v - shift : 0;
  }
  for (size_t i = 0; i < linksSize_; ++i) links_[i] = links_[i] > shift ? links_[i] - shift : 0;
  bias_ += shift;
}

void LzMatchFinder::Grow(const uint8_t* data, size_t end) {
  held_ = false;
  const size_t oldEnd = end_;
  data_ = data;
  end_ = end;
  if (end <= oldEnd) return;
  const size_t tail = kind_ == kBinaryTree ? nice_ - 1 : 3;
  // With an old end of 1000 and a nice length of 32, trees revisit 969 to 999; 968 already had its
  // 32 bytes. Positions from next_ on are left for Find or SkipTo.
  for (size_t pos = oldEnd > tail ? oldEnd - tail : 0; pos < oldEnd && pos < next_; ++pos) {
    Add(pos, nullptr, nullptr, oldEnd - pos);
  }
}

void LzMatchFinder::Drop(size_t count) {
  // Stored values stay as they are: the bias moves with the positions (modulo the word size), and
  // since count is a multiple of the cyclic arrays' size every position keeps its slot.
  end_ -= count;
  next_ -= count;
  bias_ -= count;
}

size_t LzMatchFinder::Find(size_t pos, LzMatch* out) {
  // A held result serves one call at most. Returning it also avoids adding pos twice, which would
  // make it its own candidate at distance 0.
  if (held_) {
    held_ = false;
    if (heldPos_ == pos) {
      memcpy(out, heldMatches_, heldCount_ * sizeof(LzMatch));
      return heldCount_;
    }
  }
  size_t count = 0;
  Add(pos, out, &count);
  next_ = pos + 1;
  return count;
}

void LzMatchFinder::SkipTo(size_t pos) {
  for (; next_ < pos; ++next_) Add(next_, nullptr, nullptr);
}

void LzMatchFinder::Add(size_t pos, LzMatch* out, size_t* count, size_t had) {
  // Must precede Stored(pos), because rebasing changes bias_.
  if (pos - bias_ >= rebaseAt_) Rebase();
  const size_t avail = end_ - pos;
  if (avail < 2) return;
  const uint8_t* p = data_ + pos;
  const uint32_t cur = Stored(pos);
  const uint32_t maxLen = static_cast<uint32_t>(std::min<size_t>(kLzMaxLength, avail));
  const uint32_t limit = std::min(nice_, maxLen);
  uint32_t best = 1;

  if (shortest_ <= 2 && had < 2) {
    // The two bytes are the index itself, so a candidate surely shares them and needs no check,
    // unlike the three-byte hash below, which can collide.
    const uint32_t h = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
    const uint32_t c = head2_[h];
    head2_[h] = cur;
    if (out != nullptr && c != 0 && cur - c <= kLzShortDistance2) {
      const uint32_t d = cur - c;
      best = LzExtendMatch(p - d, p, 2, maxLen);
      out[(*count)++] = {best, d};
      if (best >= limit) out = nullptr;  // long enough: only add the position below
    }
  }
  if (avail < 3) return;
  if (shortest_ <= 3 && had < 3) {
    const uint32_t h = Hash3(p, hashBits_ < 16 ? hashBits_ : 16);
    const uint32_t c = head3_[h];
    head3_[h] = cur;
    if (out != nullptr && c != 0 && cur - c <= kLzShortDistance3 && cur - c <= maxDistance_) {
      const uint32_t d = cur - c;
      const uint8_t* q = p - d;
      if (q[0] == p[0] && q[1] == p[1] && q[2] == p[2]) {
        const uint32_t n = LzExtendMatch(q, p, 3, maxLen);
        if (n > best) {
          best = n;
          out[(*count)++] = {best, d};
          if (best >= limit) out = nullptr;
        }
      }
    }
  }
  // Chains have nothing left to complete once four bytes were there; trees do until the nice
  // length was.
  if (avail < 4 || (had >= 4 && (kind_ == kHashChain || had >= nice_))) return;

  const uint32_t h = Hash4(p, hashBits_);
  // The next position's bucket is a cache miss more often than not: ask for it now.
  if (avail >= 5) __builtin_prefetch(&head4_[Hash4(p + 1, hashBits_)]);
  uint32_t c = head4_[h];
  const size_t slot = pos & linksMask_;

  if (kind_ == kBinaryTree && growing_ && avail < nice_) {
    // The bytes that would place this string in the tree are not all there yet: it is only looked up
    // now, and placed by Grow.
    uint32_t lenSmaller = 0, lenLarger = 0;
    for (uint32_t depth = depth_; depth != 0 && c != 0 && out != nullptr; --depth) {
      const uint32_t d = cur - c;
      if (d > maxDistance_) break;
      const uint8_t* q = p - d;
      const size_t cslot = (c - 1 + bias_) & cycMask_;
      // Strings still ahead sort between the last smaller and last larger candidate, so they share
      // at least the shorter of the two lengths with p. With 7 and 5, comparing starts at byte 5.
      const uint32_t n = LzExtendMatch(q, p, std::min(lenSmaller, lenLarger), limit);
      if (n > best && n >= 4) {
        best = n;
        out[(*count)++] = {n, d};
        if (*count == kMaxMatches) break;
      }
      if (n >= limit) break;
      if (q[n] < p[n]) {
        c = links_[2 * cslot + 1];
        lenSmaller = n;
      } else {
        c = links_[2 * cslot];
        lenLarger = n;
      }
    }
    return;
  }
  head4_[h] = cur;

  if (kind_ == kHashChain) {
    links_[slot] = c;
    if (out == nullptr) return;
    const uint32_t first = Read32(p);
    for (uint32_t depth = depth_; depth != 0 && c != 0; --depth) {
      const uint32_t d = cur - c;
      if (d > maxDistance_ || (d > farReach_ && depth != depth_)) break;
      const uint8_t* q = p - d;
      // Only a candidate that agrees at index best can beat best, so one byte rejects most others
      // cheaply. The index is in range because best is below limit whenever out is still set.
      if (q[best] == p[best] && Read32(q) == first) {
        uint32_t n = LzExtendMatch(q, p, 4, limit);
        if (n > best) {
          if (n >= limit) n = LzExtendMatch(q, p, n, maxLen);
          // A good match makes the rest of the chain less worth its cache misses.
          if (best < nice_ / 2 && n >= nice_ / 2) depth = (depth + 3) / 4;
          best = n;
          out[(*count)++] = {n, d};
          if (n >= limit || *count == kMaxMatches) break;
        }
      }
      if (d > linksMask_) break;  // its link is overwritten already
      c = links_[(c - 1 + bias_) & linksMask_];
    }
    return;
  }

  // Binary tree: the new position becomes the root; the old tree is split into the strings below it
  // (its smaller subtree) and above it (its larger one), walking down from the root.
  uint32_t* smaller = &links_[2 * slot];
  uint32_t* larger = &links_[2 * slot + 1];
  uint32_t lenSmaller = 0, lenLarger = 0;
  uint32_t farLeft = farVisits_;
  for (uint32_t depth = depth_;; --depth) {
    const uint32_t d = cur - c;
    // Zeroing both open links cuts off whatever the walk has not reached. With one far visit
    // allowed, the first candidate beyond farNear_ is examined and the second ends the walk.
    if (c == 0 || d > maxDistance_ || depth == 0 || (d > farNear_ && farLeft-- == 0)) {
      *smaller = 0;
      *larger = 0;
      return;
    }
    const uint8_t* q = p - d;
    const size_t cslot = (c - 1 + bias_) & cycMask_;
    uint32_t n = LzExtendMatch(q, p, std::min(lenSmaller, lenLarger), limit);
    if (out != nullptr && n > best && n >= 4) {
      const uint32_t full = n >= limit ? LzExtendMatch(q, p, n, maxLen) : n;
      best = full;
      out[(*count)++] = {full, d};
      if (*count == kMaxMatches) out = nullptr;
    }
    // At limit no further byte may be compared, since p[n] can lie past the buffer's end, so the
    // order stays undecided.
    if (n >= limit) {
      // Same as the candidate as far as the tree looks: take its place.
      *smaller = links_[2 * cslot];
      *larger = links_[2 * cslot + 1];
      return;
    }
    // A smaller candidate goes to the smaller side with its own smaller subtree; only its larger
    // child can hold strings on either side of p, so that link becomes the open end. The other
    // branch mirrors this.
    if (q[n] < p[n]) {
      *smaller = c;
      smaller = &links_[2 * cslot + 1];
      c = *smaller;
      lenSmaller = n;
    } else {
      *larger = c;
      larger = &links_[2 * cslot];
      c = *larger;
      lenLarger = n;
    }
  }
}

size_t LzMatchFinder::AppendToRun(std::vector<uint8_t>* run, size_t window, const uint8_t* entry, size_t size) {
  const size_t granule = Granule();
  if (run->size() >= window + granule) {
    // With a window of 65536 and granules of 4096, a run of 80000 bytes loses 14464 / 4096 = 3
    // granules, 12288 bytes, and keeps 67712.
    const size_t drop = (run->size() - window) / granule * granule;
    run->erase(run->begin(), run->begin() + static_cast<std::ptrdiff_t>(drop));
    Drop(drop);
  }
  const size_t history = run->size();
  // The insert may move the run's storage, leaving the finder's pointer stale until Grow; entry
  // must not point into run itself.
  run->insert(run->end(), entry, entry + size);
  Grow(run->data(), run->size());
  return history;
}

}  // namespace tka
