#pragma once

// The inside of TestHttpServer, shared by its source files.
#include "TestHttpServer.h"

#include "common/PosixIo.h"
#include "engine/http/WakeupEvent.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <thread>

struct TestResource {
    QByteArray body;
    ResourceOptions options;
};

// A response split where a fault may cut it: the head and the body.
struct TestReply {
    QByteArray head;
    QByteArray body;
    bool closeAfter = false;
    // After the body, filler bytes follow until the client goes (EndlessRange).
    bool endless = false;
};

struct TestHttpServer::State {
    struct Connection {
        int number = 0;
        UniqueFd fd;
        bool idle = false;
        bool closeWhenIdle = false;
        std::atomic<bool> done{false};
        std::thread thread;
    };

    Mode mode = Mode::Origin;
    UniqueFd listener;
    quint16 port = 0;
    WakeupEvent stop;
    std::thread acceptThread;

    mutable std::mutex mutex; // guards everything below: tests change settings while serving
    std::map<QByteArray, TestResource> resources;
    QByteArray expectedAuthorization;
    Handler handler;
    FaultPicker faults;
    std::optional<std::mt19937> random;
    int closeMidBodyPercent = 0;
    int status503Percent = 0;
    int faultCount = 0;
    qint64 throttle = 0;
    std::chrono::milliseconds trickleInterval{20};
    bool keepAlive = true;
    std::vector<RecordedRequest> requests;
    mutable std::condition_variable requestArrived; // with `mutex`, at every new request
    RequestHook requestHook;
    BodyHook bodyHook;
    qint64 bodyBytesSent = 0;
    std::list<std::unique_ptr<Connection>> connections;
    int connectionCounter = 0;

    void acceptLoop();
    void serve(Connection &connection);
    // Waits for the socket (and the stop event); false when stopping or on error.
    bool waitFor(int fd, short events, int timeoutMs = -1) const;
    // Sleeps; false when the server stops meanwhile.
    bool pause(std::chrono::milliseconds duration) const;
    bool sendAll(int fd, const char *data, qsizetype size, qint64 bytesPerSecond) const;
    bool sendAll(int fd, const QByteArray &bytes, qint64 bytesPerSecond = 0) const {
        return sendAll(fd, bytes.constData(), bytes.size(), bytesPerSecond);
    }
    // Reads one request head; nullopt when the peer closed or the server stops.
    std::optional<QByteArray> readRequest(Connection &connection, QByteArray &pending);
    RecordedRequest record(const QByteArray &raw, int connectionNumber);
    Fault pickFault(const RecordedRequest &request);
    // The reply to a request, from the handler, the proxy or the resources; `fault` may
    // change it (ShortRange, CookieFlood).
    TestReply replyFor(const RecordedRequest &request, Fault fault, int clientFd);
    TestReply normalReply(const RecordedRequest &request, Fault fault);
    TestReply proxyReply(const RecordedRequest &request, int clientFd);
    // Serves a fault that needs no reply; false when the connection ends.
    bool serveBareFault(Fault fault, int fd);
    // Sends a normal reply's body, telling the body hook as it goes; false when the connection
    // ends.
    bool sendBody(int fd, const QByteArray &body, qint64 rate);
    // Sends a reply as the fault says; false when the connection ends.
    bool sendReply(int fd, const TestReply &reply, Fault fault);
    void reapFinished();
};

// Every fault that answers without looking at the request.
bool isBareFault(TestHttpServer::Fault fault);
