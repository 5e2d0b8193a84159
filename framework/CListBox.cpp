#include "framework/CListBox.h"

#include "framework/Latin1.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct Line {
    std::uint64_t id;
    std::string text;
};

// The lines in a ring of slots, the first at `m_head`. Dropping the first line and
// adding one at the end, as a list kept at a fixed length does for each new line,
// reuses the freed slot and the storage of its text: once the ring is as long as the
// list, nothing is allocated per line. The ring doubles when it is full.
class LineRing {
public:
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    Line& operator[](std::size_t index) { return m_slots[(m_head + index) & (m_slots.size() - 1)]; }
    const Line& operator[](std::size_t index) const { return m_slots[(m_head + index) & (m_slots.size() - 1)]; }
    Line& back() { return (*this)[m_size - 1]; }

    void push_back(std::uint64_t id, std::string_view text)
    {
        if (m_size == m_slots.size())
            grow();
        ++m_size;
        Line& line = back();
        line.id = id;
        line.text.assign(text);
    }

    void erase(std::size_t index)
    {
        if (index == 0) {
            m_head = (m_head + 1) & (m_slots.size() - 1);
        } else {
            // The freed slot's storage moves to the end, to be reused there.
            for (std::size_t at = index; at + 1 < m_size; ++at)
                std::swap((*this)[at], (*this)[at + 1]);
        }
        --m_size;
    }

    void clear()
    {
        m_head = 0;
        m_size = 0;
    }

    // The index of the line numbered `id`, or -1; the numbers grow along the ring.
    int IndexOf(std::uint64_t id) const
    {
        std::size_t low = 0;
        std::size_t high = m_size;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if ((*this)[middle].id < id)
                low = middle + 1;
            else
                high = middle;
        }
        return low < m_size && (*this)[low].id == id ? static_cast<int>(low) : -1;
    }

private:
    void grow()
    {
        std::vector<Line> grown(std::max<std::size_t>(16, m_slots.size() * 2));
        for (std::size_t at = 0; at < m_size; ++at)
            grown[at] = std::move((*this)[at]);
        m_slots = std::move(grown);
        m_head = 0;
    }

    std::vector<Line> m_slots;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};

} // namespace

// The lines, and which of them the widget's rows show. Each line gets a number that
// only grows, so that the rows of the widget can be matched to the lines after any
// mix of additions and deletions.
struct CListBox::Lines {
    LineRing lines;
    // The line numbers of the widget's rows, in row order.
    std::vector<std::uint64_t> shown;
    std::uint64_t nextId = 1;
    QPointer<QListWidget> widget;
    QPointer<QTimer> timer;
    // Whether the timer runs: asked for every line, which the timer's own answer
    // costs more than a flag.
    bool refreshPending = false;

    void TakeOver(QListWidget* list);
    void Refresh(QListWidget* list);
    bool OnlyAdded() const;
    void AppendRows(QListWidget* list);
    void Rebuild(QListWidget* list);
    // The line's index now, or -1 when it is gone.
    int IndexOf(std::uint64_t id) const { return lines.IndexOf(id); }
};

void CListBox::Lines::TakeOver(QListWidget* list)
{
    lines.clear();
    shown.clear();
    for (int row = 0; row < list->count(); ++row) {
        lines.push_back(nextId, FromQString(list->item(row)->text()));
        shown.push_back(nextId++);
    }
    widget = list;
    delete timer.data();
    refreshPending = false;
    timer = new QTimer(list);
    timer->setSingleShot(true);
    timer->setInterval(kRefreshMs);
    QObject::connect(timer.data(), &QTimer::timeout, timer.data(), [this, list] { Refresh(list); });
}

void CListBox::Lines::Refresh(QListWidget* list)
{
    refreshPending = false;
    if (timer)
        timer->stop();
    if (OnlyAdded())
        AppendRows(list);
    else
        Rebuild(list);
}

bool CListBox::Lines::OnlyAdded() const
{
    // Numbers only grow and deletions keep the order, so the first rows are all
    // still there exactly when the line at the last row's place is that row's.
    if (lines.size() < shown.size())
        return false;
    return shown.empty() || lines[shown.size() - 1].id == shown.back();
}

void CListBox::Lines::AppendRows(QListWidget* list)
{
    if (lines.size() == shown.size())
        return;
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(lines.size() - shown.size()));
    for (std::size_t at = shown.size(); at < lines.size(); ++at) {
        texts.append(ToQString(lines[at].text));
        shown.push_back(lines[at].id);
    }
    list->addItems(texts);
}

