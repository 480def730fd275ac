/*
 * Judges finished driver runs against the scenario and every version the server's file ever had,
 * and returns a breach with a readable explanation for each broken rule. Most checks look at one
 * run: they compare its part snapshots from before and after, its logged requests, its exit code
 * and its last status. The reason check also needs the faults of earlier runs, since their damage
 * may show only later. The checks leave cases to one another, so a run without an exit code, for
 * instance, is reported by the stand-still check and skipped by those on reasons and resumes.
 */
#include "SoakInvariants.h"

#include <QMap>
#include <algorithm>

namespace {

// A look samples at most this much of a part; a request for more is a part's fetch.
constexpr qint64 LookSampleBytes = 64 * 1024;

bool any(const QList<FaultKind> &faults, std::initializer_list<FaultKind> kinds) {
    return std::any_of(faults.begin(), faults.end(), [&](FaultKind f) {
        return std::find(kinds.begin(), kinds.end(), f) != kinds.end();
    });
}

} // namespace

SoakInvariants::SoakInvariants(const SoakScenario &scenario, const ServerFile &file)
    : m_scenario(scenario), m_file(file) {}

bool SoakInvariants::wholeByLength(const PartState &state) const {
    // Without a told size, a short part may be the file's last or an unfinished one. Of 12,000,000
    // bytes in parts of 5,000,000, the third part, 2,000,000 long, counts as whole only when the
    // size is told.
    return m_scenario.sizeTold || state.size == partBytes();
}

QList<Breach> SoakInvariants::completeOnlyAsAWholeVersion(const DriverRun &run) const {
    // Either sign is enough, so a run that showed the final message but ended with another exit
    // code is checked too.
    const bool saysComplete =
        run.exitCode == 0 || run.finalStatus == QLatin1String("Download fertiggestellt");
    if (!saysComplete)
        return {};
    if (!run.output)
        return {{QStringLiteral("complete-only-as-a-whole-version"),
                 QStringLiteral("run %1 says complete, but there is no output").arg(run.number)}};
    if (m_file.isWholeVersion(*run.output))
        return {};
    // The sizes of all versions go into the message, to tell an output of wrong length from one
    // with wrong or mixed bytes.
    QStringList sizes;
    for (const auto &v : m_file.versions())
        sizes << QString::number(v.bytes.size());
    return {{QStringLiteral("complete-only-as-a-whole-version"),
             QStringLiteral("run %1 says complete with %2 bytes that are no version of the "
                            "server's file (versions of %3 bytes)")
                 .arg(run.number)
                 .arg(run.output->size())
                 .arg(sizes.join(QStringLiteral(", ")))}};
}

QList<Breach> SoakInvariants::noFinishedPartDeleted(const DriverRun &run) const {
    // A completed run has joined its parts, so missing part files are no loss.
    if (run.completed())
        return {};
    QList<Breach> breaches;
    const auto &after = run.after.parts();
    for (auto it = run.before.parts().begin(); it != run.before.parts().end(); ++it) {
        // Only parts that were good at the start are protected; a damaged or unfinished one may
        // go.
        if (!it->correct || !wholeByLength(*it))
            continue;
        const int part = it.key();
        const auto now = after.find(part);
        // Only the length is compared: this check is about lost parts, not about changed bytes.
        if (now != after.end() && now->size == it->size)
            continue;
        // Fetched again in this run: whether that was right is the next check's to say.
        const qint64 start = qint64(part - 1) * partBytes();
        const bool refetched =
            std::any_of(run.requests.begin(), run.requests.end(), [&](const LoggedRequest &r) {
                // One request that starts within the part's range is enough, whether or not its
                // body arrived: for part 3 in parts of 5,000,000 that is a first byte from
                // 10,000,000 to 14,999,999.
                return r.ranged && r.first >= start && r.first < start + partBytes();
            });
        // Copied into the output by a join that did not end.
        const bool joined = run.output && run.output->size() >= start + it->size;
        // The output's length stands for the join's progress: a third part of 2,000,000 bytes
        // counts as copied once the output has 12,000,000.
        if (refetched || joined)
            continue;
        breaches << Breach{QStringLiteral("no-finished-part-deleted"),
                           QStringLiteral("run %1: part %2 (%3 bytes, whole and correct at the "
                                          "start) is %4 at the end")
                               .arg(run.number)
                               .arg(part)
                               .arg(it->size)
                               .arg(now == after.end()
                                        ? QStringLiteral("gone")
                                        : QStringLiteral("%1 bytes").arg(now->size))};
    }
    return breaches;
}

