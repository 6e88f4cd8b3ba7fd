// korvel-feed: makes the team's signing key, publishes a release with its signed feed, and checks
// a published feed.
#include "Commands.h"
#include "Failure.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

const char Usage[] =
    "usage: korvel-feed new-key SECRET-KEY-FILE\n"
    "       korvel-feed publish --key SECRET-KEY-FILE --channel NAME --out SITE-DIR [--rollout-hours N]\n"
    "                           [--critical] [--expires-days N] [--notes URL] EXECUTABLE\n"
    "       korvel-feed verify --public-key TEXT [--channel NAME] FEED [EXECUTABLE]\n";

int Run(const std::vector<std::string>& words)
{
    if (words.empty())
        feedtool::UsageError("no command");
    const std::string& command = words[0];
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if (command == "new-key")
        return feedtool::NewKey(rest);
    if (command == "publish")
        return feedtool::Publish(rest);
    if (command == "verify")
        return feedtool::Verify(rest);
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << Usage;
        return 0;
    }
    feedtool::UsageError("unknown command " + command);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const feedtool::Failure& failure) {
        std::cerr << "korvel-feed: " << failure.what() << "\n";
        if (failure.code == feedtool::Failure::Usage)
            std::cerr << Usage;
        return failure.code;
    } catch (const std::exception& error) {
        std::cerr << "korvel-feed: " << error.what() << "\n";
        return 1;
    }
}
