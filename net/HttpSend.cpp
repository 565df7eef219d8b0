#include "net/HttpSend.h"

#include "platform/CookieStore.h"
#include "platform/HttpRequest.h"

void HttpSend(const QString& url, const QString& method, const QString& body, const QString& referer,
              QString& response)
{
    // Creating the request object is the one failure that reaches the caller.
    HttpRequest request(&CookieStore::shared());
    try {
        request.open(method, url);
        request.setRequestHeader(QStringLiteral("Referer"), referer.isEmpty() ? url : referer);
        request.setRequestHeader(QStringLiteral("If-Modified-Since"), QStringLiteral("0"));
        request.setRequestHeader(QStringLiteral("Accept"), QStringLiteral("*/*"));
        request.setRequestHeader(QStringLiteral("Accept-Language"), QStringLiteral("zh-cn"));
        request.setRequestHeader(QStringLiteral("User-Agent"),
                                 QStringLiteral("Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0; "
                                                ".NET CLR 2.0.50727)"));
        request.setRequestHeader(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
        request.setRequestHeader(QStringLiteral("Connection"), QStringLiteral("Keep-Alive"));
        // Every body the program builds is ASCII.
        request.send(body.toLatin1(), !body.isEmpty());
        response = request.responseText();
    } catch (const HttpError&) {
        // The forum could not be reached or the exchange broke: the caller
        // finds none of its phrases and does nothing further.
    }
}
