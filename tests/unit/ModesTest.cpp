#include "Folder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

enum class Mode { Nothing, Restart, Update };

struct ModeCase {
    const char* what;
    std::string arguments;
    bool newFile;
    bool newIsDirectory;
    Mode mode;
};

const ModeCase ModeCases[] = {
    {"no new file, no argument", "", false, false, Mode::Nothing},
    {"no new file, a stage argument", "/ls1", false, false, Mode::Nothing},
    {"no new file, /norun", "/norun", false, false, Mode::Nothing},
    {"no new file, /runaw in capitals", "/RUNAW", false, false, Mode::Nothing},
    {"no new file, /runaw as second argument", "/ls1 /runaw", false, false, Mode::Nothing},
    {"no new file, /runaw", "/runaw", false, false, Mode::Restart},
    {"no new file, /runaw ignores /norun", "/runaw /norun", false, false, Mode::Restart},
    {"a directory named Korvel8.Exe.new", "", true, true, Mode::Nothing},
    {"a directory named Korvel8.Exe.new, /runaw", "/runaw", true, true, Mode::Restart},
    {"new file, no argument", "", true, false, Mode::Update},
    {"new file, /runaw", "/runaw", true, false, Mode::Update},
};

// Only the look at the folder and at the arguments: no open, change, start, message or registry.
bool OnlyLookedAround(const SimOs& os)
{
    return std::all_of(os.log.begin(), os.log.end(), [](const Call& call) {
        return call.op == Op::OwnPath || call.op == Op::FileExists || call.op == Op::Argument;
    });
}

TEST(Modes, ChosenByTheNewFileAndTheFirstArgument)
{
    for (const ModeCase& c : ModeCases) {
        SCOPED_TRACE(c.what);
        SimOs os = FolderWithoutUpdate(c.arguments);
        if (c.newFile)
            os.files[NewExe] = {"new", Archive, c.newIsDirectory};
        const FileTable before = os.files;

        EXPECT_EQ(os.RunProcess(), 0);

        EXPECT_TRUE(os.messages.empty());
        EXPECT_TRUE(os.registry.empty());
        switch (c.mode) {
        case Mode::Nothing:
            EXPECT_TRUE(OnlyLookedAround(os));
            EXPECT_EQ(os.files.size(), before.size());
            EXPECT_EQ(os.VersionOf(MainExe), "old");
            break;
        case Mode::Restart:
            ASSERT_EQ(os.starts.size(), 1u);
            EXPECT_EQ(os.starts[0].version, "old");
            EXPECT_EQ(os.files.size(), before.size());
            EXPECT_EQ(os.CountCalls(Op::RemoveFile) + os.CountCalls(Op::RenameFile), 0u);
            break;
        case Mode::Update:
            ASSERT_EQ(os.starts.size(), 1u);
            EXPECT_EQ(os.starts[0].version, "new");
            EXPECT_FALSE(os.Exists(NewExe));
            break;
        }
    }
}

} // namespace
