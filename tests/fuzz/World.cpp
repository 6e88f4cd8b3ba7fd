#include "World.h"

#include <algorithm>
#include <iterator>

namespace {

// Hands out the input's bytes in order; 0 once they run out.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Next() { return position_ < size_ ? data_[position_++] : 0; }
    std::uint16_t Next16() { return static_cast<std::uint16_t>(Next() << 8 | Next()); }
    bool AtEnd() const { return position_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

struct Place {
    const char* ownPath;
    const char* appDir;
    bool doubleByteCodePage;
    bool foreignFolder = false;
    const char* shortDir = "";
};

const Place Places[] = {
    {"C:\\Apps\\Korvel\\Updater.exe", "C:\\Apps\\Korvel\\", false},
    {"C:\\Program Files\\Korvel 8\\Updater.exe", "C:\\Program Files\\Korvel 8\\", false},
    {"D:Updater.exe", "D:", false},
    {"Updater.exe", "", false},
    {"\\\\server\\share\\Korvel\\Updater.exe", "\\\\server\\share\\Korvel\\", false},
    // 0x95 0x5C is one Shift-JIS character whose trail byte is a backslash, not a delimiter.
    {"C:\\Apps\\\x95\\Updater.exe", "C:\\Apps\\", true},
    // Folders whose names the code page cannot hold: one with a short name, one without.
    {"C:\\Users\\Michał\\Updater.exe", "C:\\Users\\Michał\\", false, true, "C:\\Users\\MICHA~1\\"},
    {"C:\\Users\\Zoë-中文\\Updater.exe", "C:\\Users\\Zoë-中文\\", false, true, ""},
};

const char* const ArgumentChoices[] = {
    "", "/norun", "/runaw", "/ls1", "/ls2", "/ls3", "/ls1 /norun", "/ls2 /norun", "/ls3 /norun",
    "/ls0", "/ls7 /norun", "/NORUN", "abcd", "/ls1 /NORUN", "/runaw /norun", "\"/ls2\" \"/norun\"",
    "/ls2 extra", "/norun /ls1", "\"\" /norun", "/ls1\t/norun",
};
constexpr std::uint8_t FirstRawArgumentsChoice = 0xF0;
constexpr std::size_t MaxRawArgumentsLength = 40;

const std::uint32_t UserDelayChoicesMs[] = {0, 10, 250, 1000, 5000, 20000, 60000, 600000};

const Op FailableOps[] = {
    Op::FileExists, Op::OpenExclusive, Op::ResetAttributes, Op::RemoveFile, Op::RenameFile,
    Op::StartApplication, Op::ShowMessage, Op::CreateUserKey, Op::WriteStringValue,
};
// Fault indices beyond the longest run's calls would never fire.
constexpr std::size_t FaultIndexRange = 512;
constexpr std::size_t MaxFailingCalls = 8;

template <typename T, std::size_t N>
const T& Choose(const T (&choices)[N], std::uint8_t byte)
{
    return choices[byte % N];
}

FileSetup DecodeFile(ByteReader& bytes)
{
    FileSetup file;
    const std::uint8_t shape = bytes.Next();
    file.kind = static_cast<FileKind>((shape & 3) % 3);
    file.attributes = ((shape >> 2) & (ReadOnly | Hidden | System)) | ((shape & 0x20) ? 0 : Archive);
    file.runningImage = (shape & 0x40) != 0;
    file.holder = static_cast<Holder>(bytes.Next() % 3);
    file.holdMs = bytes.Next() * std::uint64_t{250};
    return file;
}

// Near the start of the counter, just below 2^31, or just below its wrap at 2^32.
std::uint32_t DecodeStartTick(ByteReader& bytes)
{
    const std::uint8_t choice = bytes.Next();
    const std::uint32_t offset = bytes.Next();
    switch (choice % 3) {
    case 0: return offset * 1000;
    case 1: return 0x80000000u - offset * 100;
    default: return 0xFFFFFFFFu - offset * 100;
    }
}

std::string DecodeArguments(ByteReader& bytes)
{
    const std::uint8_t choice = bytes.Next();
    if (choice < FirstRawArgumentsChoice)
        return Choose(ArgumentChoices, choice);
    std::string raw(bytes.Next() % (MaxRawArgumentsLength + 1), '\0');
    for (char& c : raw)
        c = static_cast<char>(bytes.Next());
    return raw;
}

void DecodeFaults(ByteReader& bytes, World& world)
{
    for (std::size_t count = bytes.Next() % (MaxFailingCalls + 1); count > 0; --count)
        world.failingCalls.insert(bytes.Next16() % FaultIndexRange);
    const std::uint16_t from = bytes.Next16();
    world.failingFrom = from == 0 ? NoCallIndex : (from - 1u) % FaultIndexRange;
    const std::uint16_t opMask = bytes.Next16();
    for (std::size_t i = 0; i < std::size(FailableOps); ++i)
        if (opMask & (1u << i))
            world.failingOps.insert(FailableOps[i]);
}

OtherProcess DecodeOtherProcess(ByteReader& bytes)
{
    OtherProcess other;
    const std::uint8_t choice = bytes.Next();
    other.target = static_cast<OtherTarget>(choice % 3);
    other.action = static_cast<OtherAction>((choice / 3) % 3);
    other.atCall = 1 + bytes.Next() * std::size_t{2};
    other.holdMs = bytes.Next() * std::uint64_t{250};
    return other;
}

} // namespace

bool World::CallFails(std::size_t index, Op op) const
{
    return failingOps.count(op) != 0 || failingCalls.count(index) != 0 || index >= failingFrom;
}

UserAction World::ActionAtMessage(std::size_t message) const
{
    return message < userScript.size() ? userScript[message] : UserAction::Nothing;
}

World DecodeWorld(const std::uint8_t* data, std::size_t size)
{
    ByteReader bytes(data, size);
    World world;
    const Place& place = Choose(Places, bytes.Next());
    world.ownPath = place.ownPath;
    world.appDir = place.appDir;
    world.doubleByteCodePage = place.doubleByteCodePage;
    world.foreignFolder = place.foreignFolder;
    world.shortDir = place.shortDir;
    world.mainExe = DecodeFile(bytes);
    world.newExe = DecodeFile(bytes);
    world.startTick = DecodeStartTick(bytes);
    const std::uint8_t timing = bytes.Next();
    world.userDelayMs = Choose(UserDelayChoicesMs, timing);
    world.callDurationMs = timing >> 5;
    world.arguments = DecodeArguments(bytes);
    DecodeFaults(bytes, world);
    world.otherProcess = DecodeOtherProcess(bytes);
    while (!bytes.AtEnd())
        world.userScript.push_back(static_cast<UserAction>(bytes.Next() % 8));
    return world;
}

namespace {

bool IsShiftJisLeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// A code page that holds neither foreign folder's name.
bool HoldsOnlyAscii(const std::string& name, std::string& ansi)
{
    ansi = name;
    return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void PutFile(SimOs& sim, const std::string& path, const FileSetup& file, const char* version)
{
    if (file.kind == FileKind::Missing)
        return;
    sim.files[path] = {version, file.attributes, file.kind == FileKind::Directory, file.runningImage};
    if (file.holder == Holder::ForAWhile)
        sim.HoldFor(path, file.holdMs);
    else if (file.holder == Holder::Forever)
        sim.HoldForever(path);
}

} // namespace

void Furnish(SimOs& sim, const World& world)
{
    sim.SetUpdaterPath(world.ownPath, world.arguments);
    if (world.doubleByteCodePage)
        sim.leadBytes = IsShiftJisLeadByte;
    if (world.foreignFolder) {
        sim.toAnsi = HoldsOnlyAscii;
        if (!world.shortDir.empty())
            sim.shortFolderNames[world.appDir] = world.shortDir;
    }
    PutFile(sim, world.MainExePath(), world.mainExe, "old");
    PutFile(sim, world.NewExePath(), world.newExe, "new");
    sim.SetStartTick(world.startTick);
    sim.userDelayMs = world.userDelayMs;
    sim.callDurationMs = world.callDurationMs;
}
