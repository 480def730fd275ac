#pragma once

#include <QString>
#include <functional>

// Shows a finished error-box text to the user (the window passes a message box, tests a recorder).
using ErrorSink = std::function<void(const QString &text)>;

// The text of the error box: the message with a "." appended unless its last character is "."
// or sorts before it.
QString errorBoxText(const QString &message);

// Runs one handler. An exception that ends it is shown through `show` and goes no further, so
// Qt never sees one escape a slot. The one guard every handler, tick and queued call runs in.
void runGuarded(const ErrorSink &show, const std::function<void()> &handler) noexcept;
