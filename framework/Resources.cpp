#include "framework/Resources.h"

#include <map>

namespace {

struct ResourceTables {
    std::map<UINT, std::string> strings;
    std::map<UINT, MenuResource> menus;
    std::map<UINT, AcceleratorTable> accelerators;
    std::map<UINT, DialogTemplate> dialogs;
    std::map<UINT, QIcon> icons;
};

ResourceTables& tables()
{
    static ResourceTables instance;
    return instance;
}

template <class Value>
const Value* find(const std::map<UINT, Value>& table, UINT id)
{
    auto found = table.find(id);
    return found == table.end() ? nullptr : &found->second;
}

} // namespace

void RegisterString(UINT id, const std::string& text) { tables().strings[id] = text; }
void RegisterMenu(UINT id, const MenuResource& menu) { tables().menus[id] = menu; }
void RegisterAccelerators(UINT id, const AcceleratorTable& table) { tables().accelerators[id] = table; }
void RegisterDialog(const DialogTemplate& dialog) { tables().dialogs[dialog.id] = dialog; }
void RegisterIcon(UINT id, const QIcon& icon) { tables().icons[id] = icon; }

std::string LoadString(UINT id)
{
    const std::string* text = find(tables().strings, id);
    return text ? *text : std::string();
}

bool HasString(UINT id) { return find(tables().strings, id) != nullptr; }
const MenuResource* FindMenu(UINT id) { return find(tables().menus, id); }
const AcceleratorTable* FindAccelerators(UINT id) { return find(tables().accelerators, id); }
const DialogTemplate* FindDialogTemplate(UINT id) { return find(tables().dialogs, id); }

QIcon FindIcon(UINT id)
{
    const QIcon* icon = find(tables().icons, id);
    return icon ? *icon : QIcon();
}

void ClearResources() { tables() = ResourceTables(); }
