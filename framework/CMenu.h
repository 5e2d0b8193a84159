#pragma once

// A menu bar or popup menu built from a MenuResource. Items send WM_COMMAND with
// their id to the frame; just before a popup opens, each of its items is brought up
// to date through CCmdUI.
#include "framework/MenuResource.h"
#include "platform/Types.h"

#include <QAction>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QMenu;

class CMenu {
public:
    CMenu();
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    UINT GetMenuItemCount() const;
    // The popup at `position`; null when the item there is no popup.
    CMenu* GetSubMenu(int position) const;
    // The command id at `position`; 0xFFFF for a popup, 0 for a separator or no item.
    UINT GetMenuItemID(int position) const;
    // The item's text as stored; returns its length (0 when there is no such item).
    int GetMenuString(UINT item, std::string& text, UINT flags) const;
    // Removes the item (a popup with all it holds) by position (MF_BYPOSITION) or by
    // command id (MF_BYCOMMAND). FALSE when there is no such item.
    BOOL DeleteMenu(UINT item, UINT flags);

    // The Qt menu bar or popup menu.
    QWidget* GetQtMenu() const { return m_pMenu; }

    // Builds a menu bar for `frameHandle` on `menuBar` (a QMenuBar).
    void LoadMenuBar(QWidget* menuBar, const MenuResource& resource, HWND frameHandle);

private:
    struct Item {
        QPointer<QAction> action;
        std::string text;
        UINT id = 0;
        bool separator = false;
        std::unique_ptr<CMenu> popup;
    };
    void LoadPopup(QMenu* menu, const MenuPopup& popup, HWND frameHandle);
    int PositionOf(UINT item, UINT flags) const;
    static void UpdatePopupState(CMenu* popup, HWND frameHandle);

    QPointer<QWidget> m_pMenu;
    std::vector<Item> m_items;
};
