#include "os/Text.h"
#include "sim/SimOs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// Every Text hands its bytes to Windows calls as a zero-terminated string: after any operation the
// zero must stand right after its last byte.
TEST(Text, StaysZeroTerminatedAfterEveryOperation)
{
    const Text path = "C:\\Apps\\Korvel\\Updater.exe";
    const struct {
        const char* what;
        std::function<Text()> make;
        std::string expected;
    } cases[] = {
        {"default", [] { return Text(); }, ""},
        {"from a literal", [&] { return path; }, "C:\\Apps\\Korvel\\Updater.exe"},
        {"from bytes with a size", [] { return Text("abcdef", 3); }, "abc"},
        {"from a std::string", [] { return Text(std::string("xyz")); }, "xyz"},
        {"left part", [&] { return path.Left(15); }, "C:\\Apps\\Korvel\\"},
        {"left part longer than the text", [&] { return path.Left(1000); }, Str(path)},
        {"left part of nothing", [&] { return path.Left(0); }, ""},
        {"middle part", [&] { return path.Mid(15); }, "Updater.exe"},
        {"middle part at the end", [&] { return path.Mid(path.size()); }, ""},
        {"middle part past the end", [&] { return path.Mid(path.size() + 5); }, ""},
        {"joined", [&] { return path.Left(15) + "Korvel8.Exe"; }, "C:\\Apps\\Korvel\\Korvel8.Exe"},
        {"joined with a byte", [] { return Text("/ls") + '1'; }, "/ls1"},
        {"appended to itself", [] { Text t = "ab"; t += t; t += t; return t; }, "abababab"},
        {"appended byte by byte", [] { Text t; for (char c : std::string("norun")) t += c; return t; }, "norun"},
        {"copied", [&] { const Text copy(path); return copy; }, Str(path)},
        {"assigned", [&] { Text t = "x"; t = path; return t; }, Str(path)},
        {"moved from", [] { Text a = "abc"; Text b(std::move(a)); return a; }, ""},  // NOLINT: reads the moved-from text on purpose
        {"assigned from a moved text", [] { Text a = "abc"; Text b; b = std::move(a); return b; }, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Text text = c.make();
        EXPECT_EQ(std::strlen(text.c_str()), text.size());
        EXPECT_EQ(std::string(text.c_str()), c.expected);
    }
}

} // namespace
