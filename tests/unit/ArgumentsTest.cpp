#include "Folder.h"

#include "Updater/Updater.h"

#include <gtest/gtest.h>

namespace {

struct GrammarCase {
    std::string arguments;
    int stage;
    bool runAfterUpdate;
};

// The arguments after the updater's name, in update mode, and what the run makes of them.
const GrammarCase GrammarCases[] = {
    {"", 0, true},
    {"/norun", 0, false},
    {"/NORUN", 0, true},
    {"/Norun", 0, true},
    {"/runaw", 0, true},
    {"/runaw /norun", 0, true},
    {"/norun /ls1", 0, false},
    {"/ls1", 1, true},
    {"/ls2 /norun", 2, false},
    {"/ls3 /norun", 3, false},
    {"/ls3 /NORUN", 3, true},
    {"/ls2 /norun2", 2, true},
    {"/ls1 /norun extra", 1, false},
    {"/ls1 extra /norun", 1, true},
    {"/ls0 /norun", 0, false},
    {"/ls4 /norun", 0, false},
    {"/ls7", 0, true},
    {"/ls9 /norun", 0, false},
    {"/lsx /norun", 0, false},
    {"abcd /norun", 0, false},
    {"xyz2 /norun", 2, false},
    {"\"/ls \" /norun", 0, false},
    {"\"/ls\"2 \"/norun\"", 2, false},
    {"\"\" /ls2 /norun", 2, false},
    {"/ls12 /norun", 0, true},
    {"/ls1/norun", 0, true},
    {"\"/ls 1\" /norun", 0, true},
};

TEST(Arguments, SetStageAndWhetherToStartTheApplication)
{
    for (const GrammarCase& c : GrammarCases) {
        SCOPED_TRACE("arguments: " + c.arguments);
        SimOs os = FolderWithUpdate(c.arguments);
        Updater updater(os);
        EXPECT_EQ(updater.Main(), 0);
        EXPECT_EQ(updater.UpdateStage, c.stage);
        EXPECT_EQ(os.VersionOf(MainExe), "new");
        EXPECT_EQ(os.starts.size(), c.runAfterUpdate ? 1u : 0u);
        const std::vector<std::string> notice = {"completion"};
        EXPECT_EQ(MessagesShown(os), c.runAfterUpdate ? std::vector<std::string>() : notice);
    }
}

} // namespace
