#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// What the program makes of its command line and its environment before the toolkit opens a
// display. Without a display the toolkit would end the program with a fatal message and a core
// dump; --help and --version need none.
enum class Launch {
    Window,    // a display is at hand (or a platform is named): the window opens
    Help,      // --help or -h: the help text on standard output, status 0
    Version,   // --version: the version on standard output, status 0
    NoDisplay, // no graphical session: one line on standard error, status 1
};

// The value of an environment variable, empty when it is not set.
using EnvironmentLookup = std::function<QString(const char *name)>;

// `arguments` without the program's own name. The first of --help, -h and --version decides.
// Otherwise a display is at hand when DISPLAY or WAYLAND_DISPLAY is set, when -display names an
// X display, or when a platform is named (-platform or QT_QPA_PLATFORM: offscreen, vnc, ...),
// which is then trusted to bring its own; whatever the platform then cannot open ends the
// program the same way (DisplayOpening below).
Launch chooseLaunch(const QStringList &arguments, const EnvironmentLookup &environment);

// The process's own environment.
QString processEnvironment(const char *name);

QString helpText();
QString versionText();
// One line each, without the line end.
QString noDisplayText();
QString unreachableDisplayText(const EnvironmentLookup &environment, const QStringList &arguments);
QString unknownArgumentText(const QString &argument);

// While the toolkit opens its display (the construction of the application object), its
// messages are held back. A fatal one, which the toolkit sends when no platform can open a
// display, becomes the one line of unreachableDisplayText() on standard error and exit status 1,
// instead of the toolkit's abort. At finished(), the messages held back go on to the handler that
// was installed before, and that handler is back.
namespace DisplayOpening {
void begin(const QStringList &arguments);
void finished();
} // namespace DisplayOpening
