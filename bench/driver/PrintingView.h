#pragma once

#include "LinesWindow.h"
#include "ProcessClock.h"
#include "engine/job/DownloadView.h"

#include <QStringList>
#include <optional>

// The engine's window as lines on standard output, each with the seconds since the start. It
// also marks the phases of the run (first part handed out, last part in, join begun, done) so
// the driver can tell transfer and join apart. "Projekt laden" takes the project file given on the
// command line. With a window of lines, the lines are also shown there, and a progress text is
// shown as the main window shows it.
class PrintingView : public DownloadView {
public:
    PrintingView(const JobEntries &entries, const QString &projectFile, LinesWindow *lines)
        : m_entries(entries), m_projectFile(projectFile), m_lines(lines) {}

    JobEntries entries() const override { return m_entries; }
    void setEntries(const JobEntries &entries) override { m_entries = entries; }
    void setSlotStatus(int slot, const QString &text) override;
    void showProgress(int slot, const QString &text, const std::function<void()> &shown) override;
    void setOverallStatus(const QString &text) override;
    void setControlState(WindowState state) override;
    void setStopEnabled(bool enabled) override { m_stopEnabled = enabled; }
    void showError(const QString &text) override;
    // The project file given on the command line, for "Projekt laden".
    const QString &projectFile() const { return m_projectFile; }

    // Set once the window went back to Idle or Stopped.
    std::optional<WindowState> endState() const { return m_endState; }
    // Whether "Download beenden" could be clicked now.
    bool stopEnabled() const { return m_stopEnabled; }
    const QString &overallStatus() const { return m_overall; }
    const QStringList &errors() const { return m_errors; }
    int progressUpdates() const { return m_progressUpdates[0] + m_progressUpdates[1]; }
    // slot is 1 or 2
    int progressUpdates(int slot) const { return m_progressUpdates[slot - 1]; }

    std::optional<ProcessMark> firstPartStarted, lastPartDone, joinStarted, finished;

private:
    void print(const QString &line) const;

    JobEntries m_entries;
    const QString m_projectFile;
    LinesWindow *const m_lines;
    QString m_overall;
    QStringList m_errors;
    std::optional<WindowState> m_endState;
    bool m_stopEnabled = false;
    int m_progressUpdates[2] = {0, 0};
    double m_lastProgressPrint[2] = {-1, -1};
};
