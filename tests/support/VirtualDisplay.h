#pragma once

#include "RealPeers.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <memory>

// An X server of the test's own, for window tests that need what a real display sees (the
// caption a window manager would draw, for one): Xvfb on the first free display number, no TCP
// listener, stopped by pid in the destructor.
class VirtualDisplay {
public:
    VirtualDisplay();

    // ":<number>", the value for DISPLAY.
    const QByteArray &name() const { return m_name; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PeerProcess> m_process;
    QByteArray m_name;
};
