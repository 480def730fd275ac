/*
 * Holds off suspend through asynchronous D-Bus calls, as a small state machine around m_wanted and
 * m_asking. hold() asks the portal, an error there leads on to logind, and an error there too
 * starts the pause before the next attempt. An answer that arrives after release() is stored first
 * and then dropped, so the inhibition it brought does not outlive the wish for it.
 */
#include "desktop/SleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
constexpr uint PortalSuspend = 4;
// An answer that does not come within this time counts as none.
constexpr int AnswerTimeoutMs = 10000;

} // namespace

SleepInhibitor::SleepInhibitor(DesktopBuses buses, Clock clock, QObject *parent)
    : QObject(parent), m_buses(std::move(buses)), m_clock(std::move(clock)) {}

SleepInhibitor::~SleepInhibitor() {
    release();
}

void SleepInhibitor::hold(const QString &reason) {
    // Set before the early returns: after a release() during a pending call, this alone decides
    // that the answer is kept.
    m_wanted = true;
    if (m_asking || !m_portalRequest.path().isEmpty() || m_logindLock.isValid())
        return;
    // With a refusal at 10000 ms, calls up to 69999 ms return here and the one at 70000 ms asks
    // again.
    if (m_refusedAtMs && m_clock() - *m_refusedAtMs < RetryAfterMs)
        return;
    m_refusedAtMs.reset();
    askPortal(reason);
}

void SleepInhibitor::release() {
    // A pending call is not cancelled, and m_asking stays set; the answer's handler finds the wish
    // gone and drops what it received.
    m_wanted = false;
    dropHeld();
}

void SleepInhibitor::endJob() {
    release();
    m_refusedAtMs.reset();
    // Answers still on their way carry the old number, so refused() ignores them.
    ++m_job;
}

void SleepInhibitor::refused(int job) {
    if (job == m_job)
        m_refusedAtMs = m_clock();
}

void SleepInhibitor::dropHeld() {
    // An empty path means that the portal holds nothing, which makes a repeated call harmless.
    if (!m_portalRequest.path().isEmpty()) {
        // Closing the request ends the inhibition; no answer is awaited.
        m_buses.session.send(QDBusMessage::createMethodCall(
            PortalService, m_portalRequest.path(), QStringLiteral("org.freedesktop.portal.Request"),
            QStringLiteral("Close")));
        m_portalRequest = QDBusObjectPath();
    }
    // The last copy of the descriptor closes it, and logind lets the machine sleep.
    m_logindLock = QDBusUnixFileDescriptor();
}

void SleepInhibitor::askPortal(const QString &reason) {
    if (!m_buses.session.isConnected()) {
        askLogind(reason);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        PortalService, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    call << QString() << PortalSuspend << QVariantMap{{QStringLiteral("reason"), reason}};
    m_asking = true;
    auto *watcher =
        new QDBusPendingCallWatcher(m_buses.session.asyncCall(call, AnswerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, reason, job = m_job](QDBusPendingCallWatcher *w) {
                portalAnswered(w, reason, job);
            });
}

void SleepInhibitor::portalAnswered(QDBusPendingCallWatcher *call, const QString &reason, int job) {
    call->deleteLater();
    // Cleared before the fallback below, because askLogind() sets it again for its own call.
    m_asking = false;
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    if (reply.isError()) {
        // No portal, or one without this interface: logind decides on suspend itself.
        if (m_wanted)
            askLogind(reason);
        else
            refused(job);
        return;
    }
    // Stored before the wish is tested, because dropHeld() gives back only what the members hold.
    m_portalRequest = reply.value();
    if (!m_wanted)
        dropHeld();
}

// The job number is read afresh rather than passed on from the portal's answer: if a new job has
// called hold() meanwhile, a refusal by logind counts for that job.
void SleepInhibitor::askLogind(const QString &reason) {
    if (!m_buses.system.isConnected()) {
        refused(m_job);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Zelvane") << reason
         << QStringLiteral("block");
    m_asking = true;
    auto *watcher =
        new QDBusPendingCallWatcher(m_buses.system.asyncCall(call, AnswerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, job = m_job](QDBusPendingCallWatcher *w) { logindAnswered(w, job); });
}

void SleepInhibitor::logindAnswered(QDBusPendingCallWatcher *call, int job) {
    call->deleteLater();
    m_asking = false;
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
    // Without logind either, the machine sleeps as its settings say; the download goes on.
    if (reply.isError()) {
        refused(job);
        return;
    }
    m_logindLock = reply.value();
    if (!m_wanted)
        dropHeld();
}