QList<Breach> SoakInvariants::noFinishedPartFetchedAgain(const DriverRun &run) const {
    // Keyed by part, so a part fetched several times is named once, and the message lists the
    // parts in order.
    QMap<int, int> fetches;
    for (const auto &r : run.requests) {
        // A change of the server's file, however small, lets the parts be doubted.
        if (!r.ranged || r.first < 0 || r.fileVersion > 0)
            continue;
        // Ranges count bytes from 0 and parts from 1: with parts of 5,000,000, first byte
        // 10,000,000 belongs to part 3.
        const int part = int(r.first / partBytes()) + 1;
        const auto state = run.before.parts().find(part);
        if (state == run.before.parts().end() || !state->correct || !wholeByLength(*state))
            continue;
        // The last byte itself, as HTTP ranges include it: 11,999,999 for a third part of
        // 2,000,000 bytes.
        const qint64 partEnd = qint64(part - 1) * partBytes() + state->size - 1;
        // A negative last byte is an open range, which runs to the end of the file and so past the
        // end of this part.
        const bool toTheEnd = r.last < 0 || r.last >= partEnd;
        const bool large = r.last < 0 || r.last - r.first + 1 > LookSampleBytes;
        // Both must hold. A sample of the part's tail reaches the end but is small: 65,536 bytes
        // still pass as a look, 65,537 count as a fetch.
        if (toTheEnd && large)
            ++fetches[part];
    }
    if (fetches.isEmpty())
        return {};
    QStringList parts;
    for (auto it = fetches.begin(); it != fetches.end(); ++it)
        parts << QString::number(it.key());
    return {{QStringLiteral("no-finished-part-fetched-again"),
             QStringLiteral("run %1 fetched again %2 of the %3 parts that were whole and "
                            "correct on disk at its start, the server's file unchanged: %4")
                 .arg(run.number)
                 .arg(fetches.size())
                 .arg(run.before.correctCount())
                 .arg(parts.join(QLatin1Char(' ')))}};
}

QList<Breach> SoakInvariants::noStandStillBeyondGiveUp(const DriverRun &run) const {
    // Only the largest single limit is added, not their sum: a give-up of 60,000 ms and a largest
    // limit of 20,000 ms allow 85,000 ms of silence.
    const SoakScale &s = m_scenario.scale;
    // The give-up counts from the last byte; a request under way may hold its own limit on top.
    const qint64 bound =
        s.giveUpMs + std::max({s.connectMs, s.headMs, s.bodyWindowMs, s.lookMs}) + 5000;
    // Must come first, since the next check dereferences the exit code.
    if (!run.exitCode)
        return {{QStringLiteral("no-stand-still-beyond-give-up"),
                 QStringLiteral("run %1 did not end within the soak's deadline").arg(run.number)}};
    if (*run.exitCode == 3)
        return {{QStringLiteral("no-stand-still-beyond-give-up"),
                 QStringLiteral("run %1 reached the driver's time-out: %2")
                     .arg(run.number)
                     .arg(run.finalStatus)}};
    // A run that ended by itself can still have paused too long on the way; a silence of exactly
    // the bound passes.
    if (run.longestSilenceMs > bound)
        return {{QStringLiteral("no-stand-still-beyond-give-up"),
                 QStringLiteral("run %1 stood still for %2 ms (give-up and limits allow %3 ms)")
                     .arg(run.number)
                     .arg(run.longestSilenceMs)
                     .arg(bound)}};
    return {};
}

QList<Breach> SoakInvariants::endsWithATruthfulReason(const DriverRun &run,
                                                      const QList<FaultKind> &faultsSoFar) const {
    // A killed run had no chance to give a reason, a completed one needs none, and one that did
    // not end belongs to the stand-still check.
    if (run.killed || run.completed() || !run.exitCode)
        return {};
    // Status and errors are judged as one text, so a cause named in either of them is found.
    const QString said = (QStringList{run.finalStatus} + run.errors).join(QStringLiteral(" | "));
    const QString cause = causeOf(said);
    // Stays true for a text whose cause causeOf() does not know: only a recognised cause can be a
    // breach.
    bool truthful = true;
    if (cause == QLatin1String("stop"))
        truthful = run.stopRequested;
    else if (cause == QLatin1String("network"))
        truthful = run.originDown || any(faultsSoFar, {FaultKind::ProxyKilled});
    else if (cause == QLatin1String("changed"))
        truthful = std::any_of(faultsSoFar.begin(), faultsSoFar.end(), changesServerFile);
    else if (cause == QLatin1String("disk"))
        truthful = any(faultsSoFar, {FaultKind::DiskFull});
    else if (cause == QLatin1String("project"))
        // A full disk takes the project file's room too.
        truthful = any(faultsSoFar, {FaultKind::ProjectUnwritable, FaultKind::DiskFull});
    else if (cause == QLatin1String("parts"))
        truthful = any(faultsSoFar, {FaultKind::PartRemoved, FaultKind::PartCut,
                                     FaultKind::PartDamaged, FaultKind::FolderEmptied});
    if (truthful)
        return {};
    QStringList kinds;
    for (const FaultKind f : faultsSoFar)
        kinds << nameOf(f);
    return {{QStringLiteral("ends-with-a-truthful-reason"),
             QStringLiteral("run %1 ended for a cause of kind \"%2\" that no fault so far "
                            "(%3) can have: %4")
                 .arg(run.number)
                 .arg(cause, kinds.isEmpty() ? QStringLiteral("none") : kinds.join(", "), said)}};
}

