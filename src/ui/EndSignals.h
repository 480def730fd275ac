#pragma once

class TMainForm;

// SIGTERM (a desktop session ending, `kill`), SIGINT (Ctrl+C) and SIGHUP (its terminal gone)
// close the window the way "Beenden" does, so the last job, the settings and the window position
// are kept.
void closeOnEndSignals(TMainForm &form);
