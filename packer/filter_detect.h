// Picks output filters from a file's own headers and statistics: the call-address transform for x86 and
// x86-64 PE images with a code section, the pixel predictor for uncompressed 24-bit BMP images, the
// block filter for sample data (WAV samples by their header, tables and headerless samples where the
// filtered bytes promise to pack clearly smaller). Anything else gets no filter; a caller may still
// override the choice.
//
// Sample data is transformed once. The LZ methods 1-4 code sample data in multimedia blocks of their
// own (see media_block_planner.h), so for them (multimediaBlocks, the default) a WAV file's samples get
// no block filter, and neither does data of which the multimedia planner would take a part, before or
// after the filter. Coders without multimedia blocks get the block filter wherever it pays.
//
// Dependencies: codec/filter_header.h (the field set), codec/block_filter.h, the multimedia planner.
#ifndef TKA_PACKER_FILTER_DETECT_H
#define TKA_PACKER_FILTER_DETECT_H

#include <stddef.h>
#include <stdint.h>

#include "codec/filter_header.h"

namespace tka {

struct ByteRange {
  uint64_t offset;
  uint64_t size;
};

// The file range covered by the code sections of an i386 or AMD64 PE image (from the first code
// section's data to the end of the last), clipped to the file. False when it is no such image or has
// no code in the file.
bool FindPeCode(const uint8_t* data, size_t size, ByteRange* code);

// Where the pixel rows of an uncompressed 24-bit BMP start and how many pixels a row holds. False for
// any other file, and for rows padded to a length the predictor's 3-byte stride cannot follow.
bool FindBmpPixels(const uint8_t* data, size_t size, uint32_t* pixelOffset, uint32_t* width);

// The block filter that fits sample data or tables (flag 4 with kind, channels and start): from a WAV
// header if there is one, else from probes across the data; false when no block filter promises to
// beat none.
// anyWin: a WAV file's samples take their filter whenever the estimate says it helps at all (for a method
// without multimedia blocks, to which the filter is the only help such data gets); otherwise only a clear
// win counts.
bool FindSampleFilter(const uint8_t* data, size_t size, FilterHeader* header, bool anyWin = false);

// The filter header for this data (flags 0 when no filter fits). The call transform is only chosen
// when code makes up a fair part of the file; EncodeFilters may still refuse it (see there).
// multimediaBlocks: the coder that follows has multimedia blocks (methods 1-4), see above.
FilterHeader DetectFilters(const uint8_t* data, size_t size, bool multimediaBlocks = true);

// Whether the data reads as text (in any 8-bit code page or UTF-8): hardly a control byte other than tab,
// line feed, carriage return and form feed.
bool LooksLikeText(const uint8_t* data, size_t size);

}  // namespace tka

#endif
