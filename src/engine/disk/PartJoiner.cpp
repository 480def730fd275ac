// The join in place: part by part into one file inside the part folder, each part removed as
// soon as its bytes are on disk in that file, so the disk never holds much more than the file.

#include "engine/disk/PartJoiner.h"

#include "common/AppError.h"
#include "common/PlatformErrors.h"
#include "common/PosixIo.h"
#include "common/ReplacementFile.h"
#include "engine/disk/PartFolder.h"
#include "engine/disk/PartHandOver.h"
#include "engine/plan/PartPlan.h"
#include "storage/FileIo.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The part folder, opened once: every name the join uses lies inside it, and a link put in the
// folder's place later does not move the join elsewhere.
class JoinFolder : public PartFolder {
public:
    explicit JoinFolder(const QString &path)
        : PartFolder(path, [&path](int err) { throwOpenError(path, err); }) {}
    // Removes the part files the record counts that are still there: the last one when the
    // record came through but the removal did not, any of them when a crash undid removals.
    void removePartsUpTo(int joinedParts) const {
        if (removeParts(1, joinedParts))
            sync();
    }
};

void checkPlan(const JoinPlan &plan) {
    if (plan.partCount < 0 || plan.joinedParts < 0 || plan.joinedParts > plan.partCount ||
        (plan.partCount > 1 && plan.partBytes <= 0))
        throw AppError(QStringLiteral("Der Stand des Zusammenfügens ist ungültig: %1 von %2 Teilen")
                           .arg(plan.joinedParts)
                           .arg(plan.partCount));
}

