#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// What the engine tells the desktop of its job while nobody watches the window: that the job is
// alive and whether bytes move, and how it ended. Plain values; the engine emits them, the
// desktop pieces (src/desktop) act on them.

// Sent at every scheduler tick while a job holds (running, or stopping with parts in transfer),
// and once when its join begins.
struct JobActivity {
    // The output file as the user chose it.
    QString outputFile;
    // Body bytes that arrived over both slots since the plan was made or resumed: it grows while
    // bytes flow, and stands still while both paths rest.
    qint64 bytesReceived = 0;
    // Bytes of the output that are complete, out of `size`; -1 when the size is not known.
    qint64 bytesComplete = 0;
    qint64 size = -1;
    // The join runs: the disk works, though no byte arrives.
    bool joining = false;
};

// Sent once when a job has ended: joined, or stopped (with or without a project file for
// "Projekt laden"). A closing window ends no job in this sense.
struct JobEnd {
    QString outputFile;
    // "Download fertiggestellt"
    bool finished = false;
    // The user clicked "Download beenden": nobody needs to be told.
    bool byUser = false;
    // For a stop the user did not ask for: what happened, in a few words.
    QString cause;
};

Q_DECLARE_METATYPE(JobActivity)
Q_DECLARE_METATYPE(JobEnd)
