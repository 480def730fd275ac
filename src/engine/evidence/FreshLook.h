#pragma once

#include "engine/disk/ByteSample.h"
#include "engine/http/HttpRequest.h"
#include "engine/plan/Discrepancy.h"
#include "engine/plan/ResourceIdentity.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class HttpClient;

// A second look at the resource, the network half of the evidence rules: one request, whose
// answer the rules judge. Either a sample of bytes the job already holds, held against the
// recorded identity and against the bytes on disk, or the one byte right past an end that an
// answer claimed. The rules' deadline gives it up from outside (the client's cancel or abort):
// a look given up has no verdict.
class FreshLook {
public:
    enum class Verdict {
        // The resource is the recorded one: its validators agree, or its bytes do.
        Same,
        // The resource is another: a validator, the size or the bytes differ, or a 416 says it
        // no longer holds bytes the job has.
        Changed,
        // No verdict: the path failed, the look was given up, or the answer gave nothing to
        // compare.
        Unknown,
    };
    struct Result {
        Verdict verdict = Verdict::Unknown;
        // Changed: what differs in a few German words; Unknown: why there is no verdict.
        QString reason;
        // Changed: everything found different.
        Discrepancies differs;
        // What the answer told of the resource.
        ResourceIdentity seen;
        // The sample's bytes came and were compared, and whether they agreed.
        bool bytesCompared = false;
        bool bytesAgree = false;

        // Changed, but only in a validator while the bytes agreed: a cluster's other node may
        // have answered, or a new version that left these bytes alone. A sample elsewhere may
        // still show a change; the order of the answers decides the rest.
        bool onlyValidatorsDiffer() const {
            return verdict == Verdict::Changed &&
                   !(differs & ~(Discrepancy::ETag | Discrepancy::LastModified)) && bytesCompared &&
                   bytesAgree;
        }
    };
    // What the server says of the byte right past a claimed end, and of the one before it.
    struct EndResult {
        enum class Kind {
            PastEnd,    // the byte before is there, the byte itself not: the resource ends there
            Present,    // the byte came: the resource goes on
            EndsBefore, // not even the byte before is there (a 416): it ends earlier
            Unknown,    // no verdict
        };
        Kind kind = Kind::Unknown;
        QString reason;
    };

    // A server without ranges sends the whole resource; it is read for the sample only this far.
    static constexpr qint64 MaxWholeBodyPrefix = 8 * 1000 * 1000;

    // `client` is a slot's, set up with its proxy and the job's credentials; it is used only
    // while no part runs over it. Its progress events stay quiet during the look.
    FreshLook(HttpClient &client, QString url, QByteArray userAgent);

    // Asks for exactly the sample's range and judges the answer; a validator fits when it is the
    // recorded one or `accepted`. Blocks the calling thread; a failing path gives Unknown.
    Result look(const ResourceIdentity &recorded, const ByteSample &sample,
                const AcceptedValidators &accepted = {}) const;
    // Asks for the byte at `byte` and the one before it: an end is there only when the one
    // before is and the byte itself is not. (A 416 for the byte alone could not tell a resource
    // that ends there from one that shrank below it.)
    EndResult endAt(qint64 byte) const;

private:
    // Why a request brought no answer to judge.
    struct Failure {
        QString reason;
        // The answer's status outside 2xx, and its Content-Range; 0 when none came.
        int status = 0;
        QByteArray contentRange;
    };
    // Runs the request, the slot's progress events quiet.
    std::optional<Failure> fetch(const HttpRequest &request,
                                 const std::function<void(const char *, qsizetype)> &sink) const;

    HttpClient &m_client;
    QString m_url;
    QByteArray m_userAgent;
};
