/*
 * Asks the X server about windows over the connection Qt already holds, waiting for each reply.
 * Property reads go through one helper, which interns the name and then fetches the value; without
 * an X connection it yields a null reply, which the readers turn into an empty list or a marker
 * text. The dialog helper instead works from a timer that fires while the dialog's own event loop
 * runs.
 */
#include "XProperties.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xcb hands out its replies in malloc'ed memory.
struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <typename Reply> using XcbReply = std::unique_ptr<Reply, FreeReply>;

XcbReply<xcb_get_property_reply_t> getProperty(xcb_window_t window, const char *name,
                                               xcb_atom_t type) {
    xcb_connection_t *connection = xConnection();
    if (connection == nullptr)
        return nullptr;
    // The property is left in place (delete is 0) and read from its start, up to 1024 32-bit
    // units, so anything beyond 4096 bytes is cut off.
    const auto cookie = xcb_get_property(connection, 0, window, xAtom(name), type, 0, 1024);
    return XcbReply<xcb_get_property_reply_t>(xcb_get_property_reply(connection, cookie, nullptr));
}

} // namespace

xcb_connection_t *xConnection() {
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t xAtom(const char *name) {
    xcb_connection_t *connection = xConnection();
    if (connection == nullptr)
        return XCB_ATOM_NONE;
    const auto cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    const XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t xWindow(const QWidget &window) {
    // winId() creates the native window if the widget has none yet.
    return static_cast<xcb_window_t>(window.winId());
}

xcb_window_t xRootWindow() {
    xcb_connection_t *connection = xConnection();
    return connection ? xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root
                      : xcb_window_t(XCB_WINDOW_NONE);
}

QList<std::uint32_t> xProperty32(xcb_window_t window, const char *name) {
    const auto reply = getProperty(window, name, XCB_GET_PROPERTY_TYPE_ANY);
    // An unset property comes back with format 0 and ends here too.
    if (!reply || reply->format != 32)
        return {};
    const auto *values = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    // The length is in bytes: four frame extents arrive as 16, giving 4 items.
    return QList<std::uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

QString xTextProperty(xcb_window_t window, const char *name) {
    // A property of another type yields no bytes, hence an empty string, not the marker.
    const auto reply = getProperty(window, name, xAtom("UTF8_STRING"));
    if (!reply)
        return QStringLiteral("<no reply>");
    return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

void inspectModalDialog(const std::function<void()> &open,
                        const std::function<bool(QDialog &)> &inspect, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        if (inspect(*dialog) || deadline.hasExpired()) {
            poll.stop();
            dialog->reject();
        }
    });
    // Must start before open(), which blocks until the dialog closes.
    poll.start(20);
    open();
}
