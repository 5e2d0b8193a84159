#include "framework/CEdit.h"

#include <QLineEdit>
#include <QValidator>

namespace {

// Refuses typing and pasting that would make the text longer than the limit, but
// never cuts text the program set (QLineEdit's own maximum length would), and lets
// the user shorten a text that is too long already.
class LengthLimit : public QValidator {
public:
    LengthLimit(QLineEdit* edit, int limit) : QValidator(edit), m_edit(edit), m_limit(limit)
    {
        m_lastLength = static_cast<int>(edit->text().size());
        connect(edit, &QLineEdit::textChanged, this,
                [this](const QString& text) { m_lastLength = static_cast<int>(text.size()); });
    }

    void SetLimit(int limit) { m_limit = limit; }

    State validate(QString& input, int&) const override
    {
        // Text set by the program arrives while the field counts as unmodified.
        if (!m_edit->isModified())
            return Acceptable;
        const int length = static_cast<int>(input.size());
        return length > m_limit && length > m_lastLength ? Invalid : Acceptable;
    }

private:
    QLineEdit* m_edit;
    int m_limit;
    int m_lastLength;
};

} // namespace

QLineEdit* CEdit::Edit() const { return qobject_cast<QLineEdit*>(GetWidget()); }

bool CEdit::AcceptsWidget(QWidget* widget) const { return qobject_cast<QLineEdit*>(widget) != nullptr; }

void CEdit::LimitText(int maxChars)
{
    QLineEdit* edit = Edit();
    if (!edit)
        return;
    const int limit = maxChars <= 0 ? 32767 : maxChars;
    if (auto* existing = dynamic_cast<LengthLimit*>(const_cast<QValidator*>(edit->validator())))
        existing->SetLimit(limit);
    else
        edit->setValidator(new LengthLimit(edit, limit));
}

void CEdit::SetSel(int start, int end, BOOL)
{
    QLineEdit* edit = Edit();
    if (!edit)
        return;
    if (start == -1) {
        edit->deselect();
        return;
    }
    const int length = static_cast<int>(edit->text().size());
    if (end < 0 || end > length)
        end = length;
    start = std::min(std::max(start, 0), length);
    if (start == 0 && end == length)
        edit->selectAll();
    else
        edit->setSelection(start, end - start);
}
