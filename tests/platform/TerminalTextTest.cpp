// What text from outside looks like on a terminal: no control character of either
// set, and nothing that is not UTF-8, comes through; everything else as it is.
#include "platform/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

TEST(TerminalText, ShowsControlsAndBrokenUtf8AsTheReplacement)
{
    const struct {
        std::string text;
        std::string shown;
    } rows[] = {
        {"ta-sim ISDN TA V1.0", "ta-sim ISDN TA V1.0"},
        {"a\x1b]0;title\x07z", "a?]0;title?z"},
        {"line\r\nnext\x7f", "line??next?"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\x9e", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\x9e"},
        // C1 controls: CSI as UTF-8 and as an 8-bit byte; U+00A0 is the first past them.
        {"\xc2\x9b" "31mX", "?31mX"},
        {"\x9b" "31mY", "?31mY"},
        {"\xc2\x80\xc2\xa0", "?\xc2\xa0"},
        // Cut short, overlong, a surrogate, Latin-1.
        {"\xe2\x82", "??"},
        {"\xc0\xb1", "??"},
        {"\xed\xa0\x80", "???"},
        {"caf\xe9", "caf?"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TerminalText(row.text), row.shown) << row.shown;
    EXPECT_EQ(TerminalText("a\tb", ' '), "a b");
    EXPECT_EQ(TerminalLine("done\n"), "done");
    EXPECT_EQ(TerminalLine("two\n\n"), "two?");
}
