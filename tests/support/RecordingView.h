#pragma once

#include "engine/job/DownloadView.h"

#include <QStringList>
#include <functional>

// The engine's window, recorded: what it shows, which state it is in, which errors it raised.
class RecordingView : public DownloadView {
public:
    JobEntries jobEntries;
    QString slotStatus[2] = {QStringLiteral("Keine Aktion"), QStringLiteral("Keine Aktion")};
    QString overallStatus = QStringLiteral("Keine Aktion");
    // What the overall line leaves out for its tooltip.
    QString overallDetails;
    QStringList overallHistory;
    WindowState state = WindowState::Idle;
    bool stopEnabled = false;
    QStringList errors;
    // Runs while the size probe waits, as the window's clicks would.
    std::function<void()> whileProbing;

    JobEntries entries() const override { return jobEntries; }
    void setEntries(const JobEntries &e) override { jobEntries = e; }
    void setSlotStatus(int slot, const QString &text) override { slotStatus[slot - 1] = text; }
    void setOverallStatus(const QString &text) override {
        overallStatus = text;
        overallDetails.clear();
        if (overallHistory.isEmpty() || overallHistory.last() != text)
            overallHistory.append(text);
    }
    void setOverallDetails(const QString &details) override { overallDetails = details; }
    void setControlState(WindowState s) override {
        state = s;
        stopEnabled = s == WindowState::Running;
    }
    void setStopEnabled(bool enabled) override { stopEnabled = enabled; }
    void showError(const QString &text) override { errors.append(text); }
    void passCloseRequests() override {
        if (whileProbing)
            whileProbing();
    }
};

// Handles events until `done` holds or the time is up; returns whether it holds.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 30000);
