#include "common/UrlUserInfo.h"

namespace {

// Where the user information of "scheme://user:password@host/…" lies: from `begin` up to and
// with the last "@" before the path, the query or the fragment; empty when there is none.
struct UserInfoSpan {
    qsizetype begin = -1;
    qsizetype length = 0;
};

UserInfoSpan userInfoOf(const QString &url) {
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return {};
    const qsizetype begin = scheme + 3;
    qsizetype end = begin;
    // A "\" ends the host as "/" does: the requests read it so.
    while (end < url.size() && !QStringLiteral("/\\?#").contains(url[end]))
        ++end;
    const qsizetype at = url.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < begin)
        return {};
    return {begin, at + 1 - begin};
}

} // namespace

bool urlHasUserInfo(const QString &url) {
    return userInfoOf(url).begin >= 0;
}

QString urlWithoutUserInfo(const QString &url) {
    const UserInfoSpan span = userInfoOf(url);
    return span.begin < 0 ? url : QString(url).remove(span.begin, span.length);
}
