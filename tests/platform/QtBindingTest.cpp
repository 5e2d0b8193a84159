#include "platform/QtBinding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The program picks Qt's own event dispatcher, unless the user chose already.
TEST(QtBinding, TheEventDispatcherIsQtsOwnUnlessTheUserChose)
{
    const char* before = std::getenv("QT_NO_GLIB");
    const std::string saved = before ? before : "";
    struct Case {
        const char* given; // nullptr: unset
        const char* after;
    };
    const Case cases[] = {{nullptr, "1"}, {"0", "0"}, {"", ""}, {"yes", "yes"}};
    for (const Case& row : cases) {
        if (row.given)
            setenv("QT_NO_GLIB", row.given, 1);
        else
            unsetenv("QT_NO_GLIB");
        UseQtEventDispatcher();
        const char* now = std::getenv("QT_NO_GLIB");
        ASSERT_NE(now, nullptr) << (row.given ? row.given : "(unset)");
        EXPECT_STREQ(now, row.after) << (row.given ? row.given : "(unset)");
    }
    if (before)
        setenv("QT_NO_GLIB", saved.c_str(), 1);
    else
        unsetenv("QT_NO_GLIB");
}
