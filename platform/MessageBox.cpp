#include "platform/MessageBox.h"

#include "platform/TerminalText.h"
#include "platform/TerminationRequest.h"

#include <cstdio>
#include <utility>

namespace {

// A box's texts come from the driver and the settings too: no control character
// reaches the terminal, and each box stays one line.
std::string oneLine(const std::string& text)
{
    return TerminalText(text, ' ');
}

MessageBoxPresenter g_presenter;

} // namespace

int WriteMessageBoxLine(const MessageBoxRecord& box)
{
    const std::string line = oneLine(box.caption) + ": " + oneLine(box.text) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return IDOK;
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type)
{
    const MessageBoxRecord box{owner, text ? text : "", caption ? caption : "Error", type};
    // A program told to end must not wait for a click; the text is kept on stderr.
    if (TerminationRequests() > 0)
        return WriteMessageBoxLine(box);
    // A copy: a presenter may run a loop in which another box changes the presenter.
    const MessageBoxPresenter presenter = g_presenter;
    return presenter ? presenter(box) : WriteMessageBoxLine(box);
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter)
{
    g_presenter = std::move(presenter);
}

MessageBoxCapture::MessageBoxCapture(int answer) : m_previous(g_presenter)
{
    g_presenter = [this, answer](const MessageBoxRecord& box) {
        m_boxes.push_back(box);
        return answer;
    };
}

MessageBoxCapture::~MessageBoxCapture()
{
    g_presenter = std::move(m_previous);
}

std::vector<std::string> MessageBoxCapture::Texts() const
{
    std::vector<std::string> texts;
    for (const MessageBoxRecord& box : m_boxes)
        texts.push_back(box.text);
    return texts;
}
