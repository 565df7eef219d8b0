#pragma once
#include <QByteArray>
#include <QString>

namespace privatefile {

// Replaces the file at `path` with `content` in one step: the bytes go to a
// temporary file with a unique name beside it (created exclusively, mode
// 0600), are flushed to the disk, and the temporary file is renamed over the
// old one. On any failure (a full disk, a directory in the way) the old file
// stays byte for byte, the temporary file is removed and false is returned.
// The new file is the owner's only whatever the old file's mode was.
bool replace(const QString& path, const QByteArray& content);

} // namespace privatefile
