#pragma once
#include <QBuffer>
#include <QByteArray>
#include <memory>

// Copies a response body into a new in-memory stream, left positioned at its
// end (the reader rewinds it).
std::unique_ptr<QBuffer> BytesToStream(const QByteArray& bytes);
