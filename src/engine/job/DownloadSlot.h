#pragma once

#include "engine/http/HttpClient.h"
#include "engine/http/SlotUserAgent.h"
#include "engine/plan/PartResponseCheck.h"
#include "engine/progress/SlotTransfer.h"

#include <QPointer>
#include <QThread>
#include <atomic>

// One of the two download slots: its own client (and so its own proxy and connection), the part
// in transfer and its file. The part runner alone changes it, on the UI thread: it hands a part
// out (busy), drops it (abandoned) and takes the slot back when the completion step has run.
// While `busy` is set, the worker uses the client, makes and writes the part file and counts its
// bytes; it writes nothing else.
struct DownloadSlot {
    DownloadSlot(int number, HttpClient::TimeLimits limits)
        : number(number), userAgent(slotUserAgent(number)), client(limits), transfer(number) {}

    const int number;
    const QString userAgent;
    HttpClient client;
    std::atomic<bool> busy{false};

    // The part in transfer (index from 0; -1 for a fresh look) and what the plan expects of its
    // answer; its file is the worker's own.
    int partIndex = -1;
    PartExpectation expected;
    // What the progress text of the part in transfer is made from.
    SlotTransfer transfer;

    // Body bytes received by this slot so far, counted by the worker; the tick reads it to know
    // whether any path still delivers.
    std::atomic<qint64> bytesReceived{0};
    // The plan no longer needs the part in transfer: the worker drops it as soon as it can.
    std::atomic<bool> abandoned{false};
    // bytesReceived as the tick saw it last; UI thread only.
    qint64 bytesNoted = 0;

    QPointer<QThread> downloader;
};
