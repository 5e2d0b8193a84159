/*
 * Accepts any QAbstractButton, check boxes included, and refuses a null widget.
 */
#include "framework/CButton.h"

#include <QAbstractButton>

bool CButton::AcceptsWidget(QWidget* widget) const { return qobject_cast<QAbstractButton*>(widget) != nullptr; }
