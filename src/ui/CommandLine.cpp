/*
 * Turns the arguments and environment into a choice between opening the window and printing a
 * text, builds those texts, and filters the toolkit's messages while it opens a display.
 * chooseLaunch() and unreachableDisplayText() share toolkitOptionValue(), so both see the same
 * option values. DisplayOpening swaps its own message handler in at begin() and out at finished();
 * in between, messages collect in one mutex-guarded list, which finished() replays unless a fatal
 * message has ended the process first.
 */
#include "ui/CommandLine.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

bool isHelp(const QString &argument) {
    return argument == QLatin1String("--help") || argument == QLatin1String("-h");
}

// The toolkit takes its own options with one dash or two.
bool isToolkitOption(const QString &argument, const char *name) {
    // The whole argument must match: for "platform", "-platform" and "--platform" do,
    // "-platform=vnc" does not.
    return argument == QLatin1Char('-') + QLatin1String(name) ||
           argument == QLatin1String("--") + QLatin1String(name);
}

// The value after the last `-name value` in `arguments`, empty without one.
QString toolkitOptionValue(const QStringList &arguments, const char *name) {
    QString value;
    // Stopping one short of the end means an option without a value after it counts as not given.
    // A later pair overrides an earlier one: "-platform vnc --platform offscreen" yields
    // "offscreen".
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i)
        if (isToolkitOption(arguments[i], name))
            value = arguments[i + 1];
    return value;
}

} // namespace

Launch chooseLaunch(const QStringList &arguments, const EnvironmentLookup &environment) {
    for (const QString &argument : arguments) {
        if (isHelp(argument))
            return Launch::Help;
        if (argument == QLatin1String("--version"))
            return Launch::Version;
    }
    // A variable set to an empty string counts as unset here.
    const bool platformNamed = !toolkitOptionValue(arguments, "platform").isEmpty() ||
                               !environment("QT_QPA_PLATFORM").isEmpty();
    const bool displayNamed = !toolkitOptionValue(arguments, "display").isEmpty() ||
                              !environment("DISPLAY").isEmpty() ||
                              !environment("WAYLAND_DISPLAY").isEmpty();
    return platformNamed || displayNamed ? Launch::Window : Launch::NoDisplay;
}

QString processEnvironment(const char *name) {
    return qEnvironmentVariable(name);
}

QString helpText() {
    return QStringLiteral(
        "Aufruf: zelvane [OPTION]\n"
        "Lädt eine Datei von einer http://-Adresse in Teilen über zwei Netzwege zugleich\n"
        "herunter, jeden auf Wunsch über einen eigenen HTTP-Proxy, und setzt einen beendeten\n"
        "Download später aus seiner Projektdatei fort. Alles Weitere geschieht im Fenster.\n"
        "\n"
        "Optionen:\n"
        "  -h, --help     diese Hilfe zeigen und beenden\n"
        "      --version  die Version zeigen und beenden\n"
        "\n"
        "Die Optionen von Qt gelten auch, etwa -platform NAME oder -display ANZEIGE.\n"
        "Ohne grafische Sitzung (weder DISPLAY noch WAYLAND_DISPLAY gesetzt, keine Plattform\n"
        "genannt) öffnet Zelvane kein Fenster und endet mit dem Status 1.\n"
        "\n"
        "Mehr dazu: man zelvane\n");
}

QString versionText() {
    // ZELVANE_VERSION has to expand to a string literal, because the compiler joins it with its
    // neighbours.
    return QStringLiteral("Zelvane " ZELVANE_VERSION "\n"
                          "Lizenz: GNU GPL, Version 3 oder später.\n");
}

QString noDisplayText() {
    return QStringLiteral("zelvane: Zelvane braucht eine grafische Sitzung, aber weder DISPLAY "
                          "noch WAYLAND_DISPLAY ist gesetzt.");
}

QString unreachableDisplayText(const EnvironmentLookup &environment, const QStringList &arguments) {
    QStringList given;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const QString value = environment(name);
        // DISPLAY=:1 with "-platform xcb" ends up as "DISPLAY=:1, -platform xcb". Both
        // placeholders are filled in one call, so a "%2" inside a value stays as typed.
        if (!value.isEmpty())
            given.append(QStringLiteral("%1=%2").arg(QLatin1String(name), value));
    }
    for (const char *option : {"platform", "display"}) {
        const QString value = toolkitOptionValue(arguments, option);
        if (!value.isEmpty())
            given.append(QStringLiteral("-%1 %2").arg(QLatin1String(option), value));
    }
    return QStringLiteral("zelvane: Zelvane braucht eine grafische Sitzung, kann aber keine "
                          "Anzeige öffnen (%1).")
        .arg(given.join(QStringLiteral(", ")));
}

QString unknownArgumentText(const QString &argument) {
    return QStringLiteral("zelvane: unbekanntes Argument \"%1\"; \"zelvane --help\" nennt die "
                          "Optionen.")
        .arg(argument);
}

namespace DisplayOpening {
namespace {

// An owned copy of one message: the context passed to a handler holds bare pointers, which need
// not outlive that call.
struct HeldMessage {
    QtMsgType type;
    QString category;
    QString file;
    int line;
    QString function;
    QString text;
};

// Messages may come from any thread, so the list is only touched under this lock.
std::mutex heldMutex;
std::vector<HeldMessage> held;
// A message handler takes no user data, so the arguments for the fatal text wait here.
QStringList openingArguments;
QtMessageHandler previous = nullptr;

void holdBack(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtFatalMsg) {
        // The toolkit aborts when this returns: the program ends here instead, with one line.
        std::fputs(qPrintable(unreachableDisplayText(processEnvironment, openingArguments) +
                              QLatin1Char('\n')),
                   stderr);
        // _Exit() runs no exit handlers or destructors and need not flush streams, hence the
        // explicit flush.
        std::fflush(stderr);
        std::_Exit(1);
    }
    const std::lock_guard lock(heldMutex);
    held.push_back({type, QString::fromUtf8(context.category), QString::fromUtf8(context.file),
                    context.line, QString::fromUtf8(context.function), text});
}

} // namespace

void begin(const QStringList &arguments) {
    // Stored before the handler goes in, since a fatal message may need them at once.
    openingArguments = arguments;
    previous = qInstallMessageHandler(holdBack);
}

void finished() {
    // Restored before the replay; otherwise, with no previous handler, qt_message_output() would
    // feed the messages back into holdBack().
    qInstallMessageHandler(previous);
    std::vector<HeldMessage> messages;
    {
        // Swapping keeps the lock short and leaves the list empty, so no message is replayed
        // twice.
        const std::lock_guard lock(heldMutex);
        messages.swap(held);
    }
    for (const HeldMessage &m : messages) {
        // The context only points into these arrays, so they must live until the handler returns.
        // Empty texts go back to null, as an absent file, function or category arrived.
        const QByteArray file = m.file.toUtf8(), function = m.function.toUtf8(),
                         category = m.category.toUtf8();
        const QMessageLogContext context(file.isEmpty() ? nullptr : file.constData(), m.line,
                                         function.isEmpty() ? nullptr : function.constData(),
                                         category.isEmpty() ? nullptr : category.constData());
        if (previous)
            previous(m.type, context, m.text);
        else
            qt_message_output(m.type, context, m.text);
    }
}

} // namespace DisplayOpening
