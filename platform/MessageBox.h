#pragma once

// Message boxes. The platform layer has no widgets: by default a box is written to
// standard error and answered with IDOK (the headless case); the framework installs
// a presenter that shows a modal Qt box. Tests capture them.
#include "platform/Types.h"

#include <functional>
#include <string>
#include <vector>

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONSTOP = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

using MessageBoxPresenter = std::function<int(const MessageBoxRecord&)>;

// A null caption shows "Error".
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
// An empty presenter puts the default (standard error, IDOK) back.
void SetMessageBoxPresenter(MessageBoxPresenter presenter);
// The default: "caption: text" on one line of standard error, answered with IDOK.
int WriteMessageBoxLine(const MessageBoxRecord& box);

// While it lives, boxes are recorded instead of shown and answered with `answer`.
class MessageBoxCapture {
public:
    explicit MessageBoxCapture(int answer = IDOK);
    ~MessageBoxCapture();
    MessageBoxCapture(const MessageBoxCapture&) = delete;
    MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

    const std::vector<MessageBoxRecord>& Boxes() const { return m_boxes; }
    std::vector<std::string> Texts() const;

private:
    std::vector<MessageBoxRecord> m_boxes;
    MessageBoxPresenter m_previous;
};
