#include "engine/disk/JobFile.h"

#include "common/AppError.h"
#include "common/PlatformErrors.h"
#include "common/PosixIo.h"
#include "common/ReplacementFile.h"
#include "common/Settings.h"
#include "common/StrictInt.h"
#include "common/ValidatorLimit.h"
#include "engine/disk/PartFolder.h"
#include "engine/plan/EntryCheck.h"
#include "engine/plan/PartPlan.h"
#include "storage/FileIo.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

namespace {

// The first line names the format and its version; a later version that changes the lines
// changes the number, and this one then refuses its files rather than misread them. Version 1
// kept no complete parts: they are read as the project file's line 5 says.
const QByteArray FormatName = "zelvane-job ";
constexpr int FormatVersion = 2;
constexpr int FirstFormatVersion = 1;

// The keys in the order they are written and must be read; a record of the first version ends
// after JoinedParts. Lines of the parts complete on disk follow the last key.
enum Line {
    Output,
    Url,
    PartSizeMB,
    PartCount,
    Size,
    ETag,
    LastModified,
    JoinedParts,
    CompleteParts,
    LineCount
};
const char *const Keys[LineCount] = {"output",        "url",          "part-size-mb",
                                     "part-count",    "size",         "etag",
                                     "last-modified", "joined-parts", "complete-parts"};
const QByteArray PartKey = "part=";
// The validator values taken for the resource besides the identity's, after the parts.
const QByteArray AcceptedETagKey = "accepted-etag=";
const QByteArray AcceptedLastModifiedKey = "accepted-last-modified=";
// More values than a cluster has nodes are no record of ours.
constexpr int MaxAcceptedValues = 64;

// Why a job file is not read, for the message.
class Unreadable {
public:
    explicit Unreadable(QString reason) : reason(std::move(reason)) {}
    QString reason;
};

[[noreturn]] void refuse(const QString &partFolder, const QString &reason) {
    throw AppError(QStringLiteral("Der Teileordner %1 enthält eine Auftragsdatei, die Zelvane "
                                  "nicht lesen kann (%2). Bitte prüfen, zu welchem Download der "
                                  "Ordner gehört, und ihn entfernen, wenn seine Teile nicht mehr "
                                  "gebraucht werden.")
                       .arg(partFolder, reason));
}

bool hasControlByte(const QByteArray &bytes) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

std::optional<QString> utf8Of(const QByteArray &bytes) {
    // Stateless: a sequence cut off at the value's end is an error, not left pending.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    // The decoder drops a byte order mark at the start: a value is taken only as the very bytes
    // this version writes for it, or the record would hold a line it never wrote.
    if (decoder.hasError() || text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

// The client keeps no validator that could break a line; one that could is not written.
QByteArray validatorLine(const QByteArray &value) {
    return hasControlByte(value) || value.size() > MaxValidatorBytes ? QByteArray() : value;
}

QByteArray checksumText(const PartDigest &digest) {
    return digest.known
               ? QByteArray::number(qulonglong(digest.checksum), 16).rightJustified(16, '0')
               : QByteArray("-");
}

QByteArray encode(const JobRecord &record) {
    const auto &complete = record.complete;
    const QByteArray values[LineCount] = {
        recordedOutputOf(record.outputFile).toUtf8(),
        urlWithoutUserInfo(record.url).toUtf8(),
        QByteArray::number(record.partSizeMB),
        QByteArray::number(record.partCount),
        record.identity.size >= 0 ? QByteArray::number(record.identity.size) : QByteArray(),
        validatorLine(record.identity.etag),
        validatorLine(record.identity.lastModified),
        QByteArray::number(record.joinedParts),
        QByteArray::number(complete ? qsizetype(complete->size()) : 0),
    };
    // A record without its complete parts is one of the first format, and is written as such.
    const int version = complete ? FormatVersion : FirstFormatVersion;
    const int keyLines = complete ? int(LineCount) : int(CompleteParts);
    QByteArray bytes = FormatName + QByteArray::number(version) + '\n';
    for (int i = 0; i < keyLines; ++i)
        bytes += QByteArray(Keys[i]) + '=' + values[i] + '\n';
    if (complete) {
        bytes.reserve(bytes.size() + qsizetype(complete->size()) * 40);
        for (const auto &[index, digest] : *complete)
            bytes += PartKey + QByteArray::number(index + 1) + ' ' +
                     QByteArray::number(digest.length) + ' ' + checksumText(digest) + '\n';
        const auto acceptedLines = [&](const QByteArray &key, const QList<QByteArray> &values) {
            for (const QByteArray &value : values.mid(0, MaxAcceptedValues)) {
                if (const QByteArray line = validatorLine(value); !line.isEmpty())
                    bytes += key + line + '\n';
            }
        };
        acceptedLines(AcceptedETagKey, record.accepted.etags);
        acceptedLines(AcceptedLastModifiedKey, record.accepted.lastModified);
    }
    return bytes;
}

// Reads the bytes line by line; every line ends with its line feed, the last one too.
class LineReader {
public:
    explicit LineReader(const QByteArray &bytes) : m_bytes(bytes) {}
    // The next line without its line feed; nullopt at the end or before a line without one.
    std::optional<QByteArray> next() {
        const qsizetype end = m_bytes.indexOf('\n', m_at);
        if (end < 0)
            return std::nullopt;
        QByteArray line = m_bytes.mid(m_at, end - m_at);
        m_at = end + 1;
        ++m_number;
        return line;
    }
    bool atEnd() const { return m_at == m_bytes.size(); }
    int number() const { return m_number; }

private:
    const QByteArray &m_bytes;
    qsizetype m_at = 0;
    int m_number = 0;
};

bool isLowerHex(const QByteArray &text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// One "part=<number> <length> <checksum>" line of a part complete on disk.
std::optional<std::pair<int, PartDigest>> partLineOf(const QByteArray &line, int partCount,
                                                     qint64 partBytes) {
    if (!line.startsWith(PartKey))
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(PartKey.size()).split(' ');
    if (fields.size() != 3)
        return std::nullopt;
    const auto number = plainDecimalOf(fields[0], 1, partCount);
    // Every part but a one-part plan's whole resource is at most a part long.
    const qint64 longest = partCount == 1 ? std::numeric_limits<qint64>::max() : partBytes;
    const auto length = plainDecimalOf(fields[1], 0, longest);
    if (!number || !length)
        return std::nullopt;
    PartDigest digest;
    digest.length = *length;
    if (fields[2] != "-") {
        if (fields[2].size() != 16 || !isLowerHex(fields[2]))
            return std::nullopt;
        digest.checksum = fields[2].toULongLong(nullptr, 16);
        digest.known = true;
    }
    return std::pair{int(*number) - 1, digest};
}

// The record the bytes hold; throws Unreadable naming what is wrong.
JobRecord decode(const QByteArray &bytes) {
    LineReader lines(bytes);
    const QByteArray first = lines.next().value_or(bytes);
    if (!first.startsWith(FormatName))
        throw Unreadable(QStringLiteral("sie stammt nicht von Zelvane"));
    const auto version = plainDecimalOf(first.mid(FormatName.size()), 0, 999999);
    if (!version)
        throw Unreadable(QStringLiteral("Zeile 1 ist ungültig"));
    if (*version != FormatVersion && *version != FirstFormatVersion)
        throw Unreadable(QStringLiteral("sie stammt von einer anderen Zelvane-Version"));
    const int keyLines = *version == FirstFormatVersion ? int(CompleteParts) : int(LineCount);
    // The lines it must have: the keys', and one for each complete part it counts.
    qint64 expectedLines = keyLines + 1;
    const auto cut = [&] {
        return Unreadable(
            QStringLiteral("sie hat nicht die %1 Zeilen einer Auftragsdatei").arg(expectedLines));
    };

    QByteArray values[LineCount];
    for (int i = 0; i < keyLines; ++i) {
        // Every line ends with its line feed, the last one too: a cut file is not taken.
        const auto line = lines.next();
        if (!line)
            throw cut();
        const QByteArray key = QByteArray(Keys[i]) + '=';
        if (!line->startsWith(key) || hasControlByte(*line))
            throw Unreadable(QStringLiteral("Zeile %1 ist ungültig").arg(i + 2));
        values[i] = line->mid(key.size());
    }
    const auto bad = [](Line line) {
        return Unreadable(QStringLiteral("Zeile %1 ist ungültig").arg(int(line) + 2));
    };

    JobRecord record;
    const auto output = utf8Of(values[Output]);
    const auto url = utf8Of(values[Url]);
    if (!output || output->isEmpty() || !QDir::isAbsolutePath(*output))
        throw bad(Output);
    if (!url || url->isEmpty() || urlHasUserInfo(*url))
        throw bad(Url);
    record.outputFile = *output;
    record.url = *url;
    const auto partSize = plainDecimalOf(values[PartSizeMB], MinPartSizeMB, MaxPartSizeMB);
    if (!partSize)
        throw bad(PartSizeMB);
    record.partSizeMB = int(*partSize);
    const auto partCount = plainDecimalOf(values[PartCount], 1, MaxPartCount);
    if (!partCount)
        throw bad(PartCount);
    record.partCount = int(*partCount);
    if (!values[Size].isEmpty()) {
        const auto size = plainDecimalOf(values[Size], 0, std::numeric_limits<qint64>::max());
        if (!size)
            throw bad(Size);
        record.identity.size = *size;
    }
    if (values[ETag].size() > MaxValidatorBytes)
        throw bad(ETag);
    if (values[LastModified].size() > MaxValidatorBytes)
        throw bad(LastModified);
    record.identity.etag = values[ETag];
    record.identity.lastModified = values[LastModified];
    const auto joined = plainDecimalOf(values[JoinedParts], 0, record.partCount);
    if (!joined)
        throw bad(JoinedParts);
    record.joinedParts = int(*joined);

    if (*version == FormatVersion) {
        const auto count = plainDecimalOf(values[CompleteParts], 0, record.partCount);
        if (!count)
            throw bad(CompleteParts);
        expectedLines += *count;
        const qint64 partBytes = qint64(record.partSizeMB) * BytesPerMB;
        std::map<int, PartDigest> complete;
        for (qint64 i = 0; i < *count; ++i) {
            const auto line = lines.next();
            if (!line)
                throw cut();
            const auto part = partLineOf(*line, record.partCount, partBytes);
            // In the plan's order, each part once.
            if (!part || (!complete.empty() && part->first <= complete.rbegin()->first))
                throw Unreadable(QStringLiteral("Zeile %1 ist ungültig").arg(lines.number()));
            complete.emplace_hint(complete.end(), *part);
        }
        record.complete = std::move(complete);
        // The accepted values, the ETags first; any other line is not one of ours.
        while (!lines.atEnd()) {
            const auto line = lines.next();
            if (!line)
                throw cut();
            const bool etag = line->startsWith(AcceptedETagKey);
            const bool lastModified = line->startsWith(AcceptedLastModifiedKey);
            const QByteArray value =
                line->mid(etag ? AcceptedETagKey.size() : AcceptedLastModifiedKey.size());
            QList<QByteArray> &values = etag ? record.accepted.etags : record.accepted.lastModified;
            if ((!etag && !lastModified) || (etag && !record.accepted.lastModified.isEmpty()) ||
                value.isEmpty() || value.size() > MaxValidatorBytes || hasControlByte(value) ||
                values.size() >= MaxAcceptedValues)
                throw Unreadable(QStringLiteral("Zeile %1 ist ungültig").arg(lines.number()));
            values << value;
        }
    }
    if (!lines.atEnd())
        throw cut();
    return record;
}

// The file's bytes; nullopt when it does not exist. Throws Unreadable.
std::optional<QByteArray> readBounded(const QString &path) {
    // Not through a link, and not blocking on a pipe put in its place.
    UniqueFd fd(::open(QFile::encodeName(path).constData(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        if (errno == ELOOP)
            throw Unreadable(QStringLiteral("sie ist eine symbolische Verknüpfung"));
        throw Unreadable(systemErrorText(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw Unreadable(systemErrorText(errno));
    if (!S_ISREG(st.st_mode))
        throw Unreadable(QStringLiteral("sie ist keine gewöhnliche Datei"));
    const QString tooLarge =
        QStringLiteral("sie ist größer als %1 MiB").arg(MaxJobFileBytes / (1024 * 1024));
    if (st.st_size > MaxJobFileBytes)
        throw Unreadable(tooLarge);
    // The file may grow while it is read: the read has its own bound.
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Unreadable(systemErrorText(errno));
        if (n == 0)
            return bytes;
        if (bytes.size() + n > MaxJobFileBytes)
            throw Unreadable(tooLarge);
        bytes.append(buffer, n);
    }
}

} // namespace

QString jobFileOf(const QString &partFolder) {
    return partFolder + QStringLiteral("/job");
}

QString recordedOutputOf(const QString &outputFile) {
    return QDir::cleanPath(displayPath(outputFile));
}

void writeJobFile(const QString &partFolder, const JobRecord &record) {
    // The format holds one value per line; the entry check keeps such values out before.
    checkJobEntries(JobEntries{urlWithoutUserInfo(record.url), {}, {}, record.outputFile});
    const QByteArray bytes = encode(record);
    const QString path = jobFileOf(partFolder);
    partFolderExists(partFolder);
    ReplacementFile file(path, ReplacementFile::LinkAtPath::Replace);
    if (const int err = file.create(PrivateFilePermissions))
        throwCreateError(path, err == ENOENT ? ENOTDIR : err);
    if (const int err = writeFully(file.fd(), bytes.constData(), bytes.size()))
        throwCreateError(path, err);
    if (const int err = file.commit())
        throwCreateError(path, err);
    // The record holds what the complete parts' file said: it goes, and the next complete part
    // starts it anew. One that cannot be removed only repeats lines the record has.
    ::unlink(QFile::encodeName(completePartsFileOf(partFolder)).constData());
}

// Adds the lines of the complete parts' file to the record's complete parts. The file is
// appended to, and a crash may cut its last line: lines are taken up to the first that is not
// whole and valid. Its lines name parts of the record's plan, or past it while the end is open.
void takeCompleteParts(const QString &partFolder, JobRecord &record) {
    if (!record.complete)
        return;
    std::optional<QByteArray> bytes;
    try {
        bytes = readBounded(completePartsFileOf(partFolder));
    } catch (const Unreadable &) {
        return; // not ours to read: its parts are fetched again
    }
    if (!bytes)
        return;
    const int partCount = record.identity.size >= 0 ? record.partCount : MaxPartCount;
    const qint64 partBytes = qint64(record.partSizeMB) * BytesPerMB;
    LineReader lines(*bytes);
    while (const auto line = lines.next()) {
        const auto part = partLineOf(*line, partCount, partBytes);
        if (!part)
            break;
        record.complete->insert_or_assign(part->first, part->second);
    }
}

std::optional<JobRecord> readJobFile(const QString &partFolder) {
    try {
        const auto bytes = readBounded(jobFileOf(partFolder));
        if (!bytes)
            return std::nullopt;
        JobRecord record = decode(*bytes);
        takeCompleteParts(partFolder, record);
        return record;
    } catch (const Unreadable &e) {
        refuse(partFolder, e.reason);
    }
}

QString completePartsFileOf(const QString &partFolder) {
    return partFolder + QStringLiteral("/complete");
}

void appendCompletePart(const QString &partFolder, int index, const PartDigest &digest) {
    const QString path = completePartsFileOf(partFolder);
    const QByteArray line = PartKey + QByteArray::number(index + 1) + ' ' +
                            QByteArray::number(digest.length) + ' ' + checksumText(digest) + '\n';
    UniqueFd fd(::open(QFile::encodeName(path).constData(),
                       O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                       PrivateFilePermissions));
    if (!fd.valid())
        throwCreateError(path, errno);
    if (const int err = writeFully(fd.get(), line.constData(), line.size()))
        throwCreateError(path, err);
    if (::fdatasync(fd.get()) != 0)
        throwCreateError(path, errno);
}

void removeJobFile(const QString &partFolder) {
    QFile::remove(jobFileOf(partFolder));
    QFile::remove(completePartsFileOf(partFolder));
    // A write cut off by a crash leaves its temporary file ".job.<hex>.tmp".
    QDirIterator it(partFolder, {QStringLiteral(".job.*.tmp")}, QDir::Files | QDir::Hidden);
    while (it.hasNext())
        QFile::remove(it.next());
}

std::optional<JobRecord> checkPartFolderOwner(const QString &partFolder, const QString &outputFile,
                                              const QString &url, int partSizeMB) {
    auto record = readJobFile(partFolder);
    if (!record)
        return std::nullopt;
    const QString owner = QStringLiteral("Der Teileordner %1 gehört zum Download von %2")
                              .arg(partFolder, record->outputFile);
    const QString advice = QStringLiteral(
        "Bitte jenen Download erst fertigstellen oder eine andere Ausgabedatei wählen.");
    if (record->outputFile != recordedOutputOf(outputFile))
        throw AppError(QStringLiteral("%1; seine Teile würden sich mit denen von %2 mischen. %3")
                           .arg(owner, recordedOutputOf(outputFile), advice));
    if (record->url != urlWithoutUserInfo(url))
        throw AppError(QStringLiteral("%1 aus %2, nicht aus %3; die Teile würden sich mischen. %4")
                           .arg(owner, record->url, urlWithoutUserInfo(url), advice));
    if (record->partSizeMB != partSizeMB)
        throw AppError(QStringLiteral("%1 mit Teilen von %2 MB, nicht %3 MB; die Teile würden "
                                      "sich mischen. Bitte den Download mit \"Projekt laden\" "
                                      "fortsetzen oder eine andere Ausgabedatei wählen.")
                           .arg(owner)
                           .arg(record->partSizeMB)
                           .arg(partSizeMB));
    return record;
}
