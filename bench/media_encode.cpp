// The multimedia encoder on WAV files, without the archive around it: packed size and encoding time.
//   media_encode [--fixed-blocks] [--estimated-splits] [--no-stereo] FILE...
//     one line per file: name, file bytes, packed bytes, seconds, CRC-32 of the packed bytes, and what the
//     encoder chose
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "packer/multimedia_encoder.h"
#include "platform/crc32.h"

// Arguments are handled from left to right in one pass, so a switch acts on the files named after
// it and stays set for the rest of the run. The first file that fails ends the run with code 1;
// the lines already printed for earlier files stand, and later files are not tried.
int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: media_encode FILE...\n");
    return 2;
  }
  tka::MediaOptions options;
  for (int a = 1; a < argc; ++a) {
    if (strcmp(argv[a], "--fixed-blocks") == 0) {
      options.variableBlocks = false;
      continue;
    }
    if (strcmp(argv[a], "--estimated-splits") == 0) {
      options.exactSplits = false;
      continue;
    }
    if (strcmp(argv[a], "--no-stereo") == 0) {
      options.stereo = false;
      continue;
    }
    // An argument that is none of the three switches is opened as a file, so a mistyped switch
    // ends here with perror's message.
    FILE* f = fopen(argv[a], "rb");
    if (f == nullptr) {
      perror(argv[a]);
      return 1;
    }
    fseek(f, 0, SEEK_END);
    std::vector<uint8_t> data(static_cast<size_t>(ftell(f)));
    fseek(f, 0, SEEK_SET);
    const size_t got = fread(data.data(), 1, data.size(), f);
    fclose(f);
    if (got != data.size()) {
      fprintf(stderr, "%s: short read\n", argv[a]);
      return 1;
    }
    tka::MediaLayout layout;
    if (!tka::FindMediaLayout(data.data(), data.size(), &layout)) {
      fprintf(stderr, "%s: no PCM samples found\n", argv[a]);
      return 1;
    }
    // The clock starts once the file is in memory and its layout is known, so the seconds cover
    // EncodeMultimedia and not the disk or the search for samples.
    const auto start = std::chrono::steady_clock::now();
    tka::MediaPacked packed;
    tka::MediaStats stats;
    if (!tka::EncodeMultimedia(data.data(), data.size(), layout, options, &packed, nullptr, &stats)) {
      fprintf(stderr, "%s: not encoded\n", argv[a]);
      return 1;
    }
    // Taken before the printing, which also computes the CRC over the packed bytes.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("%s %zu %zu %.3f crc %08x", argv[a], data.size(), packed.bytes.size(), seconds,
           tka::crc32Update(0xFFFFFFFFu, packed.bytes.data(), packed.bytes.size()));
    // For samples of another width the line ends after the CRC, so a script that reads the output
    // must expect both forms.
    if (layout.bitsPerSample == 16) {
      printf("  blocks %llu (short %llu) fixed %llu/%llu/%llu/%llu/%llu linear %llu prefilter %llu adaptive %llu "
             "stereo %llu/%llu/%llu/%llu order<=%u",
             (unsigned long long)stats.blocks, (unsigned long long)stats.explicitLengthBlocks,
             (unsigned long long)stats.fixedPredictor[0], (unsigned long long)stats.fixedPredictor[1],
             (unsigned long long)stats.fixedPredictor[2], (unsigned long long)stats.fixedPredictor[3],
             (unsigned long long)stats.fixedPredictor[4], (unsigned long long)stats.linearPredictor,
             (unsigned long long)stats.preFilter, (unsigned long long)stats.adaptiveCoding,
             (unsigned long long)stats.stereoMode[0], (unsigned long long)stats.stereoMode[1],
             (unsigned long long)stats.stereoMode[2], (unsigned long long)stats.stereoMode[3], stats.largestOrder);
    }
    printf("\n");
  }
  return 0;
}
