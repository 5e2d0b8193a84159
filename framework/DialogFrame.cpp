#include "framework/DialogFrame.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, std::strlen(name), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return found;
}

} // namespace

void OfferCloseOnly(QWidget* window)
{
    // Window managers (openbox among them) offer minimise on every dialog window
    // whatever its hints say, and minimising a transient dialog takes its owner
    // with it. A window of the toolbar type (a panel that belongs to its owner) gets
    // a title bar with a close button only, and stays transient and modal. The type
    // counts when the window is mapped, so it is set before the first show, after Qt
    // has set its own.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t types[] = {atom(connection, "_NET_WM_WINDOW_TYPE_TOOLBAR"),
                                atom(connection, "_NET_WM_WINDOW_TYPE_NORMAL")};
    const xcb_atom_t property = atom(connection, "_NET_WM_WINDOW_TYPE");
    if (property == XCB_ATOM_NONE || types[0] == XCB_ATOM_NONE)
        return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, property, XCB_ATOM_ATOM, 32, 2, types);
    xcb_flush(connection);
}

int CaptionWidth(const QString& caption, const QFont& font)
{
    QFont title(font);
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.25);
    const QFontMetrics metrics(title);
    // The icon, up to three buttons and the margins between them take about as much
    // as six lines of the title's height.
    return metrics.horizontalAdvance(caption) + 6 * metrics.height();
}
