#pragma once

#include "common/Settings.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>

// What one run of the driver does, from its command line.
struct DriverArgs {
    enum class Mode { Download, Resume };
    Mode mode = Mode::Download;

    // Download
    QString url;
    QString outputFile;
    Settings settings;
    bool progressText = true;
    // The lines are also shown in a window, painted as the main window paints them.
    bool window = false;
    // The free room on the disk counts as unknown, so that a plan larger than the disk can be
    // timed; no part of it is ever written in full.
    bool assumeRoom = false;
    // Prints how long each slot waited from its part's last byte to its freedom.
    bool slotTimes = false;
    int timeoutSeconds = 0; // 0: none
    // Clicks "Download beenden" this many milliseconds after the start; 0: never.
    int stopAfterMs = 0;
    // A line "stop" on standard input clicks "Download beenden": a soak stops a run at the moment
    // an event of its own says, not after a guessed time.
    bool stopOnInput = false;

    // Shorter time limits than the program's, so that a soak sees a give-up within its budget;
    // unset: the program's own.
    std::optional<std::int64_t> giveUpMs;
    std::optional<std::chrono::milliseconds> connectLimit, headLimit, bodyWindow, lookDeadline;

    // Resume: "Projekt laden" with this project file, then the same run as a download.
    QString projectFile;
};

// Parses the arguments (without the program name); nullopt after printing the usage or an error.
std::optional<DriverArgs> parseDriverArgs(const QStringList &arguments);
