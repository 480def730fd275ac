#pragma once

#include <QString>

// A path unchanged when it is empty or already ends in the path delimiter, else with one appended.
QString AddBackslash(const QString &path);
