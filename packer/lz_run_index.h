// The bytes a solid run has put into the decoder's window, indexed by 64-byte blocks, so that an entry that
// repeats them (a file seen before, whose own bytes look incompressible) can be told from one that does not:
// the first is packed into the run as a few long matches, the second is better stored.
//
// Dependencies: none.
// Interface: Add every packed entry's bytes in run order; Repeated counts an entry's bytes that repeat whole
// blocks of the run within a given reach back.
#ifndef TKA_PACKER_LZ_RUN_INDEX_H
#define TKA_PACKER_LZ_RUN_INDEX_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace tka {

// Which files of a solid run share a tenth or more of their contents with other files of the run (cut
// into pieces where the contents say, so that shifted copies are found too): the first of them must go into
// the window, however little it packs on its own, for the others to be copied from it. Files that cannot
// be read count as sharing nothing.
std::vector<bool> FilesSharingContent(const std::vector<std::string>& paths);

class LzRunIndex {
 public:
  static constexpr size_t kBlock = 64;

  // Bytes the decoder's window gained, in run order; blocks further back than `reach` may be forgotten.
  void Add(const uint8_t* bytes, size_t size, uint64_t reach);
  // How many of the entry's bytes lie in blocks of the run that start at most `reach` bytes before the
  // end of the run (the entry would follow it). A lower bound of what matches can take.
  uint64_t Repeated(const uint8_t* bytes, size_t size, uint64_t reach) const;

 private:
  void Insert(uint64_t key, uint64_t start);
  // Drops the blocks further back than `reach` from the end when the table has filled up.
  void Purge(uint64_t reach);

  std::vector<uint64_t> keys_;    // 0: empty
  std::vector<uint64_t> starts_;  // run offset of the newest block with that key
  size_t count_ = 0;
  uint64_t length_ = 0;          // bytes added so far
  uint64_t reach_ = 0;           // the largest reach given so far
  std::vector<uint8_t> partial_;  // the run's last bytes that do not fill a block yet
};

}  // namespace tka

#endif
