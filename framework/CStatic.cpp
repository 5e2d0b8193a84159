/*
 * Lets a static control take only a QLabel as widget.
 */
#include "framework/CStatic.h"

#include <QLabel>

bool CStatic::AcceptsWidget(QWidget* widget) const { return qobject_cast<QLabel*>(widget) != nullptr; }