// The joined file as the record describes it: a fresh join starts it anew; a resumed one cuts
// off what a copy left after the last recorded part, and refuses a file that lost recorded parts
// (their files are gone, so only a new download can bring them back).
UniqueFd openJoined(const JoinFolder &folder, const JoinPlan &plan) {
    const QString path = folder.pathOf(JoinedFileName);
    if (plan.joinedParts == 0) {
        // Whatever stands at the name is a leftover of a join that recorded nothing.
        folder.remove(JoinedFileName);
        UniqueFd fd(::openat(folder.fd(), JoinedFileName,
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd.valid())
            throwCreateError(path, errno);
        // Its name must outlive a crash before the first part it holds is removed.
        folder.sync();
        return fd;
    }
    UniqueFd fd(
        ::openat(folder.fd(), JoinedFileName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        throwOpenError(path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throwOpenError(path, errno);
    if (!S_ISREG(st.st_mode))
        throwOpenError(path, QStringLiteral("Sie ist keine gewöhnliche Datei."));
    // With every part recorded the length is the last part's end, which nothing else knows.
    if (plan.joinedParts < plan.partCount) {
        const qint64 recorded = qint64(plan.joinedParts) * plan.partBytes;
        if (st.st_size < recorded)
            throw AppError(QStringLiteral("Die Datei %1 enthält nur %2 der %3 Bytes, die schon "
                                          "zusammengefügt waren. Bitte den Download neu starten.")
                               .arg(path)
                               .arg(st.st_size)
                               .arg(recorded));
        if (::ftruncate(fd.get(), recorded) != 0)
            throwFileError(errno);
    }
    return fd;
}

// A part is read only where it lies and only as a plain file of its plan's length.
OpenedPartFile openPart(const JoinFolder &folder, const JoinPlan &plan, int number) {
    const QByteArray name = PartFolder::nameOf(number);
    const QString path = folder.pathOf(name);
    OpenedPartFile part = folder.open(name, O_RDONLY, QStringLiteral("zusammengefügt"));
    if (number < plan.partCount && part.status.st_size != plan.partBytes)
        throw AppError(QStringLiteral("Die Teildatei %1 hat %2 statt %3 Bytes")
                           .arg(path)
                           .arg(part.status.st_size)
                           .arg(plan.partBytes));
    return part;
}

// Bytes damaged on this disk since the part was complete are never joined: the part is fetched
// again instead.
void checkDigest(const JoinFolder &folder, const JoinPlan &plan, int number, int fd) {
    const auto kept = plan.digests.find(number - 1);
    if (kept == plan.digests.end() || !kept->second.known)
        return;
    const auto now = PartDigest::ofOpen(fd);
    if (!now)
        throwFileError(errno);
    if (*now != kept->second)
        throw PartDamagedError(number,
                               QStringLiteral("Die Teildatei %1 ist auf der Festplatte beschädigt: "
                                              "sie enthält nicht mehr, was geladen wurde")
                                   .arg(folder.pathOf(PartFolder::nameOf(number))));
}

// A copy that came short would leave a hole of zeros in the output under a finished download.
void checkCopied(const JoinFolder &folder, int number, qint64 copied, qint64 expected) {
    if (copied != expected)
        throw AppError(QStringLiteral("Die Teildatei %1 wurde nur zu %2 von %3 Bytes kopiert")
                           .arg(folder.pathOf(PartFolder::nameOf(number)))
                           .arg(copied)
                           .arg(expected));
}

// The joined file takes the output's place only with the size the resource has.
void checkJoinedSize(const JoinFolder &folder, int joined, const JoinPlan &plan) {
    if (plan.size < 0)
        return;
    struct stat st {};
    if (::fstat(joined, &st) != 0)
        throwFileError(errno);
    if (st.st_size != plan.size)
        throw AppError(QStringLiteral("Die Datei %1 hat %2 statt %3 Bytes; sie wird nicht zur "
                                      "Ausgabedatei")
                           .arg(folder.pathOf(JoinedFileName))
                           .arg(st.st_size)
                           .arg(plan.size));
}

// A symbolic link at the output's name may lead to another file system, where the joined file
// cannot be renamed to: there it is copied beside the link's target and put in its place.
bool copyAcross(const JoinFolder &folder, int joined, const QString &outputFile,
                const std::atomic<bool> &cancel, const JoinOptions &options) {
    // A join killed here leaves its copy under a name the next join of this output takes over.
    ReplacementFile output(outputFile, ReplacementFile::LinkAtPath::Follow,
                           ReplacementFile::TempName::Fixed);
    if (const int err = output.create(PublicFilePermissions))
        throwCreateError(outputFile, err);
    FileCopier copier(options.copy);
    if (copier.copy(joined, output.fd(), 0, cancel) < 0)
        return false;
    if (const int err = output.commit())
        throwFileError(err);
    folder.remove(JoinedFileName);
    folder.sync();
    return true;
}

// The joined file becomes the output in one step; an older output stays until then.
bool putInPlace(const JoinFolder &folder, UniqueFd joined, const JoinPlan &plan,
                const std::atomic<bool> &cancel, const JoinOptions &options) {
    const QString target = finalTarget(plan.outputFile);
    if (::renameat(folder.fd(), JoinedFileName, AT_FDCWD, QFile::encodeName(target).constData()) !=
        0) {
        if (errno != EXDEV)
            throwFileError(errno);
        return copyAcross(folder, joined.get(), plan.outputFile, cancel, options);
    }
    UniqueFd outputFolder(::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!outputFolder.valid())
        throwFileError(errno);
    syncFolder(outputFolder.get());
    return true;
}

bool alreadyJoined(const JoinPlan &plan) {
    if (plan.partCount == 0 || plan.joinedParts != plan.partCount)
        return false;
    struct stat st {};
    const bool joinedThere =
        ::lstat(QFile::encodeName(joinedFileOf(plan.partFolder)).constData(), &st) == 0;
    return !joinedThere && QFileInfo::exists(plan.outputFile);
}

} // namespace

QString joinedFileOf(const QString &partFolder) {
    return partFileOf(partFolder, QString::fromLatin1(JoinedFileName));
}

JoinResult joinParts(const JoinPlan &plan, const std::function<void(int joinedParts)> &recordJoined,
                     const std::atomic<bool> &cancel, const JoinOptions &options) {
    checkPlan(plan);
    // Every part recorded and the joined file renamed away: the output is complete, and a second
    // run must neither touch it nor take it for a missing joined file.
    if (alreadyJoined(plan)) {
        // A crash may have undone removals that were not flushed: what the record counts goes.
        JoinFolder(plan.partFolder).removePartsUpTo(plan.joinedParts);
        return JoinResult::AlreadyJoined;
    }

    const JoinFolder folder(plan.partFolder);
    UniqueFd joined = openJoined(folder, plan);
    folder.removePartsUpTo(plan.joinedParts);

    FileCopier copier(options.copy);
    // A part goes only once its bytes are on disk in the joined file and recorded there. Its
    // removal is not flushed by itself: should a crash undo it, the next run removes the part
    // again, since the record counts it.
    PartHandOver handOver([&](int number) {
        if (::fdatasync(joined.get()) != 0)
            throwFileError(errno);
        recordJoined(number);
        folder.remove(PartFolder::nameOf(number));
    });
    for (int number = plan.joinedParts + 1; number <= plan.partCount; ++number) {
        if (!cancel.load()) {
            OpenedPartFile part = openPart(folder, plan, number);
            checkDigest(folder, plan, number, part.fd.get());
            const qint64 copied = copier.copy(part.fd.get(), joined.get(),
                                              qint64(number - 1) * plan.partBytes, cancel);
            if (copied >= 0) {
                checkCopied(folder, number, copied, part.status.st_size);
                handOver.give(number, std::move(part.fd));
                continue;
            }
        }
        // The part before is copied completely: its hand-over still counts.
        handOver.finish();
        return JoinResult::Cancelled;
    }
    handOver.finish();
    checkJoinedSize(folder, joined.get(), plan);
    if (!putInPlace(folder, std::move(joined), plan, cancel, options))
        return JoinResult::Cancelled;
    return JoinResult::Joined;
}

qint64 joinRoomNeeded(const JoinPlan &plan) {
    const int remaining = plan.partCount - plan.joinedParts;
    if (remaining <= 0)
        return 0;
    // Every part before the last is partBytes long; the last one is what its file says.
    qint64 last = 0;
    struct stat st {};
    const QString lastFile = partFileOf(plan.partFolder, QString::number(plan.partCount));
    if (::lstat(QFile::encodeName(lastFile).constData(), &st) == 0 && S_ISREG(st.st_mode))
        last = st.st_size;
    qint64 needed = last + (remaining >= 2 ? plan.partBytes : 0);
    if (remaining >= 3)
        needed = std::max(needed, 2 * plan.partBytes);
    return needed;
}
