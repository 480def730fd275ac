#pragma once

#include <QList>
#include <QString>
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>

class QDialog;
class QWidget;

// What the X server holds about a window, read over the application's own connection: the
// properties that a window manager reads (set by the toolkit and by us) and those it writes back.

// The application's connection to the X display; nullptr when not on X.
xcb_connection_t *xConnection();
xcb_atom_t xAtom(const char *name);
xcb_window_t xWindow(const QWidget &window);
xcb_window_t xRootWindow();

// A property of 32-bit items (cardinals, atoms, windows); empty when not set.
QList<std::uint32_t> xProperty32(xcb_window_t window, const char *name);
// A UTF-8 text property such as _NET_WM_NAME.
QString xTextProperty(xcb_window_t window, const char *name);

// Runs `open`, which shows a modal dialog and waits for it. While it waits, `inspect` is called
// with the dialog every 20 ms until it returns true (the dialog is shown as far as the test
// needs) or `timeoutMs` has passed; then the dialog is closed.
void inspectModalDialog(const std::function<void()> &open,
                        const std::function<bool(QDialog &)> &inspect, int timeoutMs = 10000);
