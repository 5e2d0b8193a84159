#pragma once

#include "framework/CDialog.h"
#include "res/ResourceIds.h"

// The About box: dialog 100, nothing of its own.
class CAboutDlg : public CDialog {
public:
    CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
};
