#include "storage/RegistryText.h"

#include <QList>

#include <optional>

namespace {

const QString Header = QStringLiteral("Windows Registry Editor Version 5.00");

// The registry's own limit for a key name, its full path included. Every key brings the keys
// above it, so a longer line would cost memory in the square of its length.
constexpr qsizetype MaxKeyPathLength = 255;

QString quoted(const QString &text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        // Backslash and quote get a backslash in front, so C:\a is written as "C:\\a". Line feeds
        // must be escaped as well, because parseRegistry splits the text at them before any quotes
        // are looked at.
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\') + QString(c);
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

// Reads a quoted text starting at `pos` (on the opening quote); moves `pos` past the closing one.
std::optional<QString> unquote(const QString &line, qsizetype &pos) {
    if (pos >= line.size() || line[pos] != QLatin1Char('"'))
        return std::nullopt;
    QString out;
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line[pos];
        if (c == QLatin1Char('"')) {
            ++pos;
            return out;
        }
        // The character after a backslash is consumed here, so an escaped quote does not end the
        // text. A backslash at the very end of the line is taken as it is, and the text then fails
        // for want of a closing quote.
        if (c == QLatin1Char('\\') && pos + 1 < line.size()) {
            const QChar next = line[++pos];
            out += next == QLatin1Char('n')   ? QChar(QLatin1Char('\n'))
                   : next == QLatin1Char('r') ? QChar(QLatin1Char('\r'))
                                              : next;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

std::optional<RegistryValue> parseValue(const QString &text) {
    static const QString dwordPrefix = QStringLiteral("dword:");
    if (text.startsWith(dwordPrefix, Qt::CaseInsensitive)) {
        const QString digits = text.mid(dwordPrefix.size());
        bool ok = false;
        const uint number = digits.toUInt(&ok, 16);
        // toUInt alone would accept a plus sign and extra leading zeros, so both are ruled out
        // here. Fewer than eight digits are accepted: "dword:1e" gives 30.
        if (!ok || digits.size() > 8 || digits.startsWith(QLatin1Char('+')))
            return std::nullopt;
        return RegistryValue{RegistryValue::Type::Dword, number, {}};
    }
    qsizetype pos = 0;
    const auto string = unquote(text, pos);
    // Anything left after the closing quote makes the whole value invalid.
    if (!string || pos != text.size())
        return std::nullopt;
    return RegistryValue{RegistryValue::Type::String, 0, *string};
}

void parseValueLine(const QString &line, RegistryKey &key) {
    qsizetype pos = 0;
    QString name;
    if (line.startsWith(QLatin1Char('@'))) {
        pos = 1; // the key's default value has the empty name
    } else {
        const auto quotedName = unquote(line, pos);
        if (!quotedName)
            return;
        name = *quotedName;
    }
    // The equals sign must follow the name directly; a space between them drops the line.
    if (pos >= line.size() || line[pos] != QLatin1Char('='))
        return;
    if (const auto value = parseValue(line.mid(pos + 1)))
        key.values.insert(foldRegistryName(name), {name, *value});
}

} // namespace

QString foldRegistryName(const QString &name) {
    return name.toCaseFolded();
}

bool addRegistryKey(RegistryKeys &keys, const QString &path) {
    bool added = false;
    const QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        // Each pass extends the path by one level, so "A\B" adds "A" and then "A\B". Empty parts
        // were skipped, so doubled or outer backslashes vanish from the stored path.
        current = current.isEmpty() ? part : current + QLatin1Char('\\') + part;
        const QString folded = foldRegistryName(current);
        // An existing level keeps its spelling and its values.
        if (!keys.contains(folded)) {
            keys.insert(folded, RegistryKey{current, {}});
            added = true;
        }
    }
    return added;
}

QByteArray serializeRegistry(const RegistryKeys &keys) {
    QString text = Header + QLatin1Char('\n');
    for (const RegistryKey &key : keys) {
        text += QStringLiteral("\n[%1]\n").arg(key.path);
        for (const auto &[name, value] : key.values) {
            // The empty name is written as a bare @, the form parseValueLine turns back into an
            // empty name.
            text += name.isEmpty() ? QStringLiteral("@") : quoted(name);
            text += QLatin1Char('=');
            // Always eight hex digits, padded with zeros: 30 becomes dword:0000001e.
            text += value.type == RegistryValue::Type::Dword
                        ? QStringLiteral("dword:%1").arg(value.dword, 8, 16, QLatin1Char('0'))
                        : quoted(value.string);
            text += QLatin1Char('\n');
        }
    }
    return text.toUtf8();
}

RegistryKeys parseRegistry(const QByteArray &text) {
    RegistryKeys keys;
    RegistryKey *current = nullptr;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString path = line.mid(1, line.size() - 2);
            if (path.size() > MaxKeyPathLength) {
                current = nullptr;
                continue;
            }
            addRegistryKey(keys, path);
            const auto found = keys.find(foldRegistryName(path));
            current = found == keys.end() ? nullptr : &*found;
        } else if (current && !line.isEmpty()) {
            parseValueLine(line, *current);
        }
    }
    return keys;
}
