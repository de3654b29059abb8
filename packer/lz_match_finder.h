// Match finding for the LZ encoder of methods 1-4 over one buffer (a solid entry's history followed by
// the entry). Its memory is set by the window, not by the buffer: positions live in cyclic arrays of
// the reach, under hash heads for four-byte strings, with two small side tables for the nearest two-
// and three-byte strings (the only lengths the short match symbols can carry). The four-byte strings
// are searched through hash chains (fast) or binary trees (thorough: every insert also sorts).
//
// Dependencies: codec/lz_format.h (the reach of the short match symbols and the longest length).
// Interface: Reset on a buffer, then Find or Skip every position in ascending order (SkipTo catches up
// several). Find reports the matches at a position with growing lengths, each at the nearest distance
// seen for it. A buffer that grows at its end and loses bytes at its front (a run of entries in a
// sliding window) keeps its tables through Grow and Drop.
#ifndef TKA_PACKER_LZ_MATCH_FINDER_H
#define TKA_PACKER_LZ_MATCH_FINDER_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

namespace tka {

// How far a[] and b[] agree: n plus the bytes a[n..] and b[n..] have in common, up to limit.
inline uint32_t LzExtendMatch(const uint8_t* a, const uint8_t* b, uint32_t n, uint32_t limit) {
  while (n + 8 <= limit) {
    uint64_t x, y;
    memcpy(&x, a + n, 8);
    memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

struct LzMatch {
  uint32_t length;
  uint32_t distance;
};

class LzMatchFinder {
 public:
  enum Kind { kHashChain, kBinaryTree };

  // maxDistance: the farthest a match may reach (the cyclic arrays hold the next power of two above it,
  // at most windowSize). depth: candidates looked at per position. niceLength: a candidate this long
  // ends the search (and is then extended as far as the data allow, up to the longest length).
  // shortest: the shortest match length looked for through the side tables (2: within 256 bytes,
  // 3: within 32 KiB; 4 leaves both tables out). hashBits: the most bits of the
  // four-byte hash (fewer for small buffers). rebaseAt: stored positions are rebased when they reach it
  // (tests set it low; the default leaves room for 4 GiB entries).
  LzMatchFinder(Kind kind, uint32_t windowSize, uint32_t maxDistance, uint32_t depth, uint32_t niceLength,
                uint32_t shortest, uint32_t hashBits = 22, uint32_t rebaseAt = 0xF0000000u);

  // A new buffer: no position is in the tables; the next position to add is 0. The tables are sized
  // for the smaller of the reach and the buffer, or for the whole reach when the buffer is `growing`
  // (Grow and Drop follow). Reset(nullptr, 0) releases them.
  void Reset(const uint8_t* data, size_t end, bool growing = false);
  // The same buffer, moved or grown at its end: the positions added so far keep their bytes. The last
  // positions before the old end, added without all the bytes their strings need, are completed: the
  // four bytes of the hash, and for the trees the nice length (until then a growing buffer's trees
  // only look those positions up, so the strings right at its end cannot find one another).
  void Grow(const uint8_t* data, size_t end);
  // The buffer lost its first `count` bytes, a multiple of Granule(), and every position moves down by
  // count; Grow tells where the bytes are now. At least the reach must stay before the next position
  // to add (nothing may reach the lost ones).
  void Drop(size_t count);
  // What Drop moves positions by: the cyclic arrays' size.
  size_t Granule() const { return static_cast<size_t>(cycMask_) + 1; }
  // A run of entries in one window (a solid archive) whose bytes `run` holds and the finder follows (a
  // growing buffer): appends the next entry, first dropping whole granules of the bytes beyond `window`
  // back that no match can reach any more. Returns where the entry starts in *run.
  size_t AppendToRun(std::vector<uint8_t>* run, size_t window, const uint8_t* entry, size_t size);

  // Hash chains only: candidates further back than this are looked at only when they are the first
  // (fast levels: the far end of the chain costs cache misses and rarely pays).
  void SetFarReach(uint32_t reach) { farReach_ = reach; }
  // Binary trees only: beyond `near` a search looks at no more than `visits` candidates, and the strings
  // below the last of them leave the tree (a node's subtrees hold only strings older than itself).
  // Candidates that far back are cache misses; data whose steps rarely reach them does without.
  // visits 0xFFFFFFFF (the default): no limit.
  void LimitFar(uint32_t near, uint32_t visits) {
    farNear_ = near;
    farVisits_ = visits;
  }

  // The matches at `pos` (which must be the next position to add), shortest first, lengths strictly
  // growing; every one is codable as a new match at its full length (length 2 within 256, length 3
  // within 32768). Adds pos. Returns the count written to out (room for kMaxMatches).
  size_t Find(size_t pos, LzMatch* out);
  // Keeps the matches a Find at pos reported (cut as the caller likes) for the next Find at pos, which
  // then returns them without searching again: a parse that looked at pos and put its step off to the
  // next stretch. Any other Find, Reset or Grow drops them.
  void Hold(size_t pos, const LzMatch* matches, size_t count) {
    held_ = true;
    heldPos_ = pos;
    heldCount_ = count;
    memcpy(heldMatches_, matches, count * sizeof(LzMatch));
  }
  // Adds positions up to (not including) pos without reporting matches.
  void SkipTo(size_t pos);
  // Leaves positions up to pos out (fast parses inside long matches): later searches cannot find them.
  void PassTo(size_t pos) {
    if (pos > next_) next_ = pos;
  }
  size_t Next() const { return next_; }

  static constexpr size_t kMaxMatches = 48;

 private:
  // had: the bytes pos had when it was added before without all of its strings (0: a new position).
  void Add(size_t pos, LzMatch* out, size_t* count, size_t had = 0);
  void Rebase();
  uint32_t Stored(size_t pos) const { return static_cast<uint32_t>(pos - bias_ + 1); }

  Kind kind_;
  uint32_t maxDistance_;
  uint32_t depth_;
  uint32_t nice_;
  uint32_t shortest_;
  uint32_t rebaseAt_;
  uint32_t farReach_ = 0xFFFFFFFFu;
  uint32_t farNear_ = 0xFFFFFFFFu;
  uint32_t farVisits_ = 0xFFFFFFFFu;
  bool growing_ = false;
  uint32_t cycMax_;    // the cyclic arrays' size for buffers at least that long
  uint32_t hashBitsMax_;
  uint32_t cycMask_ = 0;    // positions this far apart share nothing in the tables
  uint32_t linksMask_ = 0;  // chains with a far reach keep links only as far as they follow them
  uint32_t hashBits_ = 0;
  const uint8_t* data_ = nullptr;
  size_t end_ = 0;
  size_t next_ = 0;
  size_t bias_ = 0;  // stored value v means position v - 1 + bias_; 0 is empty
  std::vector<uint32_t> head4_;
  std::vector<uint32_t> head3_;
  std::vector<uint32_t> head2_;
  // Chains: one link per slot; trees: smaller and larger child per slot. Never cleared: a slot is only
  // read through a stored position that wrote it.
  std::unique_ptr<uint32_t[]> links_;
  size_t linksSize_ = 0;
  bool held_ = false;
  size_t heldPos_ = 0;
  size_t heldCount_ = 0;
  LzMatch heldMatches_[kMaxMatches];
};

// Binary trees over data whose steps seldom reach far (pixels, samples) look at one candidate beyond kNear
// per search, which keeps their walks mostly in cache and halves the time on such data. The share of new
// matches beyond kNear is taken over every kWindow coded steps: under kPerMille the trees keep near, from it
// on they search as far as the window again. The price: what the trees drop while they keep near is gone,
// so data repeating bytes from before such a stretch find fewer of those repeats.
class LzFarReach {
 public:
  static constexpr uint32_t kNear = 1u << 17;
  static constexpr uint32_t kWindow = 1u << 15;
  static constexpr uint32_t kPerMille = 5;

  void Reset(LzMatchFinder& finder) {
    farSteps_ = steps_ = 0;
    finder.LimitFar(kNear, 0xFFFFFFFFu);
  }
  // A coded step at about pos; far: a new match beyond kNear.
  void Note(LzMatchFinder& finder, bool far, size_t pos) {
    // Until the data reach well beyond kNear, few steps could reach that far: no telling yet.
    if (pos < 2 * kNear) return;
    if (far) ++farSteps_;
    ++steps_;
    // The window is decided as soon as its far steps reach the share: far repeats coming back after a
    // long stretch without them are searched for again at once.
    const bool reachFar = farSteps_ >= kWindow * kPerMille / 1000;
    if (!reachFar && steps_ < kWindow) return;
    finder.LimitFar(kNear, reachFar ? 0xFFFFFFFFu : 1);
    farSteps_ = steps_ = 0;
  }

 private:
  uint32_t farSteps_ = 0;
  uint32_t steps_ = 0;
};

}  // namespace tka

#endif
