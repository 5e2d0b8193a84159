#pragma once

// A menu as data: top-level popups, each with items and separators. Item text is
// shown as stored, "&" marking the mnemonic; the text after a tab is only shown
// (right-aligned), never bound to a key.
#include "platform/Types.h"

#include <string>
#include <vector>

struct MenuItem {
    std::string text;
    UINT id = 0;
    bool separator = false;
};

struct MenuPopup {
    std::string text;
    std::vector<MenuItem> items;
};

struct MenuResource {
    std::vector<MenuPopup> popups;
};

inline MenuItem MenuSeparator() { return MenuItem{"", 0, true}; }
