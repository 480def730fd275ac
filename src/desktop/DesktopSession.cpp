#include "desktop/DesktopSession.h"

#include "common/TickCount.h"

#include <QFileInfo>

namespace {

QString fileNameOf(const QString &outputFile) {
    return QFileInfo(outputFile).fileName();
}

WakeRule::Clock clockOf(const DesktopSession::Options &options) {
    return options.clock ? options.clock : WakeRule::Clock(steadyMilliseconds);
}

} // namespace

DesktopSession::DesktopSession(DesktopBuses buses, std::function<bool()> windowActive,
                               QObject *parent)
    : DesktopSession(std::move(buses), std::move(windowActive), Options{}, parent) {}

DesktopSession::DesktopSession(DesktopBuses buses, std::function<bool()> windowActive,
                               Options options, QObject *parent)
    : QObject(parent), m_windowActive(std::move(windowActive)),
      m_wake(clockOf(options), options.restLimitMs), m_inhibitor(buses, clockOf(options)),
      m_notifier(buses.session), m_launcher(buses.session) {
    connect(&m_notifier, &EndNotifier::activated, this, &DesktopSession::raiseWindow);
}

void DesktopSession::jobActive(const JobActivity &activity) {
    if (m_closed)
        return;
    if (m_wake.active(activity))
        m_inhibitor.hold(
            QStringLiteral("Zelvane lädt %1 herunter").arg(fileNameOf(activity.outputFile)));
    else
        m_inhibitor.release();
    if (activity.size > 0)
        m_launcher.show(double(activity.joining ? activity.size : activity.bytesComplete) /
                        double(activity.size));
}

void DesktopSession::jobEnded(const JobEnd &end) {
    if (m_closed)
        return;
    endJob();
    if (end.byUser || m_windowActive())
        return;
    const QString name = fileNameOf(end.outputFile);
    if (end.finished)
        m_notifier.announce(QStringLiteral("Download fertiggestellt"), name);
    else
        m_notifier.announce(QStringLiteral("Downloads abgebrochen"),
                            end.cause.isEmpty() ? name
                                                : QStringLiteral("%1: %2.").arg(name, end.cause));
}

void DesktopSession::windowClosing() {
    endJob();
    m_closed = true;
}

void DesktopSession::endJob() {
    m_wake.ended();
    m_inhibitor.endJob();
    m_launcher.clear();
}
