#include "engine/evidence/ValidatorTrust.h"

#include <QStringList>
#include <algorithm>

namespace {

using Same = bool (*)(const QByteArray &, const QByteArray &);

bool among(const QList<QByteArray> &values, const QByteArray &value, Same same) {
    return std::any_of(values.begin(), values.end(),
                       [&](const QByteArray &kept) { return same(kept, value); });
}

} // namespace

ValidatorTrust::Sighting ValidatorTrust::saw(const ResourceIdentity &recorded,
                                             const ResourceIdentity &seen, Stamp asked) {
    Sighting sighting;
    const Stamp arrived = ++m_order;
    const auto track = [&](Track &t, Discrepancy validator, QByteArray ResourceIdentity::*field,
                           Same same) {
        const QByteArray &home = recorded.*field;
        const QByteArray &value = seen.*field;
        if (home.isEmpty() || value.isEmpty())
            return;
        if (!same(home, value) && !among(t.values, value, same)) {
            // Values that only ever follow each other, a new one after another, are no node's:
            // they came back to nothing the job knew.
            if (t.run++ == 0)
                t.runSince = arrived;
            if (!among(t.fresh, value, same))
                t.fresh << value;
            if (t.run >= SightingsOfAChange)
                sighting.changed |= validator;
            return;
        }
        bool flipped = false;
        if (t.run > 0) {
            if (asked < t.runSince)
                return;
            // A known value back after the new ones: they are the cluster's other nodes.
            t.values << t.fresh;
            t.fresh.clear();
            t.run = 0;
            flipped = true;
        } else {
            flipped = !same(t.latest.isEmpty() ? home : t.latest, value);
        }
        t.latest = value;
        if (flipped && ++t.flips == FlipsToDistrust)
            sighting.ended |= validator;
    };
    track(m_etag, Discrepancy::ETag, &ResourceIdentity::etag, &ResourceIdentity::sameETag);
    track(m_lastModified, Discrepancy::LastModified, &ResourceIdentity::lastModified,
          &ResourceIdentity::sameLastModified);
    return sighting;
}

Discrepancies ValidatorTrust::undecided() const {
    Discrepancies waiting;
    if (m_etag.run > 0)
        waiting |= Discrepancy::ETag;
    if (m_lastModified.run > 0)
        waiting |= Discrepancy::LastModified;
    return waiting;
}

AcceptedValidators ValidatorTrust::accepted() const {
    AcceptedValidators accepted;
    if (distrusts(Discrepancy::ETag))
        accepted.etags = m_etag.values;
    if (distrusts(Discrepancy::LastModified))
        accepted.lastModified = m_lastModified.values;
    return accepted;
}

void ValidatorTrust::resumeWith(const AcceptedValidators &accepted) {
    const auto take = [](Track &track, const QList<QByteArray> &values) {
        if (values.isEmpty())
            return;
        track.values = values;
        track.flips = FlipsToDistrust;
    };
    take(m_etag, accepted.etags);
    take(m_lastModified, accepted.lastModified);
}

bool ValidatorTrust::distrusts(Discrepancy validator) const {
    switch (validator) {
    case Discrepancy::ETag:
        return m_etag.flips >= FlipsToDistrust;
    case Discrepancy::LastModified:
        return m_lastModified.flips >= FlipsToDistrust;
    default:
        return false;
    }
}

bool ValidatorTrust::noneLeft(const ResourceIdentity &recorded) const {
    const bool etag = !recorded.etag.isEmpty();
    const bool lastModified = !recorded.lastModified.isEmpty();
    return (etag || lastModified) && (!etag || distrusts(Discrepancy::ETag)) &&
           (!lastModified || distrusts(Discrepancy::LastModified));
}

QString ValidatorTrust::distrustText(Discrepancies ended, const ResourceIdentity &recorded) const {
    QStringList names;
    if (ended.testFlag(Discrepancy::ETag))
        names << QStringLiteral("ETag");
    if (ended.testFlag(Discrepancy::LastModified))
        names << QStringLiteral("Last-Modified");
    const bool one = names.size() == 1;
    QString text = QStringLiteral("%1 %2 zwischen den Antworten des Servers: die schon gesehenen "
                                  "Werte werden nicht mehr verglichen, ein neuer Wert schon; ")
                       .arg(names.join(QStringLiteral(" und ")),
                            one ? QStringLiteral("wechselt") : QStringLiteral("wechseln"));
    // Only what the server sends can be checked: a validator it never sent is not named.
    QStringList checked{QStringLiteral("die Größe")};
    if (!recorded.etag.isEmpty() && !distrusts(Discrepancy::ETag))
        checked << QStringLiteral("ETag");
    if (!recorded.lastModified.isEmpty() && !distrusts(Discrepancy::LastModified))
        checked << QStringLiteral("Last-Modified");
    if (noneLeft(recorded))
        return text + QStringLiteral("geprüft werden weiter %1 und Stichproben der fertigen "
                                     "Teile, bei jedem %2. Teil und vor dem Zusammenfügen")
                          .arg(checked.join(QStringLiteral(", ")))
                          .arg(PartsBetweenSamples);
    return text + QStringLiteral("geprüft werden weiter %1 und, bei jeder abweichenden Antwort, "
                                 "Stichproben der fertigen Teile")
                      .arg(checked.join(QStringLiteral(", ")));
}
