#pragma once

#include "common/JobEntries.h"
#include "engine/http/HttpClient.h"

// Every request of a job (the probe, the parts, the looks) goes with the credentials of its
// entries; Basic authentication only when a user is named.
inline void useJobCredentials(HttpClient &client, const JobEntries &entries) {
    client.setUsername(entries.user);
    client.setPassword(entries.password);
    client.setBasicAuthentication(!entries.user.isEmpty());
}
