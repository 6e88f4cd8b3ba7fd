#include "Clock.h"

#include "Arguments.h"

#include <cstdlib>
#include <ctime>

namespace feedtool {

long long Now()
{
    const char* fixed = std::getenv("KORVEL_FEED_NOW");
    if (fixed == nullptr)
        return static_cast<long long>(std::time(nullptr));
    // Up to the end of 9999, the last year a feed can name.
    return static_cast<long long>(ParseNumberOption("KORVEL_FEED_NOW", fixed, 0, 253402300799ull));
}

} // namespace feedtool
