#include "storage/JobEntryLines.h"

#include "common/UrlUserInfo.h"
#include "storage/LineList.h"
#include "storage/PasswordField.h"

void appendJobEntryLines(LineList &lines, const JobEntries &entries) {
    // A password typed into the URL is never stored: only the password line carries one.
    lines.append(urlWithoutUserInfo(entries.url));
    lines.append(entries.user);
    lines.append(EncodePasswordField(entries.password));
    lines.append(entries.outputFile);
}

void readJobEntryLines(const LineList &lines, JobEntries &into) {
    into.url = lines.line(0);
    into.user = lines.line(1);
    into.password = DecodePasswordField(lines.line(2));
    into.outputFile = lines.line(3);
}
