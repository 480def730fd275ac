#include "engine/evidence/ValidatorTrust.h"

#include <QStringList>

Discrepancies ValidatorTrust::confirmedAfter(Discrepancies differed) {
    Discrepancies ended;
    const auto count = [&](Discrepancy validator, int &flips) {
        if (differed.testFlag(validator) && ++flips == FlipsToDistrust)
            ended |= validator;
    };
    count(Discrepancy::ETag, m_etagFlips);
    count(Discrepancy::LastModified, m_lastModifiedFlips);
    return ended;
}

TrustedValidators ValidatorTrust::trusted() const {
    return {m_etagFlips < FlipsToDistrust, m_lastModifiedFlips < FlipsToDistrust};
}

int ValidatorTrust::flips(Discrepancy validator) const {
    switch (validator) {
    case Discrepancy::ETag:
        return m_etagFlips;
    case Discrepancy::LastModified:
        return m_lastModifiedFlips;
    default:
        return 0;
    }
}

QString ValidatorTrust::distrustText(Discrepancies ended, TrustedValidators stillTrusted) {
    QStringList names;
    if (ended.testFlag(Discrepancy::ETag))
        names << QStringLiteral("ETag");
    if (ended.testFlag(Discrepancy::LastModified))
        names << QStringLiteral("Last-Modified");
    QStringList checked{QStringLiteral("die Größe")};
    if (stillTrusted.etag)
        checked << QStringLiteral("ETag");
    if (stillTrusted.lastModified)
        checked << QStringLiteral("Last-Modified");
    checked << QStringLiteral("Stichproben der fertigen Teile");
    const QString last = checked.takeLast();
    const bool one = names.size() == 1;
    return QStringLiteral("%1 %2 zwischen den Antworten des Servers und %3 nicht mehr verglichen; "
                          "geprüft werden weiter %4 und %5")
        .arg(names.join(QStringLiteral(" und ")),
             one ? QStringLiteral("wechselt") : QStringLiteral("wechseln"),
             one ? QStringLiteral("wird") : QStringLiteral("werden"),
             checked.join(QStringLiteral(", ")), last);
}
