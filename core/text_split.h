// Cutting settings lines into words, and matching names against wildcard patterns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbweave {

// How SplitText trims each piece.
enum SplitTrim : int {
    kTrimNone = 0,      // pieces as cut
    kTrimAllBlanks = 1, // every blank inside the piece removed
    kTrimBoth = 2,      // leading and trailing blanks and control characters removed
    kTrimLeading = 3,   // only the leading ones
    kTrimTrailing = 4,  // only the trailing ones
};

// Cuts text at every occurrence of delimiter (keeping empty pieces; an empty delimiter
// leaves the text whole), trims every piece by trimMode (any other mode trims nothing),
// drops empty pieces when dropEmpty is set (so an empty text gives an empty list) and
// upper-cases ASCII letters when upperCase is set.
std::vector<std::string> SplitText(std::string_view text, std::string_view delimiter, int trimMode,
                                   bool dropEmpty, bool upperCase);

// The text with the ASCII letters a … z upper-cased and every other byte kept (names,
// keywords and extensions are compared this way, never through the locale).
std::string AsciiUpper(std::string_view text);

// Whole-text match: "*" stands for any run of characters (also none), "?" for exactly one
// character, every other character for itself, compared exactly (case matters).
bool MatchWildcard(std::string_view text, std::string_view pattern);

} // namespace orbweave
