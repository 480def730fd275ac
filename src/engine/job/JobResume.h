#pragma once

#include "engine/disk/PartFolderCheck.h"
#include "engine/evidence/ResumeLook.h"
#include "engine/job/JobCore.h"
#include "engine/job/WindowWait.h"
#include "storage/ProjectFile.h"

#include <exception>
#include <optional>

// "Projekt laden": the project file read and checked and the part folder taken and looked at,
// then the look at the server that holds it against what is on disk (or, when nothing of the job
// is left, the size probe of a plan made anew), which waits on the window's thread outside every
// step of the queue, then the plan the resume runs with, as a step stamped before the wait.
class JobResume {
public:
    JobResume(JobCore &core, std::chrono::milliseconds lookDeadline);
    JobResume(const JobResume &) = delete;
    JobResume &operator=(const JobResume &) = delete;

    // The click with the project file the window's open dialog chose. Throws AppError for the
    // window's guard.
    void clicked(const QString &path);
    // The window closes: whether a look was due or under way, whose files are to be given up.
    bool closing() { return m_wait.giveUp(); }
    // Safe from a signal handler: a look under way gives up at once.
    void abortLook() { m_look.abort(); }

private:
    // What the resume found on disk before its look at the server.
    struct Found {
        ProjectFileData data;
        std::optional<JobRecord> record;
        HeldParts held;
        // Nothing of the job is left on disk: the plan is made anew from the server.
        bool anew = false;
        // Nobody told the size and no join began: the plan's end was never confirmed.
        bool openEnd = false;
    };

    void beginResume(const QString &path);
    // The wait: the look at the server, or the probe of a plan made anew.
    void look();
    void resumeLooked(std::exception_ptr error);

    JobCore &m_core;
    ResumeLook m_look;
    Found m_found;
    WindowWait m_wait;
    ResumeLook::Verdict m_verdict;
};
