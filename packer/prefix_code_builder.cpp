#include "packer/prefix_code_builder.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

namespace tka {

namespace {

// Huffman code lengths of the used symbols; unlimited depth.
uint32_t HuffmanLengths(const std::vector<uint64_t>& weights, std::vector<uint32_t>* lengths) {
  const size_t n = weights.size();
  std::vector<size_t> parent(2 * n, 0);
  typedef std::pair<uint64_t, size_t> Node;
  std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
  for (size_t i = 0; i < n; ++i) queue.push(Node(weights[i], i));
  size_t next = n;
  while (queue.size() > 1) {
    Node a = queue.top();
    queue.pop();
    Node b = queue.top();
    queue.pop();
    parent[a.second] = next;
    parent[b.second] = next;
    queue.push(Node(a.first + b.first, next));
    ++next;
  }
  // Parents are created after their children: depths follow from the root down.
  const size_t root = next - 1;
  std::vector<uint32_t> depth(next, 0);
  for (size_t i = root; i-- > 0;) depth[i] = depth[parent[i]] + 1;
  uint32_t deepest = 0;
  lengths->assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    (*lengths)[i] = depth[i];
    deepest = std::max(deepest, depth[i]);
  }
  return deepest;
}

}  // namespace

void PrefixCodeBuilder::Build(const std::vector<uint32_t>& frequencies, uint32_t maxLength) {
  const size_t count = frequencies.size();
  lengths.assign(count, 0);
  std::vector<uint32_t> used;
  for (size_t s = 0; s < count; ++s) {
    if (frequencies[s] != 0) used.push_back(static_cast<uint32_t>(s));
  }
  for (uint32_t filler = 0; used.size() < 2 && filler < count; ++filler) {
    if (frequencies[filler] == 0) used.push_back(filler);
  }
  std::sort(used.begin(), used.end());
  std::vector<uint64_t> weights(used.size());
  for (size_t i = 0; i < used.size(); ++i) weights[i] = std::max<uint32_t>(frequencies[used[i]], 1);
  // Too deep a tree: flatten the weights and build again. Equal weights end in a balanced tree, which
  // fits, since every table has far fewer symbols than 2^maxLength.
  std::vector<uint32_t> depth;
  while (HuffmanLengths(weights, &depth) > maxLength) {
    for (uint64_t& w : weights) w = (w + 1) / 2;
  }
  for (size_t i = 0; i < used.size(); ++i) lengths[used[i]] = depth[i];
  AssignCodes();
}

void PrefixCodeBuilder::SetLengths(const std::vector<uint32_t>& given) {
  lengths = given;
  AssignCodes();
}

void PrefixCodeBuilder::AssignCodes() {
  codes.assign(lengths.size(), 0);
  uint32_t next = 0;
  for (uint32_t length = 1; length <= 16; ++length) {
    for (size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] == length) codes[s] = next++;
    }
    next <<= 1;
  }
}

}  // namespace tka
