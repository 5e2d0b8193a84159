/*
 * Turns the items of a dialog template into Qt widgets, each paired with a window object. Build
 * sets the font, then for each item creates the widget, places it, applies its style bits,
 * attaches the window object and hands that object to the containing window. The widgets belong to
 * the host widget, the window objects to the containing window. Button clicks travel back as
 * WM_COMMAND messages to the button's parent window.
 */
#include "framework/DialogBuilder.h"

#include "framework/CButton.h"
#include "framework/CComboBox.h"
#include "framework/CEdit.h"
#include "framework/CListBox.h"
#include "framework/CStatic.h"
#include "framework/Latin1.h"
#include "framework/Resources.h"
#include "platform/Window.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

#include <memory>

namespace {

constexpr int kIconSize = 32;

// A click is a command to the window that holds the button, as on the original
// platform; the object that stands for the button is looked up at the click, since
// the program may have bound its own by then.
void sendClicks(QPushButton* button)
{
    // The button is also the context object, so the connection ends with it.
    QObject::connect(button, &QPushButton::clicked, button, [button] {
        CWnd* self = CWnd::FromWidget(button);
        CWnd* parent = self ? self->GetParent() : nullptr;
        if (!parent)
            return;
        // Handle in the low word and code in the high word, the layout CWnd::OnCommandMessage
        // takes apart.
        const auto lParam = static_cast<LPARAM>(static_cast<DWORD>(self->GetSafeHwnd()) |
                                                (static_cast<DWORD>(BN_CLICKED) << 16));
        ::SendMessage(parent->GetSafeHwnd(), WM_COMMAND, static_cast<WPARAM>(self->GetDlgCtrlID()), lParam);
    });
}

// The item's text is read as a decimal resource number up to the first other character: "128"
// gives 1, 12, 128, while text without leading digits gives 0 and goes straight to the fallback
// icons.
QPixmap iconPixmap(const std::string& text)
{
    int id = 0;
    for (char c : text) {
        // Stopping above 0xFFFF keeps the next multiplication far from overflowing an int, however
        // long the text is.
        if (c < '0' || c > '9' || id > 0xFFFF)
            break;
        id = id * 10 + (c - '0');
    }
    QIcon icon = id > 0 ? FindIcon(static_cast<UINT>(id)) : QIcon();
    if (icon.isNull())
        icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    return icon.pixmap(kIconSize, kIconSize);
}

// The widget already belongs to its Qt parent, so a plain pointer is enough; the window object is
// not attached yet.
struct Made {
    QWidget* widget;
    std::unique_ptr<CWnd> window;
};

Made makeButton(const DialogItem& item, QWidget* host)
{
    auto* button = new QPushButton(ToQString(item.text), host);
    // Enter is handled by the dialog, which knows which button it means.
    button->setAutoDefault(false);
    // A default button has a meaning only inside a QDialog; in another host, such as a form view,
    // it stays an ordinary button.
    if (item.kind == DialogItemKind::DefaultPushButton && qobject_cast<QDialog*>(host))
        button->setDefault(true);
    sendClicks(button);
    return {button, std::make_unique<CButton>()};
}

Made makeEdit(const DialogItem& item, QWidget* host)
{
    auto* edit = new QLineEdit(ToQString(item.text), host);
    edit->setFrame((item.style & WS_BORDER) != 0);
    return {edit, std::make_unique<CEdit>()};
}

Made makeListBox(const DialogItem& item, QWidget* host)
{
    auto* list = new QListWidget(host);
    // Lets Qt measure one row instead of all of them, which holds as long as the rows have equal
    // height.
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Long entries are not shortened with dots; they run on and can be scrolled to if the template
    // asked for WS_HSCROLL.
    list->setTextElideMode(Qt::ElideNone);
    list->setHorizontalScrollBarPolicy((item.style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (!(item.style & WS_BORDER))
        list->setFrameShape(QFrame::NoFrame);
    return {list, std::make_unique<CListBox>()};
}

Made makeComboBox(const DialogItem& item, QWidget* host)
{
    auto* combo = new QComboBox(host);
    combo->setEditable(false);
    combo->setProperty("vemtixSorted", item.sorted);
    return {combo, std::make_unique<CComboBox>()};
}

Made makeStatic(const DialogItem& item, QWidget* host)
{
    auto* label = new QLabel(host);
    // QLabel would otherwise guess the format and could interpret text that looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    const Qt::Alignment across = item.kind == DialogItemKind::StaticCentre ? Qt::AlignHCenter : Qt::AlignLeft;
    label->setAlignment(across | Qt::AlignTop);
    label->setText(ToQString(item.text));
    return {label, std::make_unique<CStatic>()};
}

Made makeGroupBox(const DialogItem& item, QWidget* host)
{
    auto* group = new QGroupBox(ToQString(item.text), host);
    // Only a frame: the controls inside are its siblings and must get the clicks.
    group->setAttribute(Qt::WA_TransparentForMouseEvents);
    group->setFocusPolicy(Qt::NoFocus);
    // A plain CWnd is enough, since its text methods handle the title of a QGroupBox.
    return {group, std::make_unique<CWnd>()};
}

Made makeIcon(const DialogItem& item, QWidget* host)
{
    auto* label = new QLabel(host);
    label->setPixmap(iconPixmap(item.text));
    return {label, std::make_unique<CStatic>()};
}

Made makeControl(const DialogItem& item, QWidget* host)
{
    // Without a default case, compilers that check enum switches can point out a newly added kind;
    // a value not listed becomes a static text.
    switch (item.kind) {
    case DialogItemKind::PushButton:
    case DialogItemKind::DefaultPushButton: return makeButton(item, host);
    case DialogItemKind::Edit: return makeEdit(item, host);
    case DialogItemKind::ListBox: return makeListBox(item, host);
    case DialogItemKind::ComboBox: return makeComboBox(item, host);
    case DialogItemKind::GroupBox: return makeGroupBox(item, host);
    case DialogItemKind::Icon: return makeIcon(item, host);
    case DialogItemKind::StaticLeft:
    case DialogItemKind::StaticCentre: break;
    }
    return makeStatic(item, host);
}

// The size hint depends on the font inherited from the host, so the host's font must be set before
// this runs. An icon gets the fixed size of its pixmap, whatever the template says.
QRect placement(const DialogItem& item, QWidget* widget, const DialogUnits& units)
{
    QRect rect = units.ToPixels(item.x, item.y, item.cx, item.cy);
    // A drop-down list's height in the template includes its open list.
    if (item.kind == DialogItemKind::ComboBox)
        rect.setHeight(widget->sizeHint().height());
    if (item.kind == DialogItemKind::Icon)
        rect.setSize(QSize(kIconSize, kIconSize));
    return rect;
}

void applyStyle(const DialogItem& item, QWidget* widget, QWidget* host)
{
    // Labels and group boxes take no focus and are left alone. For the rest, WS_TABSTOP decides
    // whether Tab reaches the control or only a click does.
    if (widget->focusPolicy() != Qt::NoFocus)
        widget->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    if (item.style & WS_DISABLED)
        widget->setEnabled(false);
    // Qt shows children along with their parent unless they were hidden explicitly, so the hide
    // must be stated; a child added to a host already on screen needs its own show.
    if (!(item.style & WS_VISIBLE))
        widget->hide();
    else if (host->isVisible())
        widget->show();
    // Keeps the frame behind the sibling controls it surrounds.
    if (item.kind == DialogItemKind::GroupBox)
        widget->lower();
}

} // namespace

// The window must already have its widget attached. The font is set first because the new controls
// inherit it, and the dialog units come from the same font so that positions match the text.
DialogUnits DialogBuilder::Build(CWnd& window, const DialogTemplate& dialog)
{
    QWidget* host = window.GetWidget();
    const QFont font = DialogUnits::TemplateFont(dialog.fontName, dialog.pointSize);
    host->setFont(font);
    const DialogUnits units = DialogUnits::ForFont(font);
    for (const DialogItem& item : dialog.items) {
        Made made = makeControl(item, host);
        made.widget->setGeometry(placement(item, made.widget, units));
        applyStyle(item, made.widget, host);
        // Not owned: the host deletes the widget, while the window object merely stands for it.
        if (!made.window->Attach(made.widget, item.id, item.style, false))
            continue;  // out of handles: the control shows but cannot be looked up
        // The entries are added through the window object, so this waits until it has its widget.
        if (auto* combo = dynamic_cast<CComboBox*>(made.window.get()))
            for (const std::string& entry : item.listItems)
                combo->AddString(entry);
        window.AdoptControl(std::move(made.window));
    }
    return units;
}

bool DialogBuilder::FocusFirstTabStop(QWidget* host)
{
    // Direct children only, which leaves out the inner widgets of lists and the like. They come in
    // creation order, but raising or lowering a control changes its place in this order.
    for (QWidget* child : host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        CWnd* control = CWnd::FromWidget(child);
        // isHidden is tested instead of isVisible, which would be false for every control while
        // the host is not yet shown.
        if (control && (control->GetStyle() & WS_TABSTOP) && child->isEnabled() && !child->isHidden()) {
            child->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return false;
}
