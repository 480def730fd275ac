/*
 * Two independent checks of an output path, made before a download needs it. checkOutputPath
 * judges the name and what stands at it, and throws; outputPlaceRefusal judges whether the file
 * system would let the parts and the finished file come into being, and returns the reason as
 * text. For that it asks folderRefusal about the folders concerned and replaceRefusal about an
 * existing file, and hands on the first reason found. Nothing is created or changed here, so the
 * answer describes the moment of the call and a later creation can still fail.
 */
#include "engine/disk/OutputPathCheck.h"

#include "common/AppError.h"
#include "common/PosixIo.h"
#include "common/ReplacementFile.h"
#include "engine/disk/PartFolder.h"
#include "engine/plan/PartPlan.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

void checkOutputPath(const QString &outputFile) {
    if (outputFile.trimmed().isEmpty())
        throw AppError(QStringLiteral("Bitte eine Ausgabedatei angeben."));
    // Equal names would mean that the finished file and the folder of its parts claim the same
    // place.
    if (partFolderOf(outputFile) == outputFile)
        throw AppError(QStringLiteral("Die Ausgabedatei %1 darf nicht auf \".tmp\" enden, denn so "
                                      "heißt der Ordner für ihre Teile")
                           .arg(outputFile));
    const QFileInfo output(outputFile);
    // isDir follows links, so a link that leads to a folder is refused too.
    if (output.isDir())
        throw AppError(QStringLiteral("Die Ausgabedatei %1 ist ein Ordner").arg(outputFile));
    // A bare file name has the program's working directory as its absolute path, so that is the
    // folder looked at then.
    if (!QFileInfo(output.absolutePath()).isDir())
        throw AppError(QStringLiteral("Der Ordner %1 für die Ausgabedatei existiert nicht")
                           .arg(output.absolutePath()));
    // Called for its exception alone: a missing part folder and a real one are both fine here.
    partFolderExists(partFolderOf(outputFile));
}

namespace {

// The inode flags of `path` (no link followed), 0 where the file system keeps none.
unsigned fileFlagsOf(const QString &path) {
    UniqueFd fd(::open(QFile::encodeName(path).constData(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    int flags = 0;
    // A file that this user may not read, or a link, ends here as well, so 0 means that no flag is
    // known, not that none is set.
    if (!fd.valid() || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return 0;
    return unsigned(flags);
}

// folderRefusal puts this in with the two other texts through one arg call, so a "%1" inside a
// folder's own name is not taken for a placeholder.
const QString OtherFolder =
    QStringLiteral("Bitte eine Ausgabedatei in einem anderen Ordner wählen");

// Why nothing can be created in `folder`, the folder that `what` goes into.
std::optional<QString> folderRefusal(const QString &folder, const QString &what) {
    // The mount is asked first and the permissions last, because faccessat would fail on a
    // read-only mount too and its message would send the user to the folder's rights. A statvfs
    // that fails refuses nothing.
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
        return QStringLiteral("Der Ordner %1 liegt auf einem schreibgeschützt eingehängten "
                              "Dateisystem; %2 kann dort nicht entstehen. %3.")
            .arg(folder, what, OtherFolder);
    if (fileFlagsOf(folder) & (FS_IMMUTABLE_FL | FS_APPEND_FL))
        return QStringLiteral("Der Ordner %1 ist als unveränderlich markiert; %2 kann dort nicht "
                              "entstehen. %3 oder die Markierung aufheben (chattr -i).")
            .arg(folder, what, OtherFolder);
    // Creating a name needs both write and search permission. AT_EACCESS asks for the effective
    // user, whose rights count when the file is made. Other errors, such as a folder that is
    // missing, are no refusal here.
    if (::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) !=
            0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS))
        return QStringLiteral("In den Ordner %1 darf dieser Benutzer nicht schreiben; %2 kann dort "
                              "nicht entstehen. %3 oder die Rechte des Ordners ändern.")
            .arg(folder, what, OtherFolder);
    return std::nullopt;
}

// Why the existing file `target` in `folder` cannot be replaced.
std::optional<QString> replaceRefusal(const QString &target, const QString &folder) {
    struct stat file {};
    if (::lstat(QFile::encodeName(target).constData(), &file) != 0)
        return std::nullopt; // nothing to replace
    const unsigned flags = fileFlagsOf(target);
    if (flags & FS_IMMUTABLE_FL)
        return QStringLiteral("Die vorhandene Ausgabedatei %1 ist als unveränderlich markiert und "
                              "kann nicht ersetzt werden. Bitte eine andere Ausgabedatei wählen "
                              "oder die Markierung aufheben (chattr -i).")
            .arg(target);
    if (flags & FS_APPEND_FL)
        return QStringLiteral("Die vorhandene Ausgabedatei %1 darf nur verlängert, nicht ersetzt "
                              "werden. Bitte eine andere Ausgabedatei wählen oder die Markierung "
                              "aufheben (chattr -a).")
            .arg(target);
    // In a folder with the sticky bit (like /tmp), only the owner of a file may replace it.
    struct stat dir {};
    // Root is exempt, and the folder's owner may replace files in it as well. For a sticky folder
    // of user 0 holding a file of user 1000, user 1001 is refused while user 1000 passes.
    const uid_t me = ::geteuid();
    if (me != 0 && ::stat(QFile::encodeName(folder).constData(), &dir) == 0 &&
        (dir.st_mode & S_ISVTX) && file.st_uid != me && dir.st_uid != me)
        return QStringLiteral("Die vorhandene Ausgabedatei %1 gehört einem anderen Benutzer; im "
                              "Ordner %2 darf nur ihr Besitzer sie ersetzen. Bitte eine andere "
                              "Ausgabedatei wählen.")
            .arg(target, folder);
    return std::nullopt;
}

} // namespace

std::optional<QString> outputPlaceRefusal(const QString &outputFile) {
    const QString output = QFileInfo(outputFile).absoluteFilePath();
    const QString folder = QFileInfo(output).absolutePath();
    const QString partFolder = partFolderOf(output);
    const QString parts = QStringLiteral("der Teileordner %1").arg(partFolder);
    const QString file = QStringLiteral("die Ausgabedatei %1").arg(output);
    // The part folder goes beside the output's name; the joined file goes where a link at that
    // name leads.
    const QString target = QFileInfo(finalTarget(output)).absoluteFilePath();
    // With a link the two places differ: for /a/x leading to /b/x, the parts go into /a and the
    // joined file into /b, so both folders are checked.
    const QString targetFolder = QFileInfo(target).absolutePath();
    // A part folder still to be made needs a writable parent; one that exists has to take new part
    // files itself. partFolderExists throws when something else stands at the name, so this
    // function can throw besides returning a reason.
    if (!partFolderExists(partFolder)) {
        if (auto why = folderRefusal(folder, parts))
            return why;
    } else if (auto why = folderRefusal(partFolder, QStringLiteral("eine Teildatei")))
        return why;
    if (auto why = folderRefusal(targetFolder, file))
        return why;
    return replaceRefusal(target, targetFolder);
}
