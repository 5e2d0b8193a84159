// The yardsticks of the start-up benchmark, bare Qt programs that show a main window:
//
//     bare_qt_window [--empty | --form] [--grab FILE]
//
// By default the window shows one line of text (any window with text pays for the
// fonts' first set-up); --empty shows nothing at all; --form builds the program's own
// window directly with Qt, without the program's framework: the same widgets at the
// same places, fonts, colours, menu bar, keys and status bar, so that its first
// frame is the program's. At the end of its first paint it writes the moment to
// standard output and quits; with --grab it saves the window's picture to FILE
// first, for the benchmark to compare with the program's.
#include "bench/FirstPaint.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum class Kind { GroupBox, Label, Combo, Edit, Button, List };

// A control of the form: its place and size in dialog units.
struct Control {
    Kind kind;
    const char* text;
    int x, y, cx, cy;
    bool tabStop;
};

// The form in its template's order, which is also the order of focus.
const Control kForm[] = {
    {Kind::GroupBox, "Port Settings", 5, 5, 188, 85, false},
    {Kind::Label, "Set to :", 10, 20, 35, 15, false},
    {Kind::Combo, "COM1 COM2 COM3 COM4", 55, 17, 54, 30, true},
    {Kind::Label, "Baud Rate :", 10, 43, 41, 14, false},
    {Kind::Combo, "9600 19200 38400 57600 115200", 55, 40, 54, 40, true},
    {Kind::Label, "Init String : ", 11, 67, 43, 13, false},
    {Kind::Edit, "", 55, 65, 105, 12, true},
    {Kind::Button, "Apply", 138, 27, 40, 15, true},
    {Kind::Button, "Exit", 201, 34, 40, 15, true},
    {Kind::GroupBox, "Trace Log", 3, 95, 240, 105, false},
    {Kind::List, "", 9, 110, 226, 80, true},
};
constexpr int kFormWidth = 266;
constexpr int kFormHeight = 200;

const char* const kMenus[][8] = {
    {"&File", "&Save Settings", "-", "E&xit"},
    {"&Options", "&User Trace \tCtrl+U", "R&D Trace\tCtrl+D", "&Clear Log\tCtrl+C", "Save &Trace\tCtrl+T", "-",
     "&Status Bar\tCtrl+S", "&MSN Setting\tCtrl+M"},
    {"&Help", "&About Vemtix..."},
};
const char* const kKeys[] = {"Alt+A", "Ctrl+C", "Ctrl+L", "Ctrl+N", "Ctrl+S", "Alt+S", "Alt+T", "Alt+X"};

QWidget* makeControl(const Control& control, QWidget* form)
{
    switch (control.kind) {
    case Kind::GroupBox: {
        auto* group = new QGroupBox(control.text, form);
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
        group->setFocusPolicy(Qt::NoFocus);
        return group;
    }
    case Kind::Label: {
        auto* label = new QLabel(form);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setText(control.text);
        return label;
    }
    case Kind::Combo: {
        auto* combo = new QComboBox(form);
        combo->addItems(QString(control.text).split(' '));
        combo->setCurrentIndex(0);
        return combo;
    }
    case Kind::Edit: {
        auto* edit = new QLineEdit(form);
        edit->setMaxLength(30);
        return edit;
    }
    case Kind::Button: {
        auto* button = new QPushButton(control.text, form);
        button->setAutoDefault(false);
        return button;
    }
    case Kind::List: break;
    }
    auto* list = new QListWidget(form);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setTextElideMode(Qt::ElideNone);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return list;
}

// Rounds value * numerator / denominator to the nearest integer.
int scaled(int value, int numerator, int denominator)
{
    return (value * numerator + denominator / 2) / denominator;
}

