#include "SoakSummary.h"

#include <QRegularExpression>
#include <QStringList>

void SoakSummary::add(quint64 seed, const SoakRun::Outcome &outcome) {
    ++m_runs;
    m_driverRuns += outcome.driverRuns;
    m_completed += outcome.completed ? 1 : 0;
    m_breachingRuns += outcome.breaches.isEmpty() ? 0 : 1;
    for (auto it = outcome.faultsFired.begin(); it != outcome.faultsFired.end(); ++it)
        m_faults[it.key()] += it.value();
    for (const Breach &b : outcome.breaches) {
        auto &seeds = m_breaches[b.invariant];
        if (!seeds.contains(seed))
            seeds << seed;
    }
    // Notes differ only in their numbers: counted by their words.
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    for (const QString &n : outcome.notes)
        ++m_notes[QString(n).replace(digits, QStringLiteral("N"))];
}

QString SoakSummary::markdown(double minutes) const {
    QStringList out;
    out << QStringLiteral("Soak: %1 jobs (%2 driver runs) in %3 minutes, %4 complete, %5 with "
                          "a breach.")
               .arg(m_runs)
               .arg(m_driverRuns)
               .arg(minutes, 0, 'f', 1)
               .arg(m_completed)
               .arg(m_breachingRuns)
        << QString() << QStringLiteral("| fault kind | injected |") << QStringLiteral("|---|---|");
    for (const FaultKind k : AllFaultKinds)
        out << QStringLiteral("| %1 | %2 |").arg(nameOf(k)).arg(m_faults.value(k));
    out << QString() << QStringLiteral("| breached rule | jobs | seeds |")
        << QStringLiteral("|---|---|---|");
    if (m_breaches.isEmpty())
        out << QStringLiteral("| none | 0 | |");
    for (auto it = m_breaches.begin(); it != m_breaches.end(); ++it) {
        QStringList seeds;
        for (const quint64 s : it.value().mid(0, 12))
            seeds << QString::number(s);
        if (it.value().size() > 12)
            seeds << QStringLiteral("…");
        out << QStringLiteral("| %1 | %2 | %3 |")
                   .arg(it.key())
                   .arg(it.value().size())
                   .arg(seeds.join(QLatin1Char(' ')));
    }
    if (!m_notes.isEmpty()) {
        out << QString() << QStringLiteral("Notes:");
        for (auto it = m_notes.begin(); it != m_notes.end(); ++it)
            out << QStringLiteral("- %1 (%2×)").arg(it.key()).arg(it.value());
    }
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
