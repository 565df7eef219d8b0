#include "net/BytesToStream.h"

std::unique_ptr<QBuffer> BytesToStream(const QByteArray& bytes)
{
    auto stream = std::make_unique<QBuffer>();
    if (!stream->open(QIODevice::ReadWrite))
        return nullptr;
    stream->seek(0);
    if (stream->write(bytes) != bytes.size())
        return nullptr;
    return stream;
}
