#pragma once

// The program's resources: strings, menus, accelerator tables, dialog templates and
// icons by id, registered by the program before it creates windows. Registering an
// id again replaces the earlier resource.
#include "framework/AcceleratorTable.h"
#include "framework/DialogTemplate.h"
#include "framework/MenuResource.h"

#include <QIcon>

#include <string>

void RegisterString(UINT id, const std::string& text);
void RegisterMenu(UINT id, const MenuResource& menu);
void RegisterAccelerators(UINT id, const AcceleratorTable& table);
void RegisterDialog(const DialogTemplate& dialog);
void RegisterIcon(UINT id, const QIcon& icon);

// "" when there is no such string.
std::string LoadString(UINT id);
bool HasString(UINT id);
// Null when there is no such resource. Pointers stay valid until the id is
// registered again or the resources are cleared.
const MenuResource* FindMenu(UINT id);
const AcceleratorTable* FindAccelerators(UINT id);
const DialogTemplate* FindDialogTemplate(UINT id);
// A null icon when there is none.
QIcon FindIcon(UINT id);

// Forgets every resource (for tests).
void ClearResources();
