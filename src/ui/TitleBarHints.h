#pragma once

class QWidget;

// Tells the window manager that `window` wants a border and a title bar with its caption, and no
// box nor window menu in it: it can be moved, but not resized, minimised, maximised or closed by
// the window manager. These are the Motif hints (_MOTIF_WM_HINTS), which X window managers read
// for both, the decorations and the functions; Qt would name the functions alone, which most
// window managers take as "decorations as usual". Call it from showEvent(), when the native
// window exists and is not yet mapped. Does nothing off X.
void askForTitleBarAlone(QWidget &window);
