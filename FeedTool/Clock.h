#pragma once

namespace feedtool {

// Seconds since 1970, UTC: the system's clock, or KORVEL_FEED_NOW when set (to publish with a
// given time, or to see whether a feed will still be valid then).
long long Now();

} // namespace feedtool
