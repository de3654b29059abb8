// Throughput of our AES-ECB decryption and SHA-512, for bench/run-crypto.sh.
//   crypto_bench aes MEGABYTES      AES-128 and AES-256 decryption of a buffer, in 16384-byte refills
//                                   as the reader decrypts entry data
//   crypto_bench sha512 FILE        reads and hashes a file; prints the digest to compare with sha512sum
// Prints "name MB/s" lines (MB = 10^6 bytes).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "crypto/password_keys.h"
#include "crypto/sha512.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int BenchAes(size_t megabytes) {
  std::vector<uint8_t> data(megabytes * 1000000 / 16384 * 16384 + 16384);
  uint32_t seed = 12345;
  for (uint8_t& byte : data) byte = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  const uint32_t kinds[] = {1, 2};
  for (uint32_t kind : kinds) {
    tka::DataKey key;
    if (!tka::DeriveDataKey(&key, "benchmark", 9, kind)) return 1;
    double best = 0;
    for (int pass = 0; pass < 5; ++pass) {  // best of five: the machine is shared
      auto start = std::chrono::steady_clock::now();
      for (size_t at = 0; at < data.size(); at += 16384) tka::DecryptData(&data[at], 16384, key);
      double rate = data.size() / Seconds(start) / 1e6;
      if (rate > best) best = rate;
    }
    printf("aes%d-ecb-decrypt %.1f\n", kind == 1 ? 128 : 256, best);
  }
  return 0;
}

int BenchSha512(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) {
    fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  std::vector<uint8_t> buffer(1 << 20);
  tka::Sha512 sha;
  uint64_t total = 0;
  auto start = std::chrono::steady_clock::now();
  tka::Sha512Start(&sha);
  size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    tka::Sha512Add(&sha, buffer.data(), got);
    total += got;
  }
  uint8_t digest[64];
  tka::Sha512Finish(&sha, digest);
  double seconds = Seconds(start);
  fclose(file);
  printf("sha512 %.1f\nsha512-digest ", total / seconds / 1e6);
  for (uint8_t byte : digest) printf("%02x", byte);
  printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "aes") == 0) return BenchAes(strtoul(argv[2], nullptr, 10));
  if (argc == 3 && strcmp(argv[1], "sha512") == 0) return BenchSha512(argv[2]);
  fprintf(stderr, "usage: crypto_bench aes MEGABYTES | sha512 FILE\n");
  return 2;
}
