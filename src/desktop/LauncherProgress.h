#pragma once

#include <QDBusConnection>

// The progress on the program's launcher or task-bar entry, as docks and task managers of several
// desktops read it: the signal com.canonical.Unity.LauncherEntry.Update for the desktop file
// org.zelvane.Zelvane.desktop. A signal, not a call: without a listener nothing happens.
class LauncherProgress {
public:
    explicit LauncherProgress(QDBusConnection session);

    // `fraction` from 0 to 1; sent when it moved by at least a thousandth.
    void show(double fraction);
    // No progress on the entry; sent only when one is shown.
    void clear();

private:
    void send(double fraction, bool visible);

    QDBusConnection m_bus;
    bool m_visible = false;
    double m_fraction = -1;
};
