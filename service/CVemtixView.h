#pragma once

// The service window: the program's only view, a form on dialog 101. The driver
// drives the program through it with the registered message "CAPI_NOTIFY_MESSAGE";
// it also hands serial notifications to the driver and holds the settings page,
// the trace list and log file, the driver's block handles and the timer slots.
#include "framework/CButton.h"
#include "framework/CComboBox.h"
#include "framework/CEdit.h"
#include "framework/CFormView.h"
#include "framework/CListBox.h"
#include "framework/CStdioFile.h"
#include "service/TimerSlots.h"

#include <cstdint>
#include <string>

// The number of the registered message, fixed for the run.
extern const UINT g_nCapiNotifyMsg;
// The tick's window timer, and whether the driver has it on.
extern const UINT g_nTickTimerId;
extern BOOL g_bTickTimerOn;

class CVemtixView : public CFormView {
public:
    CVemtixView();
    ~CVemtixView() override;

    void DoDataExchange(CDataExchange* pDX) override;
    void OnInitialUpdate() override;

    LRESULT OnCapiNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnCommNotify(WPARAM wParam, LPARAM lParam);
    void OnExit();

    // The settings page and the SettingsBlock.
    void LoadSettingsPage();
    void ApplySettings();

    // The tick and the timer slots.
    WORD StartTickTimer();
    WORD StopTickTimer();
    LRESULT OnTickTimer(WPARAM wParam, LPARAM lParam);

    // The trace list and the log file. AddTraceLine shows a failed write itself and
    // always answers 1; SaveTrace lets a failed flush's file error (CFileException) out.
    WORD AddTraceLine();
    void ClearTraceList();
    void SaveTrace();
    // Writes out the log's buffer, a failure shown as AddTraceLine shows one; the
    // log's timer calls it soon after a line went into the buffer.
    void FlushTraceLog();

    // A self-closing notice of `text` for `milliseconds`; the result of its run.
    int ShowTimedNotice(WORD milliseconds, const std::string& text);

    // The line: 1 when done, 0 on any failure.
    WORD OpenLine(std::int16_t portIndex);
    WORD CloseLine(std::int16_t id);
    WORD ProbeModem(std::int16_t id);
    WORD StartCapiMode(std::int16_t id);
    // "the adapter on COM1 (/dev/ttyUSB0)": the line's port, for its warnings.
    std::string LineAdapterText() const;
    // The device of the open line's port as the port map names it; "" while no
    // line is open.
    std::string LineDevice() const;

    CEdit m_editInit;
    CListBox m_listTrace;
    CComboBox m_comboPort;
    CComboBox m_comboBaud;
    CButton m_btnApply;
    std::string m_strBaud;
    std::string m_strPort;
    std::string m_strTraceSel;
    std::string m_strInitString;
    BOOL m_bLineOpen = 0;
    // The line's port from its opening in a bring-up until it is closed: an ending
    // program releases the line itself, and the driver alone is told the id.
    std::int16_t m_nLineCommId = -1;
    std::string m_strLinePort;
    std::int16_t m_nTraceCount = -1;
    CStdioFile m_logFile;
    // Whether the log's timer is on its way to write the buffer out.
    BOOL m_bLogFlushPending = FALSE;
    HGLOBAL m_hSettings = 0;
    HGLOBAL m_hAux = 0;
    HGLOBAL m_hTrace = 0;
    TimerSlots m_timers{};

protected:
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    bool OnCmdMsg(UINT id, CCmdUI* state) override;

private:
    void CreateLogFile();
    // The line's port is closed: no longer the line's.
    void ForgetLinePort(std::int16_t id);
    std::string InitStringFromBlock() const;

    static const MessageEntry<CVemtixView> s_messages[];
};

// The trace log's name in the root of the current drive.
std::string TraceLogPath();

// The service window, as the active view of the main window; null when there is none.
CVemtixView* ServiceWindow();
