/*
 * Tests two text helpers with tables of cases. SplitText cuts text at a delimiter, trims each
 * piece by a mode, can drop empty pieces, and can upper-case ASCII letters. MatchWildcard matches
 * a whole text against a pattern, case-sensitively; "*" stands for any run of characters,
 * including none, and "?" for exactly one. Each table row is one call together with its expected
 * result.
 */
#include "core/text_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orbweave;

namespace {

using Pieces = std::vector<std::string>;

// Mode is a plain int so that an unknown value such as 7 can be tested. Empty pieces are dropped
// after trimming, so " ; " in mode 2 gives two empty pieces, and drop_empty then removes both.
struct SplitCase {
    std::string text;
    const char* delimiter;
    int mode;
    bool drop_empty;
    bool upper_case;
    Pieces expected;
};

TEST(SplitText, TableOfCases) {
    const SplitCase cases[] = {
        // "a  b " on blanks: empty pieces between and after
        {"a  b ", " ", kTrimNone, true, false, {"a", "b"}},
        {"a  b ", " ", kTrimNone, false, false, {"a", "", "b", ""}},
        // the empty text is one empty piece, or nothing when empty pieces are dropped
        {"", " ", kTrimNone, false, false, {""}},
        {"", " ", kTrimNone, true, false, {}},
        {"   ", " ", kTrimAllBlanks, true, false, {}},
        {"abc", " ", kTrimNone, false, false, {"abc"}},
        // mode 1 removes every blank, and only blanks
        {" a b ; c d ;  ", ";", kTrimAllBlanks, false, false, {"ab", "cd", ""}},
        {" a b ; c d ;  ", ";", kTrimAllBlanks, true, false, {"ab", "cd"}},
        {"a\tb c", ";", kTrimAllBlanks, false, false, {"a\tbc"}},
        {"key : 1,5", ":", kTrimAllBlanks, false, false, {"key", "1,5"}},
        // mode 2 both ends, blanks and control characters; 3 leading only; 4 trailing only
        {" a b \t; \r c\n", ";", kTrimBoth, false, false, {"a b", "c"}},
        {" a ;\t b ", ";", kTrimLeading, false, false, {"a ", "b "}},
        {" a ;\t b ", ";", kTrimTrailing, false, false, {" a", "\t b"}},
        {" ; ", ";", kTrimBoth, false, false, {"", ""}},
        {" ; ", ";", kTrimBoth, true, false, {}},
        // upper case for keyword lines, ASCII letters only
        {"solenoid 30 x", " ", kTrimNone, true, true, {"SOLENOID", "30", "X"}},
        {"b\xe4 1,5e-3", " ", kTrimNone, true, true, {"B\xe4", "1,5E-3"}},
        {"Keep Case", " ", kTrimNone, true, false, {"Keep", "Case"}},
        // delimiters at the ends
        {";a;", ";", kTrimNone, false, false, {"", "a", ""}},
        // an unknown mode trims nothing
        {" a ", ";", 7, false, false, {" a "}},
        // a longer delimiter and no delimiter at all
        {"a::b", "::", kTrimNone, false, false, {"a", "b"}},
        {"a b", "", kTrimNone, false, false, {"a b"}},
    };
    for (const SplitCase& c : cases) {
        // The loop would otherwise report every failing row under one source line, so each failure
        // is labelled with its row's text, delimiter and mode.
        SCOPED_TRACE("'" + c.text + "' on '" + c.delimiter + "' mode " + std::to_string(c.mode));
        EXPECT_EQ(SplitText(c.text, c.delimiter, c.mode, c.drop_empty, c.upper_case), c.expected);
    }
}

// The rows show that a match must cover the whole text: "abc" fails against "ab". "*" also matches
// the empty text. "?" needs exactly one character. A "*" or "?" inside the text only matches
// itself in the pattern.
TEST(Wildcard, TableOfCases) {
    const struct {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"abc", "ab", false},
        {"ab", "abc", false},
        {"ABC", "abc", false},
        {"abc", "a*", true},
        {"abc", "*c", true},
        {"abc", "*b*", true},
        {"abc", "*", true},
        {"", "*", true},
        {"", "**", true},
        {"", "", true},
        {"", "?", false},
        {"a", "", false},
        {"abc", "a?c", true},
        {"abc", "???", true},
        {"abcd", "???", false},
        {"ab", "???", false},
        {"abc", "a?", false},
        {"a*c", "a*c", true},
        {"a?c", "a?c", true},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*x", false},
        {"mississippi", "*sip*", true},
        {"aaab", "*a?b", true},
        {"SOLENOID 30 10 10 1 2", "*OID*", true},
        {"SOLENOID 30 10 10 1 2", "*oid*", false},
        {"file.orbs", "*.orb?", true},
        {"file.orb5", "*.orbs", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchWildcard(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

// Fifty "*a" groups against 20000 'a's give an enormous number of ways to split the text among the
// stars. A matcher that retried every split for every star would not finish here, so this case
// guards the run time.
TEST(Wildcard, ManyStarsOnLongTextStayFast) {
    const std::string text(20000, 'a');
    std::string pattern;
    for (int i = 0; i < 50; ++i) pattern += "*a";
    EXPECT_TRUE(MatchWildcard(text, pattern));
    // The trailing "b" can never match, so every split must be rejected; this is the slow path for
    // a retrying matcher.
    EXPECT_FALSE(MatchWildcard(text, pattern + "b"));
}

} // namespace
