/*
 * Runs the current test again as the user nobody and turns the child's result into assertions of
 * this process. The program is copied to a folder nobody can enter, and the child gets a writable
 * folder and an adjusted environment before setpriv starts it. In the child the caller's check for
 * root is false, so the test body runs there instead of starting another child.
 */
#include "support/AsUnprivilegedUser.h"

#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr auto Readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
// The execute bits let nobody start the program and, on a folder, enter it.
constexpr auto Runnable = Readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

// A sanitizer's suppressions file may lie where nobody cannot read it (a checkout in root's
// home): the child gets a copy in `folder`.
QString withReadableSuppressions(const QString &options, const TempDir &folder,
                                 const QString &name) {
    // Sanitizer options are separated by colons. Only a suppressions entry is changed, and if its
    // file cannot be copied it keeps its old path.
    QStringList parts = options.split(QLatin1Char(':'));
    for (QString &part : parts) {
        const QString key = QStringLiteral("suppressions=");
        if (!part.startsWith(key))
            continue;
        // QFile::copy() does not overwrite, so the file is named after the variable, such as
        // asan_options.supp.
        const QString copy = folder.file(name + QStringLiteral(".supp"));
        if (QFile::copy(part.mid(key.size()), copy)) {
            // The copy takes over the permissions of its source, which may shut nobody out.
            QFile::setPermissions(copy, Readable);
            part = key + copy;
        }
    }
    return parts.join(QLatin1Char(':'));
}

} // namespace

void runTestAsNobody() {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("%1.%2").arg(QLatin1String(test->test_suite_name()),
                                                       QLatin1String(test->name()));
    const passwd *nobody = ::getpwnam("nobody");
    const group *nogroup = ::getgrnam("nogroup");
    // A failed ASSERT returns from this function, so the two pointers are valid wherever they are
    // used below.
    ASSERT_TRUE(nobody && nogroup) << "no user nobody or group nogroup on this machine";

    // A folder that nobody may enter, with the program and a temporary folder of nobody's own.
    TempDir folder;
    // This makes the folder 0755: others may enter and read it, but only its owner may add files.
    ASSERT_TRUE(QFile::setPermissions(folder.path(), Runnable | QFile::WriteOwner));
    const QString program = folder.file(QStringLiteral("tests"));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
    ASSERT_TRUE(QFile::setPermissions(program, Runnable));
    const QString temp = folder.file(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("tmp")));
    // Only this subfolder goes to nobody; the program copy beside it stays out of the child's
    // reach for writing.
    ASSERT_EQ(::chown(QFile::encodeName(temp).constData(), nobody->pw_uid, nogroup->gr_gid), 0);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temp);
    environment.insert(QStringLiteral("HOME"), temp);
    // This would still name the runtime folder of the user who started the tests.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (environment.contains(QLatin1String(name)))
            environment.insert(QLatin1String(name),
                               withReadableSuppressions(environment.value(QLatin1String(name)),
                                                        folder,
                                                        QString::fromLatin1(name).toLower()));

    // Declared after the folder and so destroyed before it: if the wait below times out, QProcess
    // kills the child before its folder goes.
    QProcess child;
    child.setProgram(QStringLiteral("setpriv"));
    child.setArguments({QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                        QStringLiteral("--clear-groups"), program,
                        QStringLiteral("--gtest_filter=") + filter});
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(temp);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start();
    ASSERT_TRUE(child.waitForStarted()) << "setpriv: " << child.errorString().toStdString();
    ASSERT_TRUE(child.waitForFinished(240000)) << "the run as nobody did not end in 240 s";
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 is not enough, since GoogleTest also returns it when the filter matches no test
    // or the test skips itself.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test.")) &&
                !output.contains(QStringLiteral("[  SKIPPED ]")))
        << output.toStdString();
}
