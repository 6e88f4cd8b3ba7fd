#include "Folder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Messages = std::vector<std::string>;

// The application has let go when the run starts: the delete and the first rename come after the
// 1,500 ms settle pause.
constexpr std::uint64_t FirstRenameAtMs = 1500;

// A scanner opens Korvel8.Exe.new as soon as it appears and keeps it open until `untilMs`, so that
// the rename right after the delete is refused.
struct ScannerCase {
    const char* what;
    std::string arguments;
    std::uint64_t untilMs;
    Messages messages;
    std::string startedVersion;     // empty: nothing started
    std::string mainAfterwards;
    std::string newAfterwards;
    std::uint64_t lastRenameAtMs;
};

const ScannerCase ScannerCases[] = {
    {"lets go after 4 s", "", FirstRenameAtMs + 4000, {}, "new", "new", "", 5500},
    {"lets go after 4 s, /norun", "/norun", FirstRenameAtMs + 4000, {"completion"}, "", "new", "", 5500},
    {"lets go on the last retry", "", FirstRenameAtMs + 10000, {}, "new", "new", "", 11500},
    {"lets go just after the last retry", "", FirstRenameAtMs + 10001, {"manual steps"}, "", "", "new", 11500},
    {"never lets go", "", Forever, {"manual steps"}, "", "", "new", 11500},
    {"never lets go, /norun", "/norun", Forever, {"manual steps"}, "", "", "new", 11500},
};

TEST(RenameRetry, RefusedRenameIsTriedAgainForTenSeconds)
{
    for (const ScannerCase& c : ScannerCases) {
        SCOPED_TRACE(c.what);
        SimOs os = FolderWithUpdate(c.arguments);
        os.HoldFor(NewExe, c.untilMs);
        EXPECT_EQ(os.RunProcess(), 0);
        EXPECT_EQ(MessagesShown(os), c.messages);
        EXPECT_EQ(StartedVersions(os), c.startedVersion);
        EXPECT_EQ(os.VersionOf(MainExe), c.mainAfterwards);
        EXPECT_EQ(os.VersionOf(NewExe), c.newAfterwards);
        const std::vector<std::uint64_t> renames = TimesOf(os, Op::RenameFile);
        ASSERT_FALSE(renames.empty());
        EXPECT_EQ(renames.front(), FirstRenameAtMs);
        EXPECT_EQ(renames.back(), c.lastRenameAtMs);
        for (std::size_t i = 1; i < renames.size(); ++i)
            EXPECT_EQ(renames[i] - renames[i - 1], 250u) << "between rename " << i - 1 << " and " << i;
        EXPECT_TRUE(os.registry.empty());
    }
}

// The new file leaves while the rename is being retried. Nothing is asked of the user; what is in
// place as Korvel8.Exe, if anything, is started as the application.
TEST(RenameRetry, NewFileTakenDuringTheRetriesEndsTheRunWithoutAMessage)
{
    struct Case {
        const char* what;
        std::string arguments;
        std::function<void(SimOs&)> takeNewFile;
        std::string mainAfterwards;
        std::string startedVersion;
    };
    const Case cases[] = {
        {"the scanner quarantines it", "", [](SimOs& world) { world.files.erase(NewExe); }, "", ""},
        {"another process moves it into place", "",
         [](SimOs& world) {
             world.files[MainExe] = world.files[NewExe];
             world.files.erase(NewExe);
         },
         "new", "new"},
        {"another process moves it into place, /norun", "/norun",
         [](SimOs& world) {
             world.files[MainExe] = world.files[NewExe];
             world.files.erase(NewExe);
         },
         "new", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimOs os = FolderWithUpdate(c.arguments);
        os.HoldForever(NewExe);
        os.betweenCalls = [&c](SimOs& world, const Call& call) {
            if (call.op == Op::Pause && world.NowMs() >= 4000 && world.Exists(NewExe)) {
                world.Release(NewExe);
                c.takeNewFile(world);
            }
        };
        EXPECT_EQ(os.RunProcess(), 0);
        EXPECT_TRUE(os.messages.empty());
        EXPECT_EQ(os.VersionOf(MainExe), c.mainAfterwards);
        EXPECT_FALSE(os.Exists(NewExe));
        EXPECT_EQ(StartedVersions(os), c.startedVersion);
        EXPECT_LT(os.NowMs(), FirstRenameAtMs + 10000);
        EXPECT_TRUE(os.registry.empty());
    }
}

// Calls that take time of their own do not stretch the retries: the manual steps still come once
// 10 s have passed since the first refusal, at the first look after that.
TEST(RenameRetry, RetriesAreBoundedByTheClockNotByTheirNumber)
{
    for (const std::uint32_t callMs : {1u, 7u, 40u, 300u}) {
        SCOPED_TRACE("each call takes " + std::to_string(callMs) + " ms");
        SimOs os = FolderWithUpdate();
        os.callDurationMs = callMs;
        os.HoldForever(NewExe);
        EXPECT_EQ(os.RunProcess(), 0);
        ASSERT_EQ(MessagesShown(os), Messages{"manual steps"});
        const std::uint64_t firstRefusal = TimesOf(os, Op::RenameFile).front();
        const std::uint64_t askedAt = os.messages[0].atMs;
        EXPECT_GE(askedAt - firstRefusal, 10000u);
        // At most one more round of the retry (a pause and a few calls) and the message's own calls.
        EXPECT_LT(askedAt - firstRefusal, 10000u + 250u + 10u * callMs);
        EXPECT_FALSE(os.Exists(MainExe));
        EXPECT_EQ(os.VersionOf(NewExe), "new");
    }
}

// A scanner holds Korvel8.Exe.new for good. Each rename takes 249 ms, and the first look for the
// new file after the first refusal a chosen time, so that the clock reading after the 20th retry
// lands 1 ms before, on, or 1 ms after the 10,000 ms limit; the next one comes 499 ms later. The run
// gives up on the first reading at or past the limit.
TEST(RenameRetry, GivesUpOnTheFirstReadingAtTheLimitWithCallsOfUnevenCost)
{
    struct Case {
        std::uint32_t firstLookMs;
        std::uint32_t readingAtTheLimit;
        std::uint32_t givenUpAt;
    };
    const Case cases[] = {{19, 9999, 10498}, {20, 10000, 10000}, {21, 10001, 10001}};
    for (const Case& c : cases) {
        SCOPED_TRACE("reading " + std::to_string(c.readingAtTheLimit));
        SimOs os = FolderWithUpdate();
        os.HoldForever(NewExe);
        // The run looks for Korvel8.Exe.new at the start and for each file once in the swap: the
        // fourth look is the first after the refusal.
        os.callCostMs = [&c](Op op, std::size_t nth) -> std::uint32_t {
            if (op == Op::RenameFile)
                return 249;
            return op == Op::FileExists && nth == 3 ? c.firstLookMs : 0;
        };
        EXPECT_EQ(os.RunProcess(), 0);

        const std::uint32_t firstRefusal = ReadingAfterFirst(os, Op::RenameFile);
        const std::vector<std::uint32_t> elapsed = ReadingsSince(os, firstRefusal);
        EXPECT_NE(std::find(elapsed.begin(), elapsed.end(), c.readingAtTheLimit), elapsed.end());
        ASSERT_EQ(MessagesShown(os), Messages{"manual steps"});
        EXPECT_EQ(ReadingBeforeFirst(os, Op::ShowMessage) - firstRefusal, c.givenUpAt);
        EXPECT_FALSE(os.Exists(MainExe));
        EXPECT_EQ(os.VersionOf(NewExe), "new");
    }
}

} // namespace
