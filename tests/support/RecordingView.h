#pragma once

#include "engine/job/DownloadView.h"

#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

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
    // Progress texts shown so far, per slot. While `holdProgress` is set, a line keeps the word
    // that it can take the next text until releaseProgress().
    int progressTexts[2] = {0, 0};
    bool holdProgress = false;

    JobEntries entries() const override { return jobEntries; }
    void setEntries(const JobEntries &e) override { jobEntries = e; }
    void setSlotStatus(int slot, const QString &text) override { slotStatus[slot - 1] = text; }
    void showProgress(int slot, const QString &text, const std::function<void()> &shown) override {
        setSlotStatus(slot, text);
        ++progressTexts[slot - 1];
        if (holdProgress)
            m_held.push_back(shown);
        else
            shown();
    }
    void releaseProgress() {
        holdProgress = false;
        for (const auto &shown : std::exchange(m_held, {}))
            shown();
    }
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

private:
    std::vector<std::function<void()>> m_held;
};

// Handles events until `done` holds or the time is up; returns whether it holds.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 30000);