QList<Breach> SoakInvariants::resumeCanGoOn(const DriverRun &run) const {
    // Judges only a resume that was left alone, without a kill, a stop or a fault during the run,
    // and that ended without completing.
    if (!run.resume || run.killed || run.stopRequested || !run.faultsDuring.isEmpty() ||
        run.completed() || !run.exitCode)
        return {};
    // Version 0 is the file as the job first met it.
    const bool unchanged = run.fileVersionAtEnd == 0;
    // Without a told size, parts on disk do not show where the file ends.
    if (m_scenario.sizeTold && run.before.holdsEveryPart() && (unchanged || run.originDown))
        return {{QStringLiteral("resume-can-go-on"),
                 QStringLiteral("run %1 began with every part whole and correct on disk%2 and "
                                "did not join: %3")
                     .arg(run.number)
                     .arg(run.originDown ? QStringLiteral(", the server gone,") : QString())
                     .arg(run.finalStatus)}};
    // With the file changed or the server gone, a resume owes no new part; only the join of a full
    // set, checked above, was still due.
    if (!unchanged || run.originDown)
        return {};
    // Progress means one more correct part: 3 before and 4 after pass, while 3 and 3 are a breach
    // even if an unfinished part has grown.
    if (run.after.correctCount() > run.before.correctCount())
        return {};
    return {{QStringLiteral("resume-can-go-on"),
             QStringLiteral("run %1 resumed a job whose server file is unchanged and ended "
                            "without one more finished part (%2 before, %3 after): %4")
                 .arg(run.number)
                 .arg(run.before.correctCount())
                 .arg(run.after.correctCount())
                 .arg((QStringList{run.finalStatus} + run.errors).join(QStringLiteral(" | ")))}};
}

QList<Breach> SoakInvariants::everyJobEnds(bool ended, int quietResumes,
                                           const QString &lastStatus) {
    // Judges the job as a whole: the caller says whether it ended and how many quiet resumes it
    // was given.
    if (ended)
        return {};
    return {{QStringLiteral("every-job-ends"),
             QStringLiteral("the job had not ended after %1 resumes without a fault: %2")
                 .arg(quietResumes)
                 .arg(lastStatus)}};
}

QString SoakInvariants::causeOf(const QString &status) {
    // The text is put in lower case once, so the words below must be written in lower case to
    // match at all.
    const QString s = status.toLower();
    const auto has = [&](const char *word) { return s.contains(QString::fromUtf8(word)); };
    // The first group that matches wins, so the order is part of the rule: a text with both
    // "projektdatei" and "speicherplatz" is a project cause, whose check accepts a full disk as
    // well.
    if (has("projektdatei") || has("stopp kann nicht aufgezeichnet"))
        return QStringLiteral("project");
    if (has("speicherplatz") || has("schreiben fehlgeschlagen") || has("e/a-fehler 112") ||
        has("platz und rechte"))
        return QStringLiteral("disk");
    if (has("geändert") || has("passen nicht zur datei") || has("passt nicht zu") ||
        has("enthält die bytes") || has("enthält nur"))
        return QStringLiteral("changed");
    // Tested before the network words, so a text that names a part file and a connection counts as
    // a parts cause.
    if (has("teileordner") || has("teildatei") || has("teile fehlen"))
        return QStringLiteral("parts");
    if (has("netzweg") || has("verbindung") || has("zeitüberschreitung") ||
        has("nicht erreichbar") || has("netzwerk") || has("bricht immer wieder ab") ||
        has("verweigert") || has("nicht lesbar") || has("kam nicht in gang") ||
        has("ließ sich nicht prüfen"))
        return QStringLiteral("network");
    // Compared whole, not searched for: as soon as an error is joined to this status, the text is
    // no longer a plain stop.
    if (s.trimmed() == QStringLiteral("downloads abgebrochen"))
        return QStringLiteral("stop");
    return {};
}
