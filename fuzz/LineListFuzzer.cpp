// libFuzzer target for the line-list files: the bytes of any input are read as a project file, a
// last-job file and a settings file, from a file on disk as the program reads them. A read ends
// in its values or in an AppError; the values it gives are written as the program writes them
// and read back unchanged (the URL without the user information that writing drops). The line
// list itself keeps its lines through a serialize and a parse.
#include "FuzzSupport.h"

#include "common/AppError.h"
#include "common/UrlUserInfo.h"
#include "storage/LastJobFile.h"
#include "storage/LineList.h"
#include "storage/ProjectFile.h"
#include "storage/SettingsFile.h"

namespace {

// What a read gave, as the next write stores it.
JobEntries asWritten(JobEntries entries) {
    entries.url = urlWithoutUserInfo(entries.url);
    return entries;
}

void fuzzProjectFile(const QString &path, const QString &copy) {
    ProjectFileData read;
    try {
        readProjectFile(path, read);
    } catch (const AppError &) {
        return;
    }
    writeProjectFile(copy, read);
    ProjectFileData back;
    readProjectFile(copy, back);
    ProjectFileData expected = read;
    expected.entries = asWritten(read.entries);
    FUZZ_REQUIRE(back == expected);
}

void fuzzLastJobFile(const QString &path, const QString &copy) {
    JobEntries read;
    try {
        FUZZ_REQUIRE(readLastJobFile(path, read));
    } catch (const AppError &) {
        return;
    }
    writeLastJobFile(copy, read);
    JobEntries back;
    FUZZ_REQUIRE(readLastJobFile(copy, back));
    FUZZ_REQUIRE(back == asWritten(read));
}

void fuzzSettingsFile(const QString &path, const QString &copy) {
    Settings read;
    try {
        FUZZ_REQUIRE(readSettingsFile(path, read));
    } catch (const AppError &) {
        return;
    }
    writeSettingsFile(copy, read);
    Settings back;
    FUZZ_REQUIRE(readSettingsFile(copy, back));
    FUZZ_REQUIRE(back == read);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes = inputBytes(data, size);
    const QByteArray serialized = LineList::parse(bytes).serialize();
    FUZZ_REQUIRE(LineList::parse(serialized).serialize() == serialized);

    const QString path = fuzzFolder() + QStringLiteral("/input");
    const QString copy = fuzzFolder() + QStringLiteral("/copy");
    writeFuzzFile(path, bytes);
    fuzzProjectFile(path, copy);
    fuzzLastJobFile(path, copy);
    fuzzSettingsFile(path, copy);
    return 0;
}
