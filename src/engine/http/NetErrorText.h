#pragma once

#include <QString>

// German description of a socket error number, for the messages of the HTTP client.
QString netErrorText(int err);

// The message of a request stopped by HttpClient::abort().
QString abortedMessage();
