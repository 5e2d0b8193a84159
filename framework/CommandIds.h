#pragma once

// Window messages, command ids and resource ids the framework itself knows.
#include "platform/Types.h"

// Sent to a frame once its window exists; a -1 result fails the creation.
constexpr UINT WM_CREATE = 0x0001;

constexpr UINT ID_SEPARATOR = 0;           // indicator id of a stretching status bar pane
constexpr UINT ID_APP_ABOUT = 0xE140;      // 57664, handled by the program's application object
constexpr UINT ID_APP_EXIT = 0xE141;       // 57665, sends WM_CLOSE to the main window
constexpr UINT ID_VIEW_STATUS_BAR = 0xE801; // 59393
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801; // default child id of a status bar
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900; // child id of a frame's view
constexpr UINT AFX_IDS_APP_TITLE = 0xE000;  // 57344, the application's name
