#pragma once

#include "desktop/DesktopBuses.h"
#include "desktop/EndNotifier.h"
#include "desktop/LauncherProgress.h"
#include "desktop/SleepInhibitor.h"
#include "desktop/WakeRule.h"
#include "engine/job/JobReport.h"

#include <QObject>
#include <functional>

// What the desktop learns of the job while its user is away: the machine stays awake while bytes
// move (WakeRule), the launcher shows the progress of a job of known size, and the end of a job
// the user did not stop is announced when the window is not the active one.
class DesktopSession : public QObject {
    Q_OBJECT
public:
    struct Options {
        WakeRule::Clock clock;
        std::int64_t restLimitMs = WakeRule::DefaultRestLimitMs;
    };

    // `windowActive` tells whether the main window is the active window now.
    DesktopSession(DesktopBuses buses, std::function<bool()> windowActive,
                   QObject *parent = nullptr);
    DesktopSession(DesktopBuses buses, std::function<bool()> windowActive, Options options,
                   QObject *parent = nullptr);

    void jobActive(const JobActivity &activity);
    void jobEnded(const JobEnd &end);
    // Nothing is held or shown any more, and nothing is announced.
    void windowClosing();

signals:
    // The user clicked the notification of a job's end.
    void raiseWindow();

private:
    void endJob();

    std::function<bool()> m_windowActive;
    WakeRule m_wake;
    SleepInhibitor m_inhibitor;
    EndNotifier m_notifier;
    LauncherProgress m_launcher;
    bool m_closed = false;
};
