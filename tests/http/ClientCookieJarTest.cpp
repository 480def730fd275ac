// A server cannot make the cookie store grow without bound.
#include "engine/http/ClientCookieJar.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The size is name, '=' and value together, so a name of 3 with valueSize 4094 gives 4098 bytes.
QByteArray cookie(const QByteArray &name, qsizetype valueSize) {
    return name + '=' + QByteArray(valueSize, 'v');
}

TEST(ClientCookieJar, CookieOver4KiBIsIgnored) {
    ClientCookieJar jar;
    const QUrl url("http://h/");
    // The sizes leave out the '=': 3 + 4094 is 4097, one over the limit, and 4 + 4092 is exactly
    // 4096, which is still kept.
    jar.store({cookie("big", 4094), cookie("fits", 4092)}, url); // 4097 and 4096 bytes
    EXPECT_EQ(jar.count(), 1);
    EXPECT_TRUE(jar.cookieHeader(url).startsWith("fits="));
}

TEST(ClientCookieJar, HostKeepsItsFiftyNewestCookies) {
    ClientCookieJar jar;
    const QUrl url("http://h/");
    const QUrl other("http://other/");
    jar.store({"keep=1"}, other);
    for (int i = 0; i < 70; ++i)
        jar.store({"c" + QByteArray::number(i) + "=1"}, url);
    // Setting a cookie again makes it new.
    jar.store({"c5=2"}, url);
    // The newest fifty are now c70, c5 and the 48 from c22 to c69, so c21 is the last one pushed
    // out.
    jar.store({"c70=1"}, url);

    const QByteArray header = jar.cookieHeader(url);
    EXPECT_EQ(header.count(';') + 1, 50);
    EXPECT_TRUE(header.contains("c5=2"));
    EXPECT_FALSE(header.contains("c21=")) << "the oldest went first";
    EXPECT_TRUE(header.contains("c22="));
    EXPECT_TRUE(header.contains("c70="));
    EXPECT_EQ(jar.cookieHeader(other), "keep=1") << "another host keeps its own";
}

TEST(ClientCookieJar, DomainAndHostOnlyCookiesCountForTheSameHost) {
    ClientCookieJar jar;
    const QUrl url("http://h.example/");
    for (int i = 0; i < 30; ++i)
        jar.store({"a" + QByteArray::number(i) + "=1; Domain=h.example"}, url);
    // The names differ from the first thirty, so nothing is replaced: 60 cookies reach one host
    // and 50 stay.
    for (int i = 0; i < 30; ++i)
        jar.store({"b" + QByteArray::number(i) + "=1"}, url);
    EXPECT_EQ(jar.count(), 50);
}

} // namespace
