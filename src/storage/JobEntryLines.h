#pragma once

#include "common/JobEntries.h"

class LineList;

// The first four lines shared by the project file and the last-job file: URL (without any user
// information typed into it), user name, password field, output file.
void appendJobEntryLines(LineList &lines, const JobEntries &entries);
// Reads lines 1 to 4 in order, each field set before the next line is fetched.
void readJobEntryLines(const LineList &lines, JobEntries &into);
