#include "GrammarTable.h"

namespace {

enum class First { Empty, FourEndingIn1To3, FourEndingOtherwise, NoRun, OtherNotFour };
enum class Second { NotRead, Empty, NoRun, Other };
enum class Stage { Zero, FourthCharacter };

struct Row {
    First first;
    Second second;
    Stage stage;
    bool runAfterUpdate;
};

const Row GrammarRows[] = {
    {First::Empty, Second::NotRead, Stage::Zero, true},
    {First::FourEndingIn1To3, Second::Empty, Stage::FourthCharacter, true},
    {First::FourEndingIn1To3, Second::NoRun, Stage::FourthCharacter, false},
    {First::FourEndingIn1To3, Second::Other, Stage::FourthCharacter, true},
    {First::FourEndingOtherwise, Second::Empty, Stage::Zero, true},
    {First::FourEndingOtherwise, Second::NoRun, Stage::Zero, false},
    {First::FourEndingOtherwise, Second::Other, Stage::Zero, true},
    {First::NoRun, Second::NotRead, Stage::Zero, false},
    {First::OtherNotFour, Second::NotRead, Stage::Zero, true},
};

bool FirstMatches(First form, const std::string& argument)
{
    const bool four = argument.size() == 4;
    const bool digit1To3 = four && argument[3] >= '1' && argument[3] <= '3';
    switch (form) {
    case First::Empty: return argument.empty();
    case First::FourEndingIn1To3: return digit1To3;
    case First::FourEndingOtherwise: return four && !digit1To3;
    case First::NoRun: return argument == "/norun";
    case First::OtherNotFour: return !argument.empty() && !four && argument != "/norun";
    }
    return false;
}

bool SecondMatches(Second form, const std::string& argument)
{
    switch (form) {
    case Second::NotRead: return true;
    case Second::Empty: return argument.empty();
    case Second::NoRun: return argument == "/norun";
    case Second::Other: return !argument.empty() && argument != "/norun";
    }
    return false;
}

} // namespace

GrammarReading ReadGrammarTable(const std::string& argument1, const std::string& argument2)
{
    GrammarReading reading;
    for (const Row& row : GrammarRows) {
        if (!FirstMatches(row.first, argument1) || !SecondMatches(row.second, argument2))
            continue;
        ++reading.matchingRows;
        reading.stage = row.stage == Stage::Zero ? 0 : static_cast<std::uint8_t>(argument1[3] - '0');
        reading.runAfterUpdate = row.runAfterUpdate;
    }
    return reading;
}
