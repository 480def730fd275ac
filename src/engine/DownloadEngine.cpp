/*
 * Keeps references to the view and the settings, not copies, so both must outlive the engine.
 */
#include "engine/DownloadEngine.h"

DownloadEngine::DownloadEngine(DownloadView &view, Settings &settings, QObject *parent)
    : QObject(parent), m_view(view), m_settings(settings)
{
}

DownloadEngine::~DownloadEngine() = default;

void DownloadEngine::btnStartClick() {}
void DownloadEngine::btnDownStopClick() {}
void DownloadEngine::btnProjectLoadClick() {}
