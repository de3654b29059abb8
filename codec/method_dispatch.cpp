/*
 * Takes an entry from its parameters to a final result. DecodeEntry resets the host's stream
 * state, then either copies stored data or runs the decoder kept in the family's slot, creating it
 * if the slot is empty. Both paths share the host's result and running CRC, which are judged at
 * the end. Init has to run before anything else, because the other functions test or free the
 * pointers it clears.
 */
#include "codec/method_dispatch.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "codec/lz_decoder.h"
#include "codec/multimedia_decoder.h"
#include "codec/ppm_decoder.h"
#include "codec/range_lz_decoder.h"

namespace tka {

namespace {

template <typename Decoder>
EntryDecoder* Make(DecodeHost* host, PackedInput* input) {
  Decoder* decoder = new (std::nothrow) Decoder(host, input);
  // Running out of memory inside Create counts the same as a failed new; deleting null does
  // nothing.
  if (decoder == nullptr || !decoder->Create()) {
    delete decoder;
    host->result = OutOfMemory;
    return nullptr;
  }
  return decoder;
}

}  // namespace

EntryDecoder* CreateDecoder(uint32_t family, DecodeHost* host, PackedInput* input) {
  if (family == kLzFamily) return Make<LzDecoder>(host, input);
  if (family == kMultimediaFamily) return Make<MultimediaDecoder>(host, input);
  if (family == kPpmFamily) return Make<PpmDecoder>(host, input);
  if (family == kRangeLzFamily) return Make<RangeLzDecoder>(host, input);
  // The result is left alone here, which is how DecodeEntry tells an absent family from lack of
  // memory.
  return nullptr;
}

void MethodDispatch::Init() {
  memset(decoders, 0, sizeof(decoders));
  storedBuffer = nullptr;
}

void MethodDispatch::ReleaseDecoders() {
  for (uint32_t i = 0; i < kDecoderFamilyCount; ++i) {
    delete decoders[i];
    // A cleared slot makes the next entry of this family create a fresh decoder.
    decoders[i] = nullptr;
  }
}

void MethodDispatch::ReleaseStoredBuffer() {
  free(storedBuffer);
  storedBuffer = nullptr;
}

void CopyStored(MethodDispatch& dispatch, DecodeHost& host, ByteSource& source) {
  if (dispatch.storedBuffer == nullptr) {
    dispatch.storedBuffer = static_cast<uint8_t*>(malloc(MethodDispatch::kStoredBufferSize));
    if (dispatch.storedBuffer == nullptr) {
      host.result = OutOfMemory;
      return;
    }
  }
  StreamState& s = host.streamState;
  if (!source.PartLeft()) return;
  int64_t due = s.unpackedSize;
  do {
    int32_t got = source.Read(dispatch.storedBuffer, MethodDispatch::kStoredBufferSize);
    // -1: a volume change or the read failed; 0: the archive ended early (the CRC verdict tells).
    if (got <= 0) break;
    uint32_t n = static_cast<uint32_t>(got);
    // Bytes past the declared size are still read but not delivered. With 100000 bytes due and
    // full reads of 65536, the second delivers 34464 and later ones 0.
    if (due <= 0) {
      n = 0;
    } else if (static_cast<int64_t>(n) > due) {
      n = static_cast<uint32_t>(due);
    }
    s.bytesDone += n;
    s.lastChunk = n;
    host.ReportProgress();
    host.Deliver(dispatch.storedBuffer, n);
    if (host.result != 0) break;
    due -= n;
  } while (source.PartLeft());
}

void DecodeEntry(MethodDispatch& dispatch, DecodeHost& host, PackedInput& input, const EntryParams& entry) {
  if (entry.versionNeeded != kDecoderVersion) {
    host.result = UnsupportedVersion;
    return;
  }
  StreamState& s = host.streamState;
  memset(&s, 0, sizeof(s));
  input.Source().StartEntry(entry.packedSize);
  s.unpackedSize = static_cast<int64_t>(entry.unpackedSize);
  s.writeLeft = s.unpackedSize;
  s.runningCrc = 0xFFFFFFFFu;
  s.callLimit = static_cast<uint32_t>(entry.unpackedSize);
  host.expectedCrc = entry.storedCrc;

  if (entry.method == 0) {
    CopyStored(dispatch, host, input.Source());
  } else if (entry.method <= 7) {
    uint32_t family = entry.method <= 4 ? kLzFamily
                      : entry.method == 5 ? kMultimediaFamily
                      : entry.method == 6 ? kPpmFamily
                                          : kRangeLzFamily;
    // A failed creation leaves the slot null, so a later entry tries again.
    if (dispatch.decoders[family] == nullptr) {
      dispatch.decoders[family] = CreateDecoder(family, &host, &input);
      if (dispatch.decoders[family] == nullptr) {
        if (host.result == 0) {
          // The family's decoder is not part of this build: no CRC verdict on data it never saw.
          host.result = UnsupportedMethod;
          return;
        }
        return;  // OutOfMemory
      }
    }
    const DecodeStatus status = dispatch.decoders[family]->Decode(entry);
    // Set before the CRC test because a matching CRC returns below without clearing it; a result
    // the decoder already set is kept.
    if (status == kDataDamaged && host.result == 0) host.result = entry.encrypted ? WrongPassword : CrcError;
  } else {
    host.result = UnsupportedMethod;
  }

  // The CRC covers the whole entry, so it cannot be judged until the last part is read.
  if (host.continuesInNext) return;
  if (s.runningCrc == host.expectedCrc) return;
  // A wrong password decrypts to garbage, so a mismatch in an encrypted entry is reported as that.
  if (!OutranksCrcVerdict(host.result)) host.result = entry.encrypted ? WrongPassword : CrcError;
}

}  // namespace tka
