#include "engine/evidence/ValidatorTrust.h"

#include <QStringList>
#include <algorithm>

namespace {

using Same = bool (*)(const QByteArray &, const QByteArray &);

} // namespace

Discrepancies ValidatorTrust::confirmed(const ResourceIdentity &recorded,
                                        const QList<ResourceIdentity> &seen) {
    Discrepancies ended;
    const auto count = [&](Flips &flips, Discrepancy validator, QByteArray ResourceIdentity::*field,
                           Same same) {
        const QByteArray &known = recorded.*field;
        bool flipped = false;
        for (const ResourceIdentity &answer : seen) {
            const QByteArray &value = answer.*field;
            if (known.isEmpty() || value.isEmpty() || same(known, value))
                continue;
            flipped = true;
            if (std::none_of(flips.values.begin(), flips.values.end(),
                             [&](const QByteArray &kept) { return same(kept, value); }))
                flips.values << value;
        }
        if (flipped && ++flips.count == FlipsToDistrust)
            ended |= validator;
    };
    count(m_etag, Discrepancy::ETag, &ResourceIdentity::etag, &ResourceIdentity::sameETag);
    count(m_lastModified, Discrepancy::LastModified, &ResourceIdentity::lastModified,
          &ResourceIdentity::sameLastModified);
    return ended;
}

AcceptedValidators ValidatorTrust::accepted() const {
    AcceptedValidators accepted;
    if (distrusts(Discrepancy::ETag))
        accepted.etags = m_etag.values;
    if (distrusts(Discrepancy::LastModified))
        accepted.lastModified = m_lastModified.values;
    return accepted;
}

bool ValidatorTrust::distrusts(Discrepancy validator) const {
    switch (validator) {
    case Discrepancy::ETag:
        return m_etag.count >= FlipsToDistrust;
    case Discrepancy::LastModified:
        return m_lastModified.count >= FlipsToDistrust;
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
