/*
 * Walks the command line once, overwriting defaults as options turn up, and then checks that the
 * options make sense together. Bad input of either kind prints the usage text to stderr and
 * returns nullopt, so the caller gets a complete set of arguments or none.
 */
#include "SoakArgs.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>
#include <unistd.h>

namespace {

// Ends without a line break because usage() appends the kind names to the last line.
const char *const Usage =
    "usage: zelvane_soak [--short | --long] --driver PATH [--seed N]... [--seeds N,N,...]\n"
    "                    [--minutes M] [--exclude KIND[,KIND...]] [--work DIR]\n"
    "                    [--summary FILE] [--logs] [--keep] [--describe] [--cover N]\n"
    "Runs one download job per seed with faults drawn from the seed and checks it.\n"
    "--seed N replays a seed; --minutes M runs fresh seeds for M minutes; --describe prints\n"
    "the scenarios only; --cover N prints seeds up to N that together meet every fault kind.\n"
    "Fault kinds: ";

void usage() {
    QStringList kinds;
    for (const FaultKind k : AllFaultKinds)
        kinds << nameOf(k);
    std::fprintf(stderr, "%s%s\n", Usage, qPrintable(kinds.join(QLatin1Char(' '))));
}

} // namespace

std::optional<SoakArgs> SoakArgs::parse(int argc, char **argv) {
    SoakArgs args;
    // The process id keeps the folders of two soaks running at the same time apart.
    args.workRoot = QDir::tempPath() + QStringLiteral("/zelvane-soak-%1").arg(::getpid());
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        // Moves i past the value, so that the loop does not read it as an option next.
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= argc)
                return std::nullopt;
            return QString::fromLocal8Bit(argv[++i]);
        };
        std::optional<QString> v;
        bool ok = true;
        if (a == QLatin1String("--short")) {
            args.scale = SoakScale::shortSoak();
        } else if (a == QLatin1String("--long")) {
            args.scale = SoakScale::longSoak();
        } else if (a == QLatin1String("--describe")) {
            args.describeOnly = true;
        } else if (a == QLatin1String("--logs")) {
            args.printLogs = true;
        } else if (a == QLatin1String("--keep")) {
            args.keep = true;
        } else if (!(v = value())) {
            // The condition above takes the next argument for every branch below it, so an option
            // without a value must be tested before it. "--seed" as the last word ends here.
            ok = false;
        } else if (a == QLatin1String("--driver")) {
            args.driver = *v;
        } else if (a == QLatin1String("--work")) {
            args.workRoot = *v;
        } else if (a == QLatin1String("--summary")) {
            args.summaryFile = *v;
        } else if (a == QLatin1String("--minutes")) {
            args.minutes = v->toInt(&ok);
        } else if (a == QLatin1String("--cover")) {
            args.coverUpTo = v->toInt(&ok);
        } else if (a == QLatin1String("--seed") || a == QLatin1String("--seeds")) {
            for (const QString &s : v->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                // Both spellings append, so "--seed 4 --seeds 7,9" runs 4, 7 and 9 in that order.
                args.seeds << s.trimmed().toULongLong(&ok);
                // Leaves at once, since the next good number would set ok to true again and hide
                // the bad one.
                if (!ok)
                    break;
            }
        } else if (a == QLatin1String("--exclude")) {
            for (const QString &s :
                 v->split(QRegularExpression(QStringLiteral("[,; ]")), Qt::SkipEmptyParts)) {
                const auto kind = faultKindNamed(s.trimmed());
                if (!kind) {
                    std::fprintf(stderr, "unknown fault kind %s\n", qPrintable(s));
                    ok = false;
                    break;
                }
                args.excluded.insert(*kind);
            }
        } else {
            ok = false;
        }
        if (!ok) {
            usage();
            return std::nullopt;
        }
    }
    // Describing and covering only print scenarios, so they need no driver.
    const bool runs = !args.describeOnly && args.coverUpTo == 0;
    // Something must also say which seeds to take: "--cover 40" is enough by itself, while
    // "--describe" still needs seeds or minutes.
    if ((runs && args.driver.isEmpty()) ||
        (args.seeds.isEmpty() && args.minutes <= 0 && args.coverUpTo == 0)) {
        usage();
        return std::nullopt;
    }
    return args;
}
