// Writes a small hand-made 32-bit Windows application whose version resource says VERSION, for
// the publishing tool's tests on hosts that build no Windows programs.
//   sample_exe OUT-FILE A.B.C.D [FILLER-BYTE]
// FILLER-BYTE (0 to 255) goes into the first section, so that one version can come in two builds.
#include "VersionedImage.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    std::array<std::uint16_t, 4> version{};
    if ((argc != 3 && argc != 4) ||
        std::sscanf(argv[2], "%hu.%hu.%hu.%hu", &version[0], &version[1], &version[2], &version[3]) != 4) {
        std::fprintf(stderr, "usage: sample_exe OUT-FILE A.B.C.D [FILLER-BYTE]\n");
        return 2;
    }
    VersionedImage image(version);
    if (argc == 4)
        image.bytes[0x200] = static_cast<unsigned char>(std::atoi(argv[3]));
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
    return out.good() ? 0 : 1;
}
