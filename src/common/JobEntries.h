#pragma once

#include <QString>

// The four entries of the main window that describe a download.
struct JobEntries {
    QString url;
    QString user;
    QString password;
    QString outputFile;

    bool operator==(const JobEntries &) const = default;
};
