#include "storage/JobEntryLines.h"

#include "storage/LineList.h"
#include "storage/PasswordField.h"

void appendJobEntryLines(LineList &lines, const JobEntries &entries) {
    lines.append(entries.url);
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
