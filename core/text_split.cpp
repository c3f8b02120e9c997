/*
 * Cuts text into pieces at a delimiter and matches text against wildcard patterns, byte by byte.
 * SplitText passes each piece through TrimPiece and, when asked, AsciiUpper; MatchWildcard stands
 * alone.
 */
#include "core/text_split.h"

#include "core/number_format.h"

namespace orbweave {

namespace {

bool IsBlankOrControl(char c) {
    // The unsigned cast makes bytes 0x80 and above, such as UTF-8 sequences, count as text.
    return static_cast<unsigned char>(c) <= ' ';
}

std::string TrimPiece(std::string_view piece, int trimMode) {
    switch (trimMode) {
    // Only the space character is removed; tabs stay.
    case kTrimAllBlanks: {
        std::string out;
        out.reserve(piece.size());
        for (char c : piece)
            if (c != ' ') out.push_back(c);
        return out;
    }
    case kTrimBoth:
        return std::string(TrimBlanks(piece));
    case kTrimLeading:
        while (!piece.empty() && IsBlankOrControl(piece.front())) piece.remove_prefix(1);
        return std::string(piece);
    case kTrimTrailing:
        while (!piece.empty() && IsBlankOrControl(piece.back())) piece.remove_suffix(1);
        return std::string(piece);
    default:
        return std::string(piece);
    }
}

} // namespace

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::vector<std::string> SplitText(std::string_view text, std::string_view delimiter, int trimMode,
                                   bool dropEmpty, bool upperCase) {
    std::vector<std::string> pieces;
    auto add = [&](std::string_view raw) {
        std::string piece = TrimPiece(raw, trimMode);
        // Tested after trimming, so a piece of only blanks is dropped as well.
        if (dropEmpty && piece.empty()) return;
        pieces.push_back(upperCase ? AsciiUpper(piece) : std::move(piece));
    };
    if (delimiter.empty()) {
        add(text);
        return pieces;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(delimiter, start);
        if (at == std::string_view::npos) break;
        add(text.substr(start, at - start));
        // Example: "a,,b," cut at "," gives a, empty, b, empty; the final add takes the rest even
        // when it is empty.
        start = at + delimiter.size();
    }
    add(text.substr(start));
    return pieces;
}

bool MatchWildcard(std::string_view text, std::string_view pattern) {
    // Greedy match that, on a mismatch, lets the last "*" take one more character. Each
    // "*" only ever needs to extend from the last one, so no recursion is needed.
    std::size_t t = 0, p = 0;
    std::size_t star = std::string_view::npos; // pattern position of the last "*"
    std::size_t star_text = 0;                 // text position that "*" matched up to
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // The pattern restarts after the star, which now covers one more character. Example:
            // text abcbd with pattern *bd ends with the star covering abc.
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Only trailing stars may remain unmatched.
    return p == pattern.size();
}

} // namespace orbweave
