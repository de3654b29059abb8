// Packed data decoded from memory as the archive object decodes it, for the codec and packer tests: one
// run (one host, one input, the method dispatch's decoders kept from entry to entry, so solid entries
// continue), with what the entries deliver and the progress steps kept in memory.
#ifndef TKA_TESTS_DECODE_HELPER_H
#define TKA_TESTS_DECODE_HELPER_H

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "codec/byte_source.h"
#include "codec/decode_host.h"
#include "codec/entry_params.h"
#include "codec/lz_decoder.h"
#include "codec/method_dispatch.h"
#include "codec/packed_input.h"
#include "tests/archive_builder.h"

namespace tka_test {

// Keeps the delivered bytes and the byte counts of the progress steps, which it answers with
// progressAnswer (1 goes on).
struct MemoryHost : tka::DecodeHost {
  std::string written;
  std::vector<uint32_t> chunks;
  int progressAnswer = 1;

  bool WriteOutput(const uint8_t* bytes, uint32_t n) override {
    written.append(reinterpret_cast<const char*>(bytes), n);
    return true;
  }
  int CallProgress(uint32_t, uint32_t bytes) override {
    chunks.push_back(bytes);
    return progressAnswer;
  }
};

class MemoryRun {
 public:
  // The packed data of all entries of the run, one after another.
  explicit MemoryRun(const std::string& packed)
      : packed_(packed), source(packed_.data(), packed_.size()), input(&host, &source) {
    EXPECT_TRUE(input.Init());
    dispatch.Init();
  }
  explicit MemoryRun(const std::vector<uint8_t>& packed) : MemoryRun(std::string(packed.begin(), packed.end())) {}
  ~MemoryRun() {
    dispatch.ReleaseDecoders();
    dispatch.ReleaseStoredBuffer();
  }

  // An entry of `method` (window 32 KiB << exponent) that should decode to `expected`: its stored CRC.
  static tka::EntryParams Entry(uint32_t method, uint64_t packedSize, const std::string& expected,
                                uint32_t exponent = 0) {
    tka::EntryParams e;
    memset(&e, 0, sizeof(e));
    e.versionNeeded = tka::kDecoderVersion;
    e.method = method;
    e.packedSize = packedSize;
    e.unpackedSize = expected.size();
    e.storedCrc = DataCrc(expected);
    e.windowSize = 32768u << exponent;
    return e;
  }

  // The next entry through the method dispatch: its result code; host.written holds what it delivered.
  tka::ResultCode Decode(const tka::EntryParams& entry) {
    host.result = tka::Ok;
    host.written.clear();
    tka::DecodeEntry(dispatch, host, input, entry);
    return host.result;
  }
  // The whole packed data as one entry of methods 1-4.
  uint32_t DecodeLz(const std::string& expected, uint32_t method = 2, uint32_t exponent = 0) {
    return Decode(Entry(method, packed_.size(), expected, exponent));
  }
  // The LZ decoder itself on the whole packed data, without the CRC verdict over its code: its result.
  // Nothing is written; host.chunks gets the progress steps.
  uint32_t DecodeLzDirect(uint64_t unpackedSize, uint32_t windowSize) {
    host.noWrite = true;
    host.streamState.unpackedSize = host.streamState.writeLeft = static_cast<int64_t>(unpackedSize);
    source.StartEntry(packed_.size());
    tka::LzDecoder lz(&host, &input);
    EXPECT_TRUE(lz.Create());
    lz.DecodeEntry(0, false, windowSize);
    return host.result;
  }
  // The input started on the whole packed data, for a test that reads it bit by bit.
  tka::PackedInput& StartInput() {
    source.StartEntry(packed_.size());
    input.Start();
    return input;
  }

  MemoryHost host;

 private:
  std::string packed_;

 public:
  tka::MemorySource source;
  tka::PackedInput input;
  tka::MethodDispatch dispatch;
};

}  // namespace tka_test

#endif
