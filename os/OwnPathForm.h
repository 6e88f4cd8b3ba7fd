#pragma once

#include "Text.h"

// The updater names every file through the ANSI calls, so its own path must have an exact form in
// the ANSI code page: a best-fit form such as "Michal" for "Michał" names another folder, and one
// with "?" names none. Where the code page cannot hold the path, its short (8.3) form may.
//
// toExactAnsi(path, ansi) converts without best fit and says whether every character was held;
// shortForm(path) gives the short form, which is the path itself on a volume without short names,
// or an empty path when there is none. Returns the exact or short ANSI path, or empty text when
// neither exists: then the updater has no name for its own folder.
template <typename WidePath, typename ToExactAnsi, typename ShortForm>
Text AnsiFormOfOwnPath(const WidePath& path, ToExactAnsi toExactAnsi, ShortForm shortForm)
{
    Text ansi;
    if (path.empty())
        return ansi;
    if (toExactAnsi(path, ansi))
        return ansi;
    const WidePath shortPath = shortForm(path);
    if (!shortPath.empty() && toExactAnsi(shortPath, ansi))
        return ansi;
    return Text();
}
