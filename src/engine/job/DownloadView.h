#pragma once

#include "common/ErrorBox.h"
#include "common/JobEntries.h"

#include <QString>
#include <functional>

// Which controls of the main window are enabled.
enum class WindowState { Idle, Running, Stopped };

// What the download engine needs of the main window. The engine never touches a widget; the
// window implements this, tests implement it with a recorder. Called on the UI thread only.
class DownloadView {
public:
    virtual ~DownloadView() = default;

    virtual JobEntries entries() const = 0;
    virtual void setEntries(const JobEntries &entries) = 0;

    // slot is 1 or 2
    virtual void setSlotStatus(int slot, const QString &text) = 0;
    // A worker's progress text for the slot's line. `shown` runs on the UI thread once the line
    // can take the next text. A window lets a frame of its screen pass first: a fast transfer
    // then changes the line as often as the screen can show it, and no report waits for it. A
    // view without a screen runs it at once.
    virtual void showProgress(int slot, const QString &text, const std::function<void()> &shown) {
        setSlotStatus(slot, text);
        shown();
    }
    virtual void setOverallStatus(const QString &text) = 0;
    // What the overall line leaves out, for its tooltip and accessible description; the next
    // text on the line drops it.
    virtual void setOverallDetails(const QString &details) { (void)details; }
    virtual void setControlState(WindowState state) = 0;
    // "Download beenden" alone, for the moments between the states.
    virtual void setStopEnabled(bool enabled) = 0;

    // Shows the error box with a finished text.
    virtual void showError(const QString &text) = 0;

    // Runs a handler, a tick or a queued step: an error that ends it goes to the error box and
    // no further. The one guard of the window and the engine.
    void guarded(const std::function<void()> &handler) {
        runGuarded([this](const QString &text) { showError(text); }, handler);
    }

    // Called again and again while the size probe holds the window: lets a request to close
    // the window and a click on "Download beenden" through (either ends the probe) and holds
    // back every other click and every timer. A view without a window of its own has nothing
    // to let through.
    virtual void passCloseRequests() {}
};
