// The response decoder: the declared charset and the code-page conversion.
#include "FuzzCommon.h"
#include "core/net/CodePage.h"
#include "core/net/HttpRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype split = bytes.indexOf("\r\n\r\n");
    const QByteArray headers = split < 0 ? QByteArray() : bytes.left(split);
    const QByteArray body = split < 0 ? bytes : bytes.mid(split + 4);
    const QString declared = HttpRequest::declaredCharset(headers, body);
    codepage::toUnicode(body, declared.isEmpty() ? QStringLiteral("GBK") : declared);
    const QString text = codepage::toUnicode(body, QStringLiteral("GBK"));
    codepage::fromUnicode(text, QStringLiteral("CP936"));
    return 0;
}
