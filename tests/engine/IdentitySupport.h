#pragma once

// Writing and printing a ResourceIdentity in tests.
#include "engine/plan/ResourceIdentity.h"

#include <ostream>

inline const QByteArray Monday = "Mon, 01 Jan 2024 10:00:00 GMT";
inline const QByteArray Tuesday = "Tue, 02 Jan 2024 10:00:00 GMT";

inline ResourceIdentity identity(qint64 size, QByteArray etag = {}, QByteArray lastModified = {}) {
    return ResourceIdentity{size, std::move(etag), std::move(lastModified)};
}

inline void PrintTo(const ResourceIdentity &identity, std::ostream *os) {
    *os << "{size " << identity.size << ", ETag " << identity.etag.toStdString()
        << ", Last-Modified " << identity.lastModified.toStdString() << '}';
}
