/*
 * Carries the combo box calls over to a QComboBox, which Combo() looks up afresh on each call, so
 * an unbound object answers CB_ERR or does nothing. Entries and selection live in the widget
 * alone. Indexes count from 0, and Qt's -1 for no selection is reported as CB_ERR.
 */
#include "framework/CComboBox.h"

#include "framework/Latin1.h"

#include <QComboBox>
#include <QVariant>

namespace {

// Read from the widget itself; a box without this property counts as unsorted.
constexpr const char* kSortedProperty = "vemtixSorted";

} // namespace

QComboBox* CComboBox::Combo() const { return qobject_cast<QComboBox*>(GetWidget()); }

bool CComboBox::AcceptsWidget(QWidget* widget) const { return qobject_cast<QComboBox*>(widget) != nullptr; }

bool CComboBox::IsSorted() const
{
    QComboBox* combo = Combo();
    return combo && combo->property(kSortedProperty).toBool();
}

int CComboBox::AddString(const std::string& text)
{
    QComboBox* combo = Combo();
    if (!combo)
        return CB_ERR;
    const QString value = ToQString(text);
    int index = combo->count();
    if (IsSorted()) {
        index = 0;
        // Stepping past equal entries puts a duplicate behind them: "b" added to "a", "B", "c"
        // lands at index 2.
        while (index < combo->count() && QString::compare(combo->itemText(index), value, Qt::CaseInsensitive) <= 0)
            ++index;
    }
    // Has to be read before the insertion raises the count.
    const bool wasEmpty = combo->count() == 0;
    combo->insertItem(index, value);
    // Qt selects the first entry of an empty box; this one starts with none.
    if (wasEmpty)
        combo->setCurrentIndex(-1);
    return index;
}

void CComboBox::ResetContent()
{
    if (QComboBox* combo = Combo())
        combo->clear();
}

int CComboBox::GetCount() const
{
    QComboBox* combo = Combo();
    return combo ? combo->count() : CB_ERR;
}

int CComboBox::GetCurSel() const
{
    QComboBox* combo = Combo();
    return combo && combo->currentIndex() >= 0 ? combo->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index)
{
    QComboBox* combo = Combo();
    if (!combo)
        return CB_ERR;
    // Out of range clears the selection too, as on the original platform.
    if (index < 0 || index >= combo->count()) {
        combo->setCurrentIndex(-1);
        return CB_ERR;
    }
    combo->setCurrentIndex(index);
    return index;
}

int CComboBox::GetLBText(int index, std::string& text) const
{
    QComboBox* combo = Combo();
    if (!combo || index < 0 || index >= combo->count()) {
        text.clear();
        return CB_ERR;
    }
    text = FromQString(combo->itemText(index));
    return static_cast<int>(text.size());
}

std::string CComboBox::GetLBText(int index) const
{
    std::string text;
    GetLBText(index, text);
    return text;
}

int CComboBox::SelectString(int startAfter, const std::string& prefix)
{
    QComboBox* combo = Combo();
    if (!combo)
        return CB_ERR;
    const int count = combo->count();
    const QString wanted = ToQString(prefix);
    // With 3 entries and startAfter 2, first is 3 and the modulo below wraps it to 0; startAfter
    // itself is tried last. An empty box never reaches the modulo.
    const int first = startAfter < 0 || startAfter >= count ? 0 : startAfter + 1;
    for (int step = 0; step < count; ++step) {
        const int index = (first + step) % count;
        // An empty prefix matches the first entry tried.
        if (combo->itemText(index).startsWith(wanted, Qt::CaseInsensitive)) {
            combo->setCurrentIndex(index);
            return index;
        }
    }
    return CB_ERR;
}
