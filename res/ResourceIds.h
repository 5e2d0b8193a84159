#pragma once

// Ids of the program's resources, commands and controls.
#include "framework/CommandIds.h"
#include "platform/Types.h"

// Menu 2, accelerator table 2, icon 2 and string 2 belong to the main frame.
constexpr UINT IDR_MAINFRAME = 2;
constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDD_VEMTIX_FORM = 101;
constexpr UINT IDD_NOTICE = 103;
constexpr UINT IDD_TEST = 105;
constexpr UINT IDD_MSN = 106;

constexpr UINT ID_SAVE_SETTINGS = 32772;
constexpr UINT ID_USER_TRACE = 32773;
constexpr UINT ID_RD_TRACE = 32774;
constexpr UINT ID_CLEAR_LOG = 32775;
constexpr UINT ID_TEST = 32776;
constexpr UINT ID_SAVE_TRACE = 32777;
constexpr UINT ID_MSN_SETTING = 32778;
constexpr UINT ID_ABOUT = ID_APP_ABOUT;      // 57664
constexpr UINT ID_EXIT = ID_APP_EXIT;        // 57665
constexpr UINT ID_STATUS_BAR = ID_VIEW_STATUS_BAR;  // 59393

// The main frame's status bar: its own child id, so that the framework never uses
// it as its message line.
constexpr UINT IDC_STATUS_BAR = 107;

// Controls of the service window's form.
constexpr int IDC_TRACE_LIST = 1021;
constexpr int IDC_INIT_STRING = 1024;
constexpr int IDC_PORT = 1026;
constexpr int IDC_BAUD = 1027;
constexpr int IDC_APPLY = 1028;
constexpr int IDC_EXIT = 1029;

// The number dialog's edit fields: number n in IDC_MSN0 + n.
constexpr int IDC_MSN0 = 1000;

// The timed notice's text.
constexpr int IDC_NOTICE_TEXT = 1061;

// The test dialog's buttons.
constexpr int IDC_REGISTER = 1001;
constexpr int IDC_RELEASE = 1002;
constexpr int IDC_PUT_MESSAGE = 1003;
constexpr int IDC_START_TIMER = 1005;
constexpr int IDC_SET_TIMER = 1006;
constexpr int IDC_CLEAR_TIMER = 1007;
constexpr int IDC_RESET_TIMER = 1008;
constexpr int IDC_STOP_TIMER = 1009;
constexpr int IDC_ADD_LIST = 1010;
constexpr int IDC_TOP_LIST = 1022;
constexpr int IDC_RESET_LIST = 1023;
