/*
 * Pins down how settings text of sections and key lines is read and edited, working on strings in
 * memory with no file involved. Two tables of rows drive the parameterised tests: one looks a key
 * up in a text, the other edits a text and compares the whole result. Each edit is then read back
 * through the same lookup, so the writing rules have to agree with the reading rules. Two further
 * tests cover input that could break the line structure: line breaks in a value are flattened, and
 * unusable names are refused. Every check builds its own ProfileText, so no state passes between
 * rows or tests.
 */
#include "platform/ProfileText.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

using namespace std::string_literals;

struct GetCase {
    const char* what;
    // A std::string rather than a C string, so that a row can hold NUL bytes or a text built at
    // run time.
    std::string text;
    const char* section;
    const char* key;
    // nullopt means the key was not found; an empty string means it was found with nothing after
    // the '=', as in "k=".
    std::optional<std::string> value;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of GetCase.
// Without it a failure would dump the raw bytes of the row.
void PrintTo(const GetCase& row, std::ostream* out)
{
    *out << row.what;
}

class ProfileTextGet : public testing::TestWithParam<GetCase> {};

TEST_P(ProfileTextGet, FindsTheValue)
{
    const GetCase& row = GetParam();
    EXPECT_EQ(ProfileText(row.text).Get(row.section, row.key), row.value) << row.what;
}

// The search ends at the section line after the first match: in "[s]\na=1\n[s]\nk=2\n" the second
// [s] closes the first, so k is not found. Rows with NUL bytes need the s suffix, since a plain
// literal would be cut at its first NUL.
INSTANTIATE_TEST_SUITE_P(Lookups, ProfileTextGet, testing::Values(
    GetCase{"plain", "[s]\nk=v\n", "s", "k", "v"},
    GetCase{"empty text", "", "s", "k", std::nullopt},
    GetCase{"names without regard to case", "[Sec]\nKey=v\n", "sEC", "kEY", "v"},
    GetCase{"blanks around names and value", "  [ s ]  \n \t k  =  v w \t\n", " s ", "k ", "v w"},
    GetCase{"CRLF lines", "[s]\r\nk=v\r\n", "s", "k", "v"},
    GetCase{"no final line end", "[s]\nk=v", "s", "k", "v"},
    GetCase{"empty value", "[s]\nk=\n", "s", "k", ""},
    GetCase{"value holding '='", "[s]\nk=a=b\n", "s", "k", "a=b"},
    GetCase{"text after the section's ']'", "[s] ; note\nk=v\n", "s", "k", "v"},
    GetCase{"missing section", "[t]\nk=v\n", "s", "k", std::nullopt},
    GetCase{"missing key", "[s]\na=1\n", "s", "k", std::nullopt},
    GetCase{"key of the next section", "[s]\na=1\n[t]\nk=v\n", "s", "k", std::nullopt},
    GetCase{"key before any section", "k=v\n[s]\n", "s", "k", std::nullopt},
    GetCase{"first key wins", "[s]\nk=1\nK=2\n", "s", "k", "1"},
    GetCase{"first section wins", "[s]\nk=1\n[S]\nk=2\n", "s", "k", "1"},
    GetCase{"a later same section is not searched", "[s]\na=1\n[s]\nk=2\n", "s", "k",
            std::nullopt},
    GetCase{"comments are no keys", "[s]\n;k=1\n#k=2\n  ;k=3\nk=4\n", "s", "k", "4"},
    GetCase{"garbage and lone '[' lines are skipped",
            "[s]\ngarbage\n[\n[unclosed\n=\nk=v\n", "s", "k", "v"},
    GetCase{"NUL bytes", "[s]\n\0\0junk\n\0=x\nk=v\0w\n"s, "s", "k", "v\0w"s},
    GetCase{"very long lines", std::string(200000, 'x') + "\n[s]\nk=" + std::string(100000, 'y'),
            "s", "k", std::string(100000, 'y')}), CaseName());

struct SetCase {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    // An empty string is a value like others: it leaves "k=" in the text and does not remove the
    // line.
    const char* value;
    std::string after;
};

void PrintTo(const SetCase& row, std::ostream* out)
{
    *out << row.what;
}

class ProfileTextSet : public testing::TestWithParam<SetCase> {};

TEST_P(ProfileTextSet, EditsOnlyWhatItMust)
{
    const SetCase& row = GetParam();
    ProfileText text(row.before);
    // Stops the row here on a refusal, as the two comparisons below only make sense after an
    // accepted edit.
    ASSERT_TRUE(text.Set(row.section, row.key, row.value)) << row.what;
    // Comparing the whole text also catches changes to lines the edit should have left alone.
    EXPECT_EQ(text.Text(), row.after) << row.what;
    EXPECT_EQ(text.Get(row.section, row.key), row.value) << row.what;
}

// Added lines take the line end of the first line, while existing lines keep theirs:
// "[s]\na=1\r\n" gains "k=v\n". A new key goes right after the section's last key, so comments and
// blank lines leading up to the next section stay with it. A new section is set off by one blank
// line, unless the text is empty or already ends in one.
INSTANTIATE_TEST_SUITE_P(Edits, ProfileTextSet, testing::Values(
    SetCase{"empty text", "", "s", "k", "v", "[s]\nk=v\n"},
    SetCase{"replace in place", "; top\n[s]\na=1\nk=old\n; note\nb=2\n", "s", "k", "new",
            "; top\n[s]\na=1\nk=new\n; note\nb=2\n"},
    SetCase{"keep the line's key spelling and blanks", "[S]\n  KeY = old  \n", "s", "key", "new",
            "[S]\n  KeY = new\n"},
    SetCase{"replace on a CRLF line", "[s]\r\nk=old\r\nb=2\r\n", "s", "k", "new",
            "[s]\r\nk=new\r\nb=2\r\n"},
    SetCase{"replace an empty CRLF value", "[s]\r\nk=\r\n", "s", "k", "v", "[s]\r\nk=v\r\n"},
    SetCase{"new key in a CRLF file", "[s]\r\na=1\r\n", "s", "k", "v", "[s]\r\na=1\r\nk=v\r\n"},
    SetCase{"new section in a CRLF file", "[t]\r\nb=2\r\n", "s", "k", "v",
            "[t]\r\nb=2\r\n\r\n[s]\r\nk=v\r\n"},
    SetCase{"new key after a CRLF file's last line without line end", "[s]\r\na=1", "s", "k", "v",
            "[s]\r\na=1\r\nk=v\r\n"},
    SetCase{"the first line's end decides", "[s]\na=1\r\n", "s", "k", "v", "[s]\na=1\r\nk=v\n"},
    SetCase{"new key after the last key, before blank lines", "[s]\na=1\n\n\n[t]\nb=2\n",
            "s", "k", "v", "[s]\na=1\nk=v\n\n\n[t]\nb=2\n"},
    SetCase{"new key before trailing comments and garbage", "[s]\na=1\n; about t\nxx\n[t]\n",
            "s", "k", "v", "[s]\na=1\nk=v\n; about t\nxx\n[t]\n"},
    SetCase{"new key in a section without keys", "[s]\n\n[t]\n", "s", "k", "v",
            "[s]\nk=v\n\n[t]\n"},
    SetCase{"section matched without regard to case", "[SEC]\n", "sec", "k", "v",
            "[SEC]\nk=v\n"},
    SetCase{"new section after a blank line", "[t]\nb=2\n", "s", "k", "v",
            "[t]\nb=2\n\n[s]\nk=v\n"},
    SetCase{"new section when the text ends blank", "[t]\nb=2\n\n", "s", "k", "v",
            "[t]\nb=2\n\n[s]\nk=v\n"},
    SetCase{"new section after a last line without line end", "[t]\nb=2", "s", "k", "v",
            "[t]\nb=2\n\n[s]\nk=v\n"},
    SetCase{"new key after a last line without line end", "[s]\na=1", "s", "k", "v",
            "[s]\na=1\nk=v\n"},
    SetCase{"replace on a last line without line end", "[s]\nk=1", "s", "k", "2", "[s]\nk=2"},
    SetCase{"new key inside, last line without line end", "[s]\na=1\n[t]\nb=2", "s", "k", "v",
            "[s]\na=1\nk=v\n[t]\nb=2"},
    SetCase{"garbage and NUL bytes kept", "[s]\ngarbage\n[\n\0\0\nk=1\n"s, "s", "k", "2",
            "[s]\ngarbage\n[\n\0\0\nk=2\n"s},
    SetCase{"only the first matching section", "[s]\na=1\n[s]\nk=1\n", "s", "k", "2",
            "[s]\na=1\nk=2\n[s]\nk=1\n"},
    SetCase{"blanks around the given names dropped", "", " s ", " k ", "v", "[s]\nk=v\n"},
    SetCase{"empty value", "[s]\nk=1\n", "s", "k", "", "[s]\nk=\n"}), CaseName());

// Runs under the plain suite name, while the table rows run as Edits/ProfileTextSet, so a filter
// of ProfileTextSet.* selects only the plain tests.
TEST(ProfileTextSet, LineBreaksInTheValueCannotAddLines)
{
    ProfileText text("[s]\n");
    ASSERT_TRUE(text.Set("s", "k", "a\r\n[x]\ny=1"));
    // Each CR or LF becomes one space: "\r\n" gives two and the later "\n" gives one, so [x] and
    // y=1 stay inside the value of k.
    EXPECT_EQ(text.Text(), "[s]\nk=a  [x] y=1\n");
    EXPECT_EQ(text.Get("x", "y"), std::nullopt);
}

TEST(ProfileTextSet, RefusesNamesThatWouldNotReadBack)
{
    // Written out, these would read as something else: "[a]b]" closes at the first ']', "a=b=v" is
    // key a with value "b=v", and a leading ';', '#' or '[' makes the line a comment or a section
    // line.
    const std::pair<const char*, const char*> names[] = {
        {"a]b", "k"}, {"a\nb", "k"}, {"a\rb", "k"}, {"s", "a=b"}, {"s", "a\nb"},
        {"s", ";k"}, {"s", "#k"}, {"s", "[k"}};
    for (const auto& [section, key] : names) {
        ProfileText text("[s]\na=1\n");
        EXPECT_FALSE(text.Set(section, key, "v")) << section << " / " << key;
        // A refused edit must leave the text exactly as it was, not half changed.
        EXPECT_EQ(text.Text(), "[s]\na=1\n") << section << " / " << key;
    }
}
