#pragma once
#include <QString>

// One synchronous forum request with the forum client's fixed header set.
// On success `response` receives the answer's text (whatever the status
// code); on any failure it is left exactly as it was.
void HttpSend(const QString& url, const QString& method, const QString& body, const QString& referer,
              QString& response);
