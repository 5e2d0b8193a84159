#include "framework/CListBox.h"

#include "framework/Latin1.h"

#include <QItemSelectionModel>
#include <QListWidget>

QListWidget* CListBox::List() const { return qobject_cast<QListWidget*>(GetWidget()); }

bool CListBox::AcceptsWidget(QWidget* widget) const { return qobject_cast<QListWidget*>(widget) != nullptr; }

int CListBox::AddString(const std::string& text)
{
    QListWidget* list = List();
    if (!list)
        return LB_ERR;
    list->addItem(ToQString(text));
    return list->count() - 1;
}

int CListBox::DeleteString(UINT index)
{
    QListWidget* list = List();
    if (!list || index >= static_cast<UINT>(list->count()))
        return LB_ERR;
    delete list->takeItem(index);
    return list->count();
}

void CListBox::ResetContent()
{
    if (QListWidget* list = List())
        list->clear();
}

int CListBox::GetCount() const
{
    QListWidget* list = List();
    return list ? list->count() : LB_ERR;
}

int CListBox::GetText(int index, std::string& text) const
{
    QListWidget* list = List();
    QListWidgetItem* item = list ? list->item(index) : nullptr;
    if (!item) {
        text.clear();
        return LB_ERR;
    }
    text = FromQString(item->text());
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
    QListWidget* list = List();
    if (!list)
        return LB_ERR;
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? LB_ERR : selected.first().row();
}

int CListBox::SetCurSel(int index)
{
    QListWidget* list = List();
    if (!list)
        return LB_ERR;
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
    QListWidget* list = List();
    if (!list)
        return LB_ERR;
    const int count = list->count();
    const QString wanted = ToQString(prefix);
    const int first = startAfter < 0 || startAfter >= count ? 0 : startAfter + 1;
    for (int step = 0; step < count; ++step) {
        const int index = (first + step) % count;
        if (list->item(index)->text().startsWith(wanted, Qt::CaseInsensitive))
            return SetCurSel(index);
    }
    return LB_ERR;
}
