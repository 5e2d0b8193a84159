/*
 * Builds a bar widget with a column layout: an optional sunken line, then a named row that
 * SetIndicators fills with one label per id. The row is found again by its name, not kept in a
 * member. The labels are children of the bar, and m_panes only points to them, so the text methods
 * check for a widget before they touch one.
 */
#include "framework/CStatusBar.h"

#include "framework/CFrameWnd.h"
#include "framework/Latin1.h"
#include "framework/Resources.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>

namespace {

constexpr const char* kPaneRowName = "panes";

QHBoxLayout* paneRow(QWidget* bar) { return bar->findChild<QHBoxLayout*>(kPaneRowName); }

} // namespace

CStatusBar::CStatusBar() = default;

CStatusBar::~CStatusBar() = default;

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id)
{
    if (!parent || !parent->GetWidget() || GetWidget())
        return FALSE;
    // Only pointers are dropped here: labels of an earlier bar were its children and went with it.
    m_panes.clear();
    auto* bar = new QFrame;
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (style & CBRS_BORDER_TOP) {
        auto* line = new QFrame(bar);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        column->addWidget(line);
    }
    auto* row = new QHBoxLayout;
    row->setObjectName(kPaneRowName);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    column->addLayout(row);
    if (auto* frame = dynamic_cast<CFrameWnd*>(parent))
        frame->DockBottomBar(bar);
    else
        bar->setParent(parent->GetWidget());
    // On failure, deleting the bar also frees the line and the layouts.
    if (!Attach(bar, id, style, true)) {
        delete bar;
        return FALSE;
    }
    if (!(style & WS_VISIBLE))
        bar->hide();
    return TRUE;
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count)
{
    QWidget* bar = GetWidget();
    QHBoxLayout* row = bar ? paneRow(bar) : nullptr;
    if (!row || count < 0 || (count > 0 && !ids))
        return FALSE;
    // Deleting a label also takes it out of the row, so a second call replaces the panes. A count
    // of 0 leaves none.
    for (QLabel* pane : m_panes)
        delete pane;
    m_panes.clear();
    for (int at = 0; at < count; ++at) {
        auto* pane = new QLabel(bar);
        pane->setTextFormat(Qt::PlainText);
        pane->setFrameShape(QFrame::Panel);
        pane->setFrameShadow(QFrame::Sunken);
        // An empty pane still has the height of a line of text.
        pane->setMinimumHeight(pane->fontMetrics().height() + 2 * pane->frameWidth() + 2);
        // With ids {ID_SEPARATOR, n}, pane 0 has stretch 1 and takes the spare width; pane 1 keeps
        // the width of string n, even when SetPaneText later gives it longer text.
        if (ids[at] == ID_SEPARATOR) {
            row->addWidget(pane, 1);
        } else {
            pane->setText(ToQString(LoadString(ids[at])));
            pane->setFixedWidth(pane->sizeHint().width());
            row->addWidget(pane, 0);
        }
        m_panes.push_back(pane);
    }
    return TRUE;
}

BOOL CStatusBar::SetPaneText(int index, const std::string& text, BOOL)
{
    // QLabel repaints by itself when its text changes; nothing is forced.
    if (index < 0 || index >= static_cast<int>(m_panes.size()) || !GetWidget())
        return FALSE;
    m_panes[index]->setText(ToQString(text));
    return TRUE;
}

std::string CStatusBar::GetPaneText(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_panes.size()) || !GetWidget())
        return std::string();
    return FromQString(m_panes[index]->text());
}
