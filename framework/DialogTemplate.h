#pragma once

// A dialog template as data: the window and its controls, positions and sizes in
// dialog units of the template's font. Both dialogs and form views are built from
// these.
#include "platform/Types.h"

#include <string>
#include <vector>

enum class DialogItemKind {
    PushButton,
    DefaultPushButton,  // also sent by Enter when no other push button has the focus
    Edit,
    ListBox,            // keeps the order of its lines
    ComboBox,           // a drop-down list; `sorted` inserts in sorted order
    StaticLeft,
    StaticCentre,
    GroupBox,           // only a frame with a title; the controls inside are its siblings
    Icon,               // `text` holds the icon's resource id in decimal
};

struct DialogItem {
    int id = -1;        // -1: a control the program never looks up
    DialogItemKind kind = DialogItemKind::StaticLeft;
    DWORD style = 0;    // WS_ and control style bits, as reported by GetStyle
    std::string text;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::vector<std::string> listItems;  // a combo box's initial entries, added in order
    bool sorted = false;                 // combo box only
};

struct DialogTemplate {
    UINT id = 0;
    std::string caption;
    int x = 0, y = 0, cx = 0, cy = 0;
    DWORD style = 0;
    std::string fontName = "MS Sans Serif";  // may fall back to the application font
    int pointSize = 8;
    std::vector<DialogItem> items;           // creation order is tab order
};
