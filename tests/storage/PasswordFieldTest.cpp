#include "storage/PasswordField.h"
#include "storage/EncryptIt.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

TEST(EncryptIt, MatchesAKnownScrambleAndItsKeyFollowsTheScrambledBytes) {
    // Computed independently: key 0x1234 with the multiplier and addend of the scrambler.
    EXPECT_EQ(Encrypt("Zelvane", 0x1234).toHex(), QByteArray("489a422b00f993"));
    EXPECT_EQ(Decrypt(QByteArray::fromHex("489a422b00f993"), 0x1234), QByteArray("Zelvane"));
    // Here the key plus the scrambled byte reaches 40,638 or more at the first byte and three
    // more, where the product no longer fits a signed 32-bit number; the bytes come from a
    // reference in unbounded integers.
    EXPECT_EQ(Encrypt("Zelvane", 0xFF00).toHex(), QByteArray("a59de5933aabf6"));
    EXPECT_EQ(Decrypt(QByteArray::fromHex("a59de5933aabf6"), 0xFF00), QByteArray("Zelvane"));
}

TEST(EncryptIt, RoundTripsEveryByteAndRandomStrings) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    for (const quint16 key : {quint16(0), ScrambleKey(), quint16(0xFFFF)}) {
        EXPECT_EQ(Decrypt(Encrypt(all, key), key), all) << key;
        for (quint32 seed = 1; seed <= 20; ++seed) {
            const QByteArray text = randomBytes(qsizetype(seed * 7), seed);
            const QByteArray scrambled = Encrypt(text, key);
            EXPECT_EQ(scrambled.size(), text.size());
            EXPECT_EQ(Decrypt(scrambled, key), text) << seed;
        }
    }
}

TEST(EncryptIt, FirstByteUsesTheKeysHighByteAndPrefixesStayCommon) {
    EXPECT_EQ(quint8(Encrypt("A", ScrambleKey())[0]), quint8('A' ^ (ScrambleKey() >> 8)));
    const QByteArray a = Encrypt("geheim1", ScrambleKey());
    const QByteArray b = Encrypt("geheim2", ScrambleKey());
    EXPECT_EQ(a.left(6), b.left(6));
    EXPECT_NE(a[6], b[6]);
    // Every later byte depends on the earlier ones.
    EXPECT_NE(Encrypt("xA", ScrambleKey())[1], Encrypt("yA", ScrambleKey())[1]);
}

TEST(PasswordField, FieldLengthsAndPadding) {
    const struct {
        const char *password;
        int length;
        const char *ending;
    } cases[] = {
        {"", 0, ""}, {"a", 4, "=="}, {"ab", 4, "="}, {"abc", 4, ""}, {"abcd", 8, "=="},
    };
    for (const auto &c : cases) {
        const QString field = EncodePasswordField(QString::fromUtf8(c.password));
        EXPECT_EQ(field.size(), c.length) << c.password;
        EXPECT_TRUE(field.endsWith(QLatin1String(c.ending))) << c.password;
        EXPECT_EQ(field.count(QLatin1Char('=')), qsizetype(strlen(c.ending))) << c.password;
    }
    EXPECT_EQ(DecodePasswordField(QString()), QString());
}

TEST(PasswordField, RoundTripsAnyTextWithoutLineBreaksOrNulInTheField) {
    QString everyLatin1;
    for (int c = 0; c < 256; ++c)
        everyLatin1 += QChar(c);
    const QString passwords[] = {
        QStringLiteral("pass word"), QString::fromUtf8("\0\n\r\xc3\xbf", 5), everyLatin1,
        QStringLiteral("Grüße 🐢"),   QString(200, QLatin1Char('z')),
    };
    for (const QString &password : passwords) {
        const QString field = EncodePasswordField(password);
        EXPECT_FALSE(field.contains(QChar(0)) || field.contains(QLatin1Char('\n')) ||
                     field.contains(QLatin1Char('\r')));
        EXPECT_EQ(DecodePasswordField(field), password);
    }
    // Raw bytes of every value through the Base64 field.
    for (quint32 seed = 1; seed <= 10; ++seed) {
        const QByteArray bytes = randomBytes(qsizetype(seed * 5), seed);
        EXPECT_EQ(fromBase64Field(toBase64Field(bytes)), bytes) << seed;
    }
}

TEST(PasswordField, DamagedFieldsDecodeWithoutError) {
    const struct {
        const char *field;
        QByteArray bytes;
    } cases[] = {
        {"QUJD", "ABC"}, {"QUJDRA", "ABC"}, {"QUJDR", "ABC"},     {"QUI=", "AB"},
        {"QQ==", "A"},   {"Q", ""},         {"QQ==QUJD", "AABC"}, {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fromBase64Field(QString::fromUtf8(c.field)), c.bytes) << c.field;
    // Characters outside the alphabet give some other password, never an error.
    for (const char *field : {"QU*D", "\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f", "====", "Q===QUJD"})
        DecodePasswordField(QString::fromUtf8(field));
}
