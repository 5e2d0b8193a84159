/*
 * Mirrors a Qt menu bar and its popups in a tree of items that can be looked up by position or
 * command id. LoadMenuBar makes one child CMenu per popup and LoadPopup fills it. Choosing an
 * entry sends WM_COMMAND to the frame's handle, and opening a popup first asks the frame, through
 * RouteCommand, for the state of its entries. DeleteMenu has to keep the items and the Qt actions
 * in step.
 */
#include "framework/CMenu.h"

#include "framework/CCmdUI.h"
#include "framework/CWnd.h"
#include "framework/Latin1.h"
#include "platform/Window.h"

#include <QMenu>
#include <QMenuBar>

CMenu::CMenu() = default;

// The Qt menus belong to the frame's widget and go with it.
CMenu::~CMenu() = default;

void CMenu::LoadMenuBar(QWidget* menuBar, const MenuResource& resource, HWND frameHandle)
{
    auto* bar = qobject_cast<QMenuBar*>(menuBar);
    if (!bar)
        return;
    m_pMenu = bar;
    m_items.clear();
    for (const MenuPopup& popup : resource.popups) {
        QMenu* menu = bar->addMenu(ToQString(popup.text));
        Item item;
        item.action = menu->menuAction();
        item.text = popup.text;
        item.id = 0xFFFF;
        item.popup = std::make_unique<CMenu>();
        item.popup->LoadPopup(menu, popup, frameHandle);
        // The child is held by pointer, so its address stays valid for the handler when the item
        // moves into the vector or the vector grows.
        CMenu* state = item.popup.get();
        QObject::connect(menu, &QMenu::aboutToShow, menu, [state, frameHandle] { UpdatePopupState(state, frameHandle); });
        m_items.push_back(std::move(item));
    }
}

void CMenu::LoadPopup(QMenu* menu, const MenuPopup& popup, HWND frameHandle)
{
    m_pMenu = menu;
    for (const MenuItem& entry : popup.items) {
        Item item;
        item.text = entry.text;
        item.separator = entry.separator;
        if (entry.separator) {
            item.action = menu->addSeparator();
        } else {
            // The text goes in as stored: Qt shows what follows a tab in the shortcut
            // column but binds no key from it.
            QAction* action = menu->addAction(ToQString(entry.text));
            const UINT id = entry.id;
            // The last argument is 0 for a menu choice, whereas the frame's accelerators send 1 <<
            // 16.
            QObject::connect(action, &QAction::triggered, action,
                             [frameHandle, id] { ::SendMessage(frameHandle, WM_COMMAND, id, 0); });
            item.action = action;
            item.id = id;
        }
        m_items.push_back(std::move(item));
    }
}

void CMenu::UpdatePopupState(CMenu* popup, HWND frameHandle)
{
    // Looked up by handle at each opening, so no frame pointer is kept that could go stale.
    CWnd* frame = CWnd::FromHandle(frameHandle);
    for (Item& item : popup->m_items) {
        if (item.separator || item.popup || !item.action)
            continue;
        CCmdUI state(item.id, item.action);
        // An item without a state entry stays enabled.
        if (!frame || !frame->RouteCommand(item.id, &state))
            state.Enable(TRUE);
    }
}

UINT CMenu::GetMenuItemCount() const { return static_cast<UINT>(m_items.size()); }

CMenu* CMenu::GetSubMenu(int position) const
{
    if (position < 0 || position >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[position].popup.get();
}

UINT CMenu::GetMenuItemID(int position) const
{
    if (position < 0 || position >= static_cast<int>(m_items.size()))
        return 0;
    const Item& item = m_items[position];
    return item.popup ? 0xFFFF : item.id;
}

// Searches this level only, and by command it passes over popups and separators. By position they
// do count: with a separator at 1, the entry after it is 2.
int CMenu::PositionOf(UINT item, UINT flags) const
{
    if (flags & MF_BYPOSITION)
        return item < m_items.size() ? static_cast<int>(item) : -1;
    for (std::size_t at = 0; at < m_items.size(); ++at)
        if (!m_items[at].popup && !m_items[at].separator && m_items[at].id == item)
            return static_cast<int>(at);
    return -1;
}

int CMenu::GetMenuString(UINT item, std::string& text, UINT flags) const
{
    const int position = PositionOf(item, flags);
    text = position < 0 ? std::string() : m_items[position].text;
    return static_cast<int>(text.size());
}

BOOL CMenu::DeleteMenu(UINT item, UINT flags)
{
    const int position = PositionOf(item, flags);
    if (position < 0) {
        // Only a command id is searched for further down, in each popup in turn until one deletes
        // it; a position has meaning just for the menu it was given to.
        if (!(flags & MF_BYPOSITION))
            for (Item& entry : m_items)
                if (entry.popup && entry.popup->DeleteMenu(item, flags))
                    return TRUE;
        return FALSE;
    }
    Item& entry = m_items[position];
    if (entry.popup) {
        // Deleting the popup menu takes its entry off the bar as well.
        delete entry.popup->m_pMenu.data();
    } else if (entry.action) {
        if (m_pMenu)
            m_pMenu->removeAction(entry.action);
        delete entry.action.data();
    }
    // Later entries move down one place, so after deleting position 2 the former 3 is 2. The
    // reference `entry` must not be used past this point.
    m_items.erase(m_items.begin() + position);
    return TRUE;
}
