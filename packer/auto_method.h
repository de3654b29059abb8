// The method number that stands for "chosen per file by its contents" (the default of `tka a`). It is
// never written to an archive: each entry records the method it was packed with.
#ifndef TKA_PACKER_AUTO_METHOD_H
#define TKA_PACKER_AUTO_METHOD_H

#include <stdint.h>

namespace tka {

const uint32_t kAutoMethod = 8;

}  // namespace tka

#endif
