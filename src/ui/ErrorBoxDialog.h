#pragma once

#include <QString>

class QWidget;

// The error box (title "Zelvane") for a failed handler of `window`, modal and transient for that
// window, so that the window manager keeps it in front of the window and gives the window back
// its place when it closes.
void showErrorBox(QWidget *window, const QString &text);