void CListBox::Lines::Rebuild(QListWidget* list)
{
    QScrollBar* scroll = list->verticalScrollBar();
    const int position = scroll->value();
    QItemSelectionModel* selection = list->selectionModel();
    const int currentRow = list->currentRow();
    const std::uint64_t current = currentRow >= 0 && currentRow < static_cast<int>(shown.size()) ? shown[currentRow] : 0;
    std::vector<std::uint64_t> selected;
    for (const QModelIndex& index : selection->selectedIndexes())
        if (index.row() < static_cast<int>(shown.size()))
            selected.push_back(shown[index.row()]);

    QStringList texts;
    texts.reserve(static_cast<qsizetype>(lines.size()));
    shown.clear();
    for (std::size_t at = 0; at < lines.size(); ++at) {
        texts.append(ToQString(lines[at].text));
        shown.push_back(lines[at].id);
    }
    list->clear();
    list->addItems(texts);

    QAbstractItemModel* model = list->model();
    if (const int row = current ? IndexOf(current) : -1; row >= 0)
        selection->setCurrentIndex(model->index(row, 0), QItemSelectionModel::NoUpdate);
    for (const std::uint64_t id : selected)
        if (const int row = IndexOf(id); row >= 0)
            selection->select(model->index(row, 0), QItemSelectionModel::Select);
    // The scroll bar gets its new range from the layout; then it goes back to where
    // it stood, as the rows' own removal would have left it.
    list->doItemsLayout();
    scroll->setValue(position);
}

CListBox::CListBox() : m_lines(std::make_unique<Lines>()) {}

CListBox::~CListBox()
{
    // Its refresh must not reach this object once it is gone. Past the application
    // object's end the timer is left to the process's end.
    if (QCoreApplication::instance())
        delete m_lines->timer.data();
}

bool CListBox::AcceptsWidget(QWidget* widget) const { return qobject_cast<QListWidget*>(widget) != nullptr; }

QListWidget* CListBox::Bound() const
{
    QWidget* widget = GetWidget();
    // The widget taken over already, as for every line after the first: a list.
    if (widget && widget == m_lines->widget.data())
        return static_cast<QListWidget*>(widget);
    auto* list = qobject_cast<QListWidget*>(widget);
    if (list && list != m_lines->widget)
        m_lines->TakeOver(list);
    return list;
}

void CListBox::ScheduleRefresh() const
{
    if (m_lines->refreshPending)
        return;
    if (QTimer* timer = m_lines->timer.data()) {
        timer->start();
        m_lines->refreshPending = true;
    }
}

int CListBox::AddString(std::string_view text)
{
    if (!Bound())
        return LB_ERR;
    Lines& state = *m_lines;
    state.lines.push_back(state.nextId++, text);
    ScheduleRefresh();
    return static_cast<int>(state.lines.size()) - 1;
}

int CListBox::DeleteString(UINT index)
{
    if (!Bound() || index >= m_lines->lines.size())
        return LB_ERR;
    LineRing& lines = m_lines->lines;
    lines.erase(index);
    ScheduleRefresh();
    return static_cast<int>(lines.size());
}

void CListBox::ResetContent()
{
    if (!Bound())
        return;
    m_lines->lines.clear();
    ScheduleRefresh();
}

int CListBox::GetCount() const
{
    return Bound() ? static_cast<int>(m_lines->lines.size()) : LB_ERR;
}

int CListBox::GetText(int index, std::string& text) const
{
    if (!Bound() || index < 0 || index >= static_cast<int>(m_lines->lines.size())) {
        text.clear();
        return LB_ERR;
    }
    text = m_lines->lines[index].text;
    return static_cast<int>(text.size());
}

std::string CListBox::GetText(int index) const
{
    std::string text;
    GetText(index, text);
    return text;
}

int CListBox::GetCurSel() const
{
    QListWidget* list = Bound();
    if (!list)
        return LB_ERR;
    // The selection lives in the widget, so its rows must be the lines first.
    m_lines->Refresh(list);
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? LB_ERR : selected.first().row();
}

int CListBox::SetCurSel(int index)
{
    QListWidget* list = Bound();
    if (!list)
        return LB_ERR;
    m_lines->Refresh(list);
    if (index == -1) {
        list->clearSelection();
        return LB_ERR;
    }
    if (index < 0 || index >= list->count())
        return LB_ERR;
    list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    return index;
}

int CListBox::SelectString(int startAfter, const std::string& prefix)
{
    if (!Bound())
        return LB_ERR;
    const LineRing& lines = m_lines->lines;
    const int count = static_cast<int>(lines.size());
    const QString wanted = ToQString(prefix);
    const int first = startAfter < 0 || startAfter >= count ? 0 : startAfter + 1;
    for (int step = 0; step < count; ++step) {
        const int index = (first + step) % count;
        if (ToQString(lines[index].text).startsWith(wanted, Qt::CaseInsensitive))
            return SetCurSel(index);
    }
    return LB_ERR;
}
