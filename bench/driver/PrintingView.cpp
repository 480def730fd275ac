#include "PrintingView.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {
const QString NoAction = QStringLiteral("Keine Aktion");
// Progress texts come many times a second; one a second is enough to watch a run.
constexpr double ProgressPrintInterval = 1.0;
} // namespace

void PrintingView::print(const QString &line) const {
    QTextStream out(stdout);
    out << QStringLiteral("[%1 s] ").arg(wallSecondsNow(), 8, 'f', 3) << line << Qt::endl;
}

void PrintingView::setSlotStatus(int slot, const QString &text) {
    if (m_lines)
        m_lines->slotLine(slot).setText(text);
    // The engine also clears both lines when the job ends, after the join: that is no part.
    if (text == NoAction && !joinStarted)
        lastPartDone = markNow();
    print(QStringLiteral("Slot %1: %2").arg(slot).arg(text));
}

void PrintingView::showProgress(int slot, const QString &text,
                                const std::function<void()> &shown) {
    ++m_progressUpdates[slot - 1];
    if (m_lines)
        m_lines->slotLine(slot).showProgress(text, shown);
    else
        shown();
    // The CPU times of all threads, which markNow() sums, are not needed here: a window that
    // shows the text pays no such system call either.
    const double now = wallSecondsNow();
    if (now - m_lastProgressPrint[slot - 1] < ProgressPrintInterval)
        return;
    m_lastProgressPrint[slot - 1] = now;
    print(QStringLiteral("Slot %1: %2").arg(slot).arg(text));
}

void PrintingView::setOverallStatus(const QString &text) {
    if (text == m_overall)
        return;
    m_overall = text;
    if (m_lines)
        m_lines->overallLine().setText(text);
    if (!firstPartStarted && text.endsWith(QLatin1String(" Teile fertiggestellt")))
        firstPartStarted = markNow();
    else if (text == QStringLiteral("Füge Teile zusammen..."))
        joinStarted = markNow();
    else if (text == QLatin1String("Download fertiggestellt"))
        finished = markNow();
    print(QStringLiteral("Status: %1").arg(text));
}

void PrintingView::setControlState(WindowState state) {
    m_stopEnabled = state == WindowState::Running;
    if (state != WindowState::Running)
        m_endState = state;
}

void PrintingView::showError(const QString &text) {
    m_errors.append(text);
    print(QStringLiteral("Fehler: %1").arg(text));
}
