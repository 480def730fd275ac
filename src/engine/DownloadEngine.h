#pragma once

#include "common/Settings.h"
#include "engine/DownloadView.h"

#include <QObject>

// Runs the one download of the program: start, scheduler, workers, join, stop and resume.
// Its handlers are called on the UI thread and throw AppError; the caller runs them guarded.
class DownloadEngine : public QObject {
    Q_OBJECT
public:
    DownloadEngine(DownloadView &view, Settings &settings, QObject *parent = nullptr);
    // Abandons running transfers and waits for their workers: closing never hangs.
    ~DownloadEngine() override;

    void btnStartClick();
    void btnDownStopClick();
    void btnProjectLoadClick();

private:
    DownloadView &m_view;
    Settings &m_settings;
};
