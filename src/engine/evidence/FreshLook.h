#pragma once

#include "engine/disk/ByteSample.h"
#include "engine/plan/Discrepancy.h"
#include "engine/plan/ResourceIdentity.h"

#include <QByteArray>
#include <QString>

class HttpClient;

// A second look at the resource after an answer that did not fit it: one request for a sample
// of bytes the job already holds, whose answer is held against the recorded identity and whose
// bytes are held against those on disk. A single odd answer (a cluster's node, a proxy's page)
// is no verdict; what this look finds is.
class FreshLook {
public:
    enum class Verdict {
        // The resource is the recorded one: its validators agree, or its bytes do.
        Same,
        // The resource is another: a trusted validator, the size or the bytes differ.
        Changed,
        // No verdict: the path failed, or the answer gave nothing to compare.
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
        // have answered, so a sample elsewhere in the file decides.
        bool onlyValidatorsDiffer() const {
            return verdict == Verdict::Changed &&
                   !(differs & ~(Discrepancy::ETag | Discrepancy::LastModified)) && bytesCompared &&
                   bytesAgree;
        }
    };

    // A server without ranges sends the whole resource; it is read for the sample only this far.
    static constexpr qint64 MaxWholeBodyPrefix = 8 * 1000 * 1000;

    // `client` is a slot's, set up with its proxy and credentials; it is used only while no part
    // runs over it. Its progress events stay quiet during the look.
    FreshLook(HttpClient &client, QString url, QByteArray userAgent);

    // Asks for exactly the sample's range and judges the answer. Validators that are no longer
    // trusted are not compared. Blocks the calling thread; a failing path gives Unknown.
    Result look(const ResourceIdentity &recorded, const ByteSample &sample,
                TrustedValidators trusted = {}) const;

private:
    HttpClient &m_client;
    QString m_url;
    QByteArray m_userAgent;
};
