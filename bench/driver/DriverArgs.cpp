/*
 * Turns the driver's command line into a DriverArgs. One pass over the arguments fills the
 * settings and collects everything that is not an option as positional; a check after the loop
 * then decides whether mode and positionals fit together. A failure inside the loop travels as an
 * exception to a single handler, so bad options and bad combinations both end with the usage on
 * standard error and nullopt.
 */
#include "DriverArgs.h"

#include "common/StrictInt.h"

#include <QTextStream>

namespace {

const char *const usage =
    "usage:\n"
    "  zelvane_bench_driver [--part-size MB] [--proxy1 HOST:PORT] [--proxy2 HOST:PORT]\n"
    "                       [--no-progress] [--timeout SECONDS] [--stop-after SECONDS]\n"
    "                       [--stop-after-ms MS] [--stop-on-input] [--give-up-ms MS]\n"
    "                       [--connect-ms MS] [--head-ms MS] [--body-window-ms MS]\n"
    "                       [--look-ms MS] [--assume-room] [--window] [--slot-times] URL OUTPUT\n"
    "  zelvane_bench_driver [same options] --resume PROJECTFILE\n"
    "--window shows the status lines in a window (offscreen without a display).\n"
    "--slot-times prints the time from each part's last byte to its slot's freedom.\n"
    "--stop-on-input: a line \"stop\" on standard input clicks \"Download beenden\".\n"
    "--give-up-ms and the limits in milliseconds replace the program's time limits.\n"
    "Exit status: 0 when the download is complete, 1 on an error, 2 when it stopped,\n"
    "3 on time-out.\n";

// Splits at the last colon, so a host that itself contains colons stays whole: "proxy:8080" has
// its colon at 5 and gives "proxy" and 8080. A missing colon (-1) or an empty host (0) returns
// false and leaves both outputs untouched.
bool splitProxy(const QString &text, QString &host, int &port) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    host = text.left(colon);
    port = strictToInt(text.mid(colon + 1));
    return true;
}

// A time limit of at least one millisecond.
std::chrono::milliseconds milliseconds(const QString &text) {
    const int ms = strictToInt(text);
    // Zero is refused as well as negatives; parseDriverArgs catches the throw and prints the
    // usage.
    if (ms < 1)
        throw std::runtime_error("time limit below 1 ms");
    return std::chrono::milliseconds(ms);
}

} // namespace

std::optional<DriverArgs> parseDriverArgs(const QStringList &arguments) {
    QTextStream err(stderr);
    DriverArgs args;
    QStringList positional;
    try {
        // Options may come in any order and a repeated one overwrites the earlier. "--stop-after
        // 2" and "--stop-after-ms 2000" store the same 2000 in one field, so the later of the two
        // wins.
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &a = arguments[i];
            // Takes the next argument and moves i past it, so it must run at most once per option.
            // The reference a still names the option afterwards: when splitProxy refuses a value,
            // the chain goes on comparing that option and ends at the "--" branch, which throws.
            const auto value = [&]() -> QString {
                if (i + 1 >= arguments.size())
                    throw std::runtime_error("missing value");
                return arguments[++i];
            };
            if (a == QLatin1String("--part-size"))
                args.settings.PartSizeMB = strictToInt(value());
            else if (a == QLatin1String("--proxy1") &&
                     splitProxy(value(), args.settings.ProxyServer1, args.settings.ProxyPort1))
                continue;
            else if (a == QLatin1String("--proxy2") &&
                     splitProxy(value(), args.settings.ProxyServer2, args.settings.ProxyPort2))
                continue;
            else if (a == QLatin1String("--no-progress"))
                args.progressText = false;
            else if (a == QLatin1String("--window"))
                args.window = true;
            else if (a == QLatin1String("--slot-times"))
                args.slotTimes = true;
            else if (a == QLatin1String("--assume-room"))
                args.assumeRoom = true;
            else if (a == QLatin1String("--timeout"))
                args.timeoutSeconds = strictToInt(value());
            else if (a == QLatin1String("--stop-after"))
                args.stopAfterMs = strictToInt(value()) * 1000;
            else if (a == QLatin1String("--stop-after-ms"))
                args.stopAfterMs = strictToInt(value());
            else if (a == QLatin1String("--stop-on-input"))
                args.stopOnInput = true;
            else if (a == QLatin1String("--give-up-ms"))
                args.giveUpMs = strictToInt(value());
            else if (a == QLatin1String("--connect-ms"))
                args.connectLimit = milliseconds(value());
            else if (a == QLatin1String("--head-ms"))
                args.headLimit = milliseconds(value());
            else if (a == QLatin1String("--body-window-ms"))
                args.bodyWindow = milliseconds(value());
            else if (a == QLatin1String("--look-ms"))
                args.lookDeadline = milliseconds(value());
            else if (a == QLatin1String("--resume")) {
                args.mode = DriverArgs::Mode::Resume;
                args.projectFile = value();
            } else if (a.startsWith(QLatin1String("--")))
                throw std::runtime_error("unknown or malformed option");
            else
                positional.append(a);
        }
    } catch (const std::exception &) {
        // The exception's own message is dropped; every failure in the loop prints the same text.
        err << usage;
        return std::nullopt;
    }

    // A download needs exactly two positionals, URL first. A resume with none passes both
    // conditions and returns args; one with a stray URL gets the usage.
    if (args.mode == DriverArgs::Mode::Download && positional.size() == 2) {
        args.url = positional[0];
        args.outputFile = positional[1];
    } else if (args.mode != DriverArgs::Mode::Resume || !positional.isEmpty()) {
        // A resume takes everything else from its project file.
        err << usage;
        return std::nullopt;
    }
    return args;
}
