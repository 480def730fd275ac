#pragma once

#include "ProcessClock.h"
#include "engine/DownloadView.h"

#include <QStringList>
#include <optional>

// The engine's window as lines on standard output, each with the seconds since the start. It
// also marks the phases of the run (first part handed out, last part in, join begun, done) so
// the driver can tell transfer and join apart.
class PrintingView : public DownloadView {
public:
    explicit PrintingView(const JobEntries &entries) : m_entries(entries) {}

    JobEntries entries() const override { return m_entries; }
    void setEntries(const JobEntries &entries) override { m_entries = entries; }
    void setSlotStatus(int slot, const QString &text) override;
    void setOverallStatus(const QString &text) override;
    void setControlState(WindowState state) override;
    void setStopEnabled(bool) override {}
    void processPendingEvents() override {}
    void showError(const QString &text) override;
    QString chooseProjectFile() override { return {}; }

    // Set once the window went back to Idle or Stopped.
    std::optional<WindowState> endState() const { return m_endState; }
    const QString &overallStatus() const { return m_overall; }
    const QStringList &errors() const { return m_errors; }
    int progressUpdates() const { return m_progressUpdates; }

    std::optional<ProcessMark> firstPartStarted, lastPartDone, joinStarted, finished;

private:
    void print(const QString &line) const;

    JobEntries m_entries;
    QString m_overall;
    QStringList m_errors;
    std::optional<WindowState> m_endState;
    int m_progressUpdates = 0;
    double m_lastProgressPrint[2] = {-1, -1};
};
