#include "Executable.h"

#include "Failure.h"
#include "ImageCheck.h"
#include "Text.h"
#include "VersionResource.h"
#include "crypto/FeedVerify.h"

namespace feedtool {

namespace {

constexpr std::uint16_t MachineI386 = 0x14c;
constexpr unsigned long long MaxFeedSize = 4294967295ull;

std::string ImageProblem(KorvelImageVerdict verdict)
{
    switch (verdict) {
    case KORVEL_IMAGE_NO_MZ:
    case KORVEL_IMAGE_NO_PE_SIGNATURE:
        return "it is not a Windows executable";
    case KORVEL_IMAGE_OTHER_MACHINE:
    case KORVEL_IMAGE_MAGIC_NOT_FOR_MACHINE:
        return "it is not for 32-bit x86";
    case KORVEL_IMAGE_DLL:
        return "it is a DLL";
    case KORVEL_IMAGE_NOT_AN_APPLICATION:
        return "it is not a Windows application (its subsystem is neither GUI nor console)";
    case KORVEL_IMAGE_HEADERS_OUTSIDE:
    case KORVEL_IMAGE_SECTION_OUTSIDE:
    case KORVEL_IMAGE_CERTIFICATES_OUTSIDE:
    case KORVEL_IMAGE_SYMBOLS_OUTSIDE:
        return "it is cut short";
    default:
        return "its headers are damaged or not those of a Windows application";
    }
}

} // namespace

Executable ReadExecutable(const std::string& path)
{
    Executable executable{ReadWholeFile(path), {}, {}, {}};
    const Bytes& bytes = executable.bytes;
    const std::size_t head = bytes.size() < KORVEL_IMAGE_HEAD_SIZE ? bytes.size() : KORVEL_IMAGE_HEAD_SIZE;
    const KorvelImageVerdict verdict = KorvelCheckImage(bytes.data(), head, bytes.size(), MachineI386);
    if (verdict != KORVEL_IMAGE_ACCEPTED)
        Refuse(path + " is refused by the update library's check: " + ImageProblem(verdict));
    if (bytes.size() > MaxFeedSize)
        Refuse(path + " is larger than a feed's Size can say (4294967295 bytes)");
    switch (KorvelReadFileVersion(bytes.data(), bytes.size(), executable.version)) {
    case KORVEL_VERSION_FOUND:
        break;
    case KORVEL_VERSION_NO_RESOURCE:
        Refuse(path + " has no version resource: the version comes from its FILEVERSION");
    default:
        Refuse(path + " has a damaged version resource");
    }
    executable.versionText = VersionText(executable.version);
    unsigned char digest[32];
    if (!KorvelSha256(bytes.data(), bytes.size(), digest))
        Refuse("the system's SHA-256 failed");
    executable.sha256 = Hex(digest, sizeof digest);
    return executable;
}

} // namespace feedtool
