#include "engine/disk/JobFile.h"

#include "common/AppError.h"
#include "common/PlatformErrors.h"
#include "common/PosixIo.h"
#include "common/ReplacementFile.h"
#include "common/Settings.h"
#include "common/StrictInt.h"
#include "engine/disk/PartFolder.h"
#include "engine/http/HttpLimits.h"
#include "engine/plan/EntryCheck.h"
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
// changes the number, and this one then refuses its files rather than misread them.
const QByteArray FormatLine = "zelvane-job 1";
const QByteArray FormatName = "zelvane-job ";

// The keys in the order they are written and must be read.
enum Line { Output, Url, PartSizeMB, PartCount, Size, ETag, LastModified, JoinedParts, LineCount };
const char *const Keys[LineCount] = {"output", "url",  "part-size-mb",  "part-count",
                                     "size",   "etag", "last-modified", "joined-parts"};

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
    return hasControlByte(value) || value.size() > HttpLimits::kMaxValidatorBytes ? QByteArray()
                                                                                  : value;
}

QByteArray encode(const JobRecord &record) {
    const QByteArray values[LineCount] = {
        recordedOutputOf(record.outputFile).toUtf8(),
        urlWithoutUserInfo(record.url).toUtf8(),
        QByteArray::number(record.partSizeMB),
        QByteArray::number(record.partCount),
        record.identity.size >= 0 ? QByteArray::number(record.identity.size) : QByteArray(),
        validatorLine(record.identity.etag),
        validatorLine(record.identity.lastModified),
        QByteArray::number(record.joinedParts),
    };
    QByteArray bytes = FormatLine + '\n';
    for (int i = 0; i < LineCount; ++i)
        bytes += QByteArray(Keys[i]) + '=' + values[i] + '\n';
    return bytes;
}

// The record the bytes hold; throws Unreadable naming what is wrong.
JobRecord decode(const QByteArray &bytes) {
    QList<QByteArray> lines = bytes.split('\n');
    const QByteArray &first = lines.front();
    if (!first.startsWith(FormatName))
        throw Unreadable(QStringLiteral("sie stammt nicht von Zelvane"));
    if (first != FormatLine)
        throw Unreadable(plainDecimalOf(first.mid(FormatName.size()), 0, 999999)
                             ? QStringLiteral("sie stammt von einer anderen Zelvane-Version")
                             : QStringLiteral("Zeile 1 ist ungültig"));
    // Every line ends with its line feed, the last one too: a cut file is not taken.
    if (lines.size() != LineCount + 2 || !lines.back().isEmpty())
        throw Unreadable(
            QStringLiteral("sie hat nicht die %1 Zeilen einer Auftragsdatei").arg(LineCount + 1));

    QByteArray values[LineCount];
    for (int i = 0; i < LineCount; ++i) {
        const QByteArray &line = lines[i + 1];
        const QByteArray key = QByteArray(Keys[i]) + '=';
        if (!line.startsWith(key) || hasControlByte(line))
            throw Unreadable(QStringLiteral("Zeile %1 ist ungültig").arg(i + 2));
        values[i] = line.mid(key.size());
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
    const auto partCount = plainDecimalOf(values[PartCount], 1, std::numeric_limits<int>::max());
    if (!partCount)
        throw bad(PartCount);
    record.partCount = int(*partCount);
    if (!values[Size].isEmpty()) {
        const auto size = plainDecimalOf(values[Size], 0, std::numeric_limits<qint64>::max());
        if (!size)
            throw bad(Size);
        record.identity.size = *size;
    }
    if (values[ETag].size() > HttpLimits::kMaxValidatorBytes)
        throw bad(ETag);
    if (values[LastModified].size() > HttpLimits::kMaxValidatorBytes)
        throw bad(LastModified);
    record.identity.etag = values[ETag];
    record.identity.lastModified = values[LastModified];
    const auto joined = plainDecimalOf(values[JoinedParts], 0, record.partCount);
    if (!joined)
        throw bad(JoinedParts);
    record.joinedParts = int(*joined);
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
        QStringLiteral("sie ist größer als %1 KiB").arg(MaxJobFileBytes / 1024);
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
}

std::optional<JobRecord> readJobFile(const QString &partFolder) {
    try {
        const auto bytes = readBounded(jobFileOf(partFolder));
        if (!bytes)
            return std::nullopt;
        return decode(*bytes);
    } catch (const Unreadable &e) {
        refuse(partFolder, e.reason);
    }
}

void removeJobFile(const QString &partFolder) {
    QFile::remove(jobFileOf(partFolder));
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
