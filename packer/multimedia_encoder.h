// The encoder of the multimedia method: a whole file as one entry whose samples are coded and whose
// bytes before and after them are stored. 16-bit samples go in blocks, each channel with the predictor,
// residual coding and (for two channels) stereo mode that cost the fewest bits; 8-bit samples follow the
// decoder's own adaptive predictor choice and are range-coded, so they leave the encoder nothing to choose.
//
// Dependencies: BitWriter, RangeEncoder, codec/multimedia_format.h, packer/wave_file.h.
// Interface: FindMediaLayout on a file, then EncodeMultimedia with the layout it found.
#ifndef TKA_PACKER_MULTIMEDIA_ENCODER_H
#define TKA_PACKER_MULTIMEDIA_ENCODER_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

namespace tka {

// Where a file's samples lie; the bytes before them are the prefix, the bytes after them the suffix.
struct MediaLayout {
  uint64_t prefixLength;   // bytes before the samples (the WAV header and chunks before "data")
  uint64_t sampleBytes;    // whole frames only; any odd trailing byte of the data chunk goes to the suffix
  uint32_t channels;       // 1..32
  uint32_t bitsPerSample;  // 8 or 16
};

// The PCM samples of a RIFF WAVE file (format tag 1, or WAVE_FORMAT_EXTENSIBLE with the PCM subformat;
// 8 or 16 bits; 1..32 channels; sampleBytes < 2^32 and prefix/suffix < 2^31); false for anything else.
bool FindMediaLayout(const uint8_t* data, size_t size, MediaLayout* layout);

struct MediaPacked {
  std::vector<uint8_t> bytes;  // the entry's whole packed data in file order (header, prefix, samples, suffix)
  uint32_t crc;                // CRC-32 register (from 0xFFFFFFFF, not inverted) over the 18 header bytes
                               // and then the whole file
};

struct MediaOptions {
  bool stereo = true;          // two 16-bit channels may be coded as sum or difference
  bool variableBlocks = true;  // 16-bit blocks may be shorter than the longest where that pays
  bool exactSplits = true;     // where estimates barely tell a block from its halves, code both to decide
};

// What the 16-bit encoder chose, counted over channel blocks (stereo modes over blocks).
struct MediaStats {
  uint64_t blocks = 0;
  uint64_t explicitLengthBlocks = 0;
  uint64_t fixedPredictor[5] = {0, 0, 0, 0, 0};
  uint64_t linearPredictor = 0;
  uint64_t preFilter = 0;
  uint64_t adaptiveCoding = 0;
  uint64_t fixedCoding = 0;
  uint64_t stereoMode[4] = {0, 0, 0, 0};
  uint32_t largestOrder = 0;
};

// Packs the whole file (data, size) as one method-5 entry. progress, when set, is called now and then with
// the number of file bytes encoded since the last call (their sum reaches size).
bool EncodeMultimedia(const uint8_t* data, size_t size, const MediaLayout& layout, MediaPacked* out,
                      const std::function<void(uint64_t)>& progress = nullptr);
bool EncodeMultimedia(const uint8_t* data, size_t size, const MediaLayout& layout, const MediaOptions& options,
                      MediaPacked* out, const std::function<void(uint64_t)>& progress, MediaStats* stats);

}  // namespace tka

#endif
