#include "Arguments.h"

#include "Failure.h"
#include "Feed.h"

namespace feedtool {

namespace {

const KnownOption* FindOption(const std::vector<KnownOption>& known, const std::string& name)
{
    for (const KnownOption& option : known) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

} // namespace

const std::string& Arguments::Required(const std::string& name) const
{
    const auto found = options.find(name);
    if (found == options.end())
        UsageError(name + " is required");
    return found->second;
}

Arguments ParseArguments(const std::vector<std::string>& words, const std::vector<KnownOption>& known)
{
    Arguments arguments;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (optionsEnded || words[i].rfind("--", 0) != 0) {
            arguments.positional.push_back(words[i]);
            continue;
        }
        if (words[i] == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = words[i].find('=');
        const std::string name = words[i].substr(0, equals);
        const KnownOption* option = FindOption(known, name);
        if (option == nullptr)
            UsageError("unknown option " + name);
        if (arguments.Has(name))
            UsageError(name + " is given twice");
        if (!option->takesValue && equals != std::string::npos)
            UsageError(name + " takes no value");
        if (option->takesValue && equals == std::string::npos && i + 1 == words.size())
            UsageError(name + " needs a value");
        arguments.options[name] =
            !option->takesValue ? "" : equals != std::string::npos ? words[i].substr(equals + 1) : words[++i];
    }
    return arguments;
}

unsigned long long ParseNumberOption(const std::string& name, const std::string& text, unsigned long long minimum,
                                     unsigned long long maximum)
{
    const std::string expected =
        name + " takes a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum);
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0'))
        UsageError(expected + ", not \"" + text + "\"");
    unsigned long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            UsageError(expected + ", not \"" + text + "\"");
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < minimum || value > maximum)
        UsageError(expected + ", not " + text);
    return value;
}

void CheckChannelName(const std::string& channel)
{
    if (!KorvelIsChannelName(channel.c_str()))
        UsageError("a channel is 1 to 32 of a-z, 0-9 and \"-\", not \"" + channel + "\"");
}

} // namespace feedtool
