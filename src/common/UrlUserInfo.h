#pragma once

#include <QString>

// The user information of a URL as typed: "scheme://user:password@host/…". It is never sent
// from the URL and never stored: the user and the password have fields of their own, and the
// password is stored only scrambled.

// Whether the URL names a user (and perhaps a password) in front of its host.
bool urlHasUserInfo(const QString &url);
// The URL without that user information; unchanged when it has none.
QString urlWithoutUserInfo(const QString &url);
