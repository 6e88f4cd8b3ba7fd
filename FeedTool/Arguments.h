#pragma once

#include <map>
#include <string>
#include <vector>

namespace feedtool {

// An option a command accepts, and whether a value follows it.
struct KnownOption {
    const char* name;   // "--key"
    bool takesValue;
};

// A command's options and its other arguments. Options come anywhere as "--name value" or
// "--name=value", each at most once; after "--" every word is an argument.
struct Arguments {
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;

    bool Has(const std::string& name) const { return options.count(name) != 0; }
    // The value of an option that must be given; a usage error names it otherwise.
    const std::string& Required(const std::string& name) const;
};

Arguments ParseArguments(const std::vector<std::string>& words, const std::vector<KnownOption>& known);

// A decimal number from minimum to maximum, without sign or leading zeros; a usage error that
// names the option otherwise.
unsigned long long ParseNumberOption(const std::string& name, const std::string& text, unsigned long long minimum,
                                     unsigned long long maximum);

// 1 to 32 of a-z, 0-9 and "-"; a usage error otherwise.
void CheckChannelName(const std::string& channel);

} // namespace feedtool
