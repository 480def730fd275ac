#pragma once

#include "common/ErrorBox.h"
#include "desktop/DesktopBuses.h"

#include <QString>
#include <functional>

// What the main window reaches outside itself. Every member left empty takes the real thing (a
// modal dialog, the folder chosen for config.dat and Project.dat, the per-user store); window
// tests fill them so that nothing blocks and nothing touches the user's files.
struct MainFormHooks {
    // Shows a finished error-box text.
    ErrorSink showError;
    // The save dialog, opened in `folder` and offered a file name; returns the chosen path, or
    // empty when cancelled.
    std::function<QString(const QString &folder, const QString &proposedName)> chooseSaveFile;
    // The open dialog for project files, opened in `folder`; returns the chosen path, or empty
    // when cancelled.
    std::function<QString(const QString &folder)> chooseOpenFile;
    // Folder of config.dat and Project.dat, with its trailing delimiter.
    QString appDir;
    // File of the per-user store that holds the window position.
    QString registryFile;
    // The buses over which the desktop keeps the machine awake and hears of the job's end.
    std::function<DesktopBuses()> desktopBuses;
};
