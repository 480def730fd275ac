#pragma once

#include "common/JobEntries.h"
#include "common/Settings.h"
#include "engine/http/HttpClient.h"

// The job's credentials and proxies, prepared here from its entries and the settings: the client
// only takes them.

// Every request of a job (the probe, the parts, the looks) goes with the credentials of its
// entries; Basic authentication only when a user is named.
inline void useJobCredentials(HttpClient &client, const JobEntries &entries) {
    client.setUsername(entries.user);
    client.setPassword(entries.password);
    client.setBasicAuthentication(!entries.user.isEmpty());
}

// Readies the client of slot `slot` (from 1) for the job: its credentials, and the proxy of
// that slot's path, slot 1 the first one of the settings, slot 2 the second.
inline void prepareSlotClient(HttpClient &client, const JobEntries &entries,
                              const Settings &settings, int slot) {
    useJobCredentials(client, entries);
    if (slot == 1)
        client.setProxy(settings.ProxyServer1, settings.ProxyPort1);
    else
        client.setProxy(settings.ProxyServer2, settings.ProxyPort2);
}
