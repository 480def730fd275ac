#include "common/WinFuncs.h"

QString AddBackslash(const QString &path) {
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}