// The form, placed by its font's dialog units, in the grey of the program's dialogs.
QWidget* buildForm(QWidget** firstTabStop)
{
    auto* form = new QWidget;
    QFont font = QApplication::font();
    font.setPointSize(8);
    form->setFont(font);
    const QFontMetrics metrics(font);
    const int baseX = (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") + 26) / 52;
    const int baseY = metrics.height();
    *firstTabStop = nullptr;
    for (const Control& control : kForm) {
        QWidget* widget = makeControl(control, form);
        QRect rect(scaled(control.x, baseX, 4), scaled(control.y, baseY, 8), scaled(control.cx, baseX, 4),
                   scaled(control.cy, baseY, 8));
        if (control.kind == Kind::Combo)
            rect.setHeight(widget->sizeHint().height());
        widget->setGeometry(rect);
        if (widget->focusPolicy() != Qt::NoFocus)
            widget->setFocusPolicy(control.tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        if (control.kind == Kind::GroupBox)
            widget->lower();
        if (control.tabStop && !*firstTabStop)
            *firstTabStop = widget;
    }
    QPalette palette = form->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, QColor(192, 192, 192));
        palette.setColor(group, QPalette::WindowText, Qt::black);
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, QColor(192, 192, 192));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(128, 128, 128));
    form->setPalette(palette);
    form->setAutoFillBackground(true);
    form->setProperty("formSize", QSize(scaled(kFormWidth, baseX, 4), scaled(kFormHeight, baseY, 8)));
    return form;
}

QWidget* buildStatusBar()
{
    auto* bar = new QFrame;
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* line = new QFrame(bar);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    column->addLayout(row);
    auto* pane = new QLabel(bar);
    pane->setTextFormat(Qt::PlainText);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    pane->setMinimumHeight(pane->fontMetrics().height() + 2 * pane->frameWidth() + 2);
    row->addWidget(pane, 1);
    return bar;
}

void buildFormWindow(QMainWindow& window)
{
    QGuiApplication::setQuitOnLastWindowClosed(false);
    auto* client = new QWidget(&window);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    window.setCentralWidget(client);
    // As the program does: the offscreen platform warns of each size hint.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        window.layout()->setSizeConstraint(QLayout::SetNoConstraint);
    window.setWindowTitle("CAPI 1.1A CONFIGURATION");
    window.menuBar()->setNativeMenuBar(false);
    for (const auto& items : kMenus) {
        QMenu* menu = window.menuBar()->addMenu(items[0]);
        for (int at = 1; at < 8 && items[at]; ++at) {
            if (std::strcmp(items[at], "-") == 0)
                menu->addSeparator();
            else
                menu->addAction(items[at]);
        }
    }
    for (const char* key : kKeys)
        new QShortcut(QKeySequence(key), &window);

    QWidget* firstTabStop = nullptr;
    QWidget* form = buildForm(&firstTabStop);
    column->insertWidget(0, form, 1);
    column->addWidget(buildStatusBar(), 0);
    // The window's layout gives the client its size, then the client's its rows.
    const auto layOut = [&] {
        for (QLayout* layout : {static_cast<QLayout*>(column), window.layout()}) {
            layout->invalidate();
            layout->activate();
        }
        column->activate();
    };
    // Twice: the client has its size only after the first.
    layOut();
    layOut();
    const QSize size = form->property("formSize").toSize();
    window.resize(window.width() + size.width() - form->width(), window.height() + size.height() - form->height());
    layOut();
    window.show();
    firstTabStop->setFocus(Qt::TabFocusReason);
    window.activateWindow();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    bool empty = false;
    bool form = false;
    std::string grab;
    for (int at = 1; at < argc; ++at) {
        if (std::strcmp(argv[at], "--empty") == 0)
            empty = true;
        else if (std::strcmp(argv[at], "--form") == 0)
            form = true;
        else if (std::strcmp(argv[at], "--grab") == 0 && at + 1 < argc)
            grab = argv[++at];
    }
    QMainWindow window;
    const FirstPaintWatch watch([&](double moment) {
        if (!grab.empty())
            window.grab().save(QString::fromLocal8Bit(grab.c_str()), "PNG");
        std::printf("%.9f\n", moment);
        std::fflush(stdout);
        QApplication::quit();
    });
    if (form) {
        buildFormWindow(window);
        return application.exec();
    }
    if (!empty)
        window.setCentralWidget(new QLabel("CAPI 1.1A CONFIGURATION"));
    window.show();
    return application.exec();
}
