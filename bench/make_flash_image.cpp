// Writes a full log image of the virtual logger to a file, for timing other decoders on the
// same bytes the decode benchmark reads.
//
// Usage: make_flash_image FILE [MASK-HEX] [MiB] [FORMAT-CODE]
//        (default mask 2003F, 16 MiB, format code 0: standard MTK; 1..5 Holux layouts)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "flash_image.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_flash_image FILE [MASK-HEX] [MiB] [FORMAT-CODE]\n");
    return 2;
  }
  const uint32_t mask = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 16))
                                 : quarnel::bench::kStandardMask;
  const int mib = argc > 3 ? std::atoi(argv[3]) : 16;
  const int code = argc > 4 ? std::atoi(argv[4]) : 0;
  const quarnel::bench::FlashImage image = quarnel::bench::MakeFullImage(mask, mib << 20, code);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(image.bytes.data(), static_cast<std::streamsize>(image.bytes.size()));
  if (!out) {
    std::fprintf(stderr, "make_flash_image: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %d MiB, mask %08X, %d records\n", argv[1], mib, mask, image.records);
  return 0;
}
