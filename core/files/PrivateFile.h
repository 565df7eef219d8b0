#pragma once
#include <QByteArray>
#include <QString>

// Files and folders only the member may open: permission bits and mkstemp
// on Linux (PrivateFile_unix.cpp), access lists naming the member's account
// on Windows (PrivateFile_win.cpp).
namespace privatefile {

// Replaces the file at `path` with `content` in one step: the bytes go to a
// temporary file with a unique name beside it (created exclusively, mode
// 0600; on Windows with an access list naming the member's account alone),
// are flushed to the disk, and the temporary file is renamed over the old
// one. On any failure (a full disk, a directory in the way) the old file
// stays byte for byte, the temporary file is removed and false is returned.
// The new file is the owner's only whatever the old file's mode was.
bool replace(const QString& path, const QByteArray& content);

// Creates the folder and its parents when missing. A folder it creates is
// the owner's only: mode 0700, on Windows an access list naming the member's
// account alone, which everything made inside inherits. False when the
// folder is not there afterwards or could not be closed to others.
bool makeFolder(const QString& dir);

// Makes an existing file the owner's only (mode 0600; on Windows an access
// list naming the member's account alone).
bool closeToOthers(const QString& path);

// Whether nobody but the owner may open the file or folder: no permission
// bits for group or others; on Windows an access list that allows the
// member's account alone (and the system itself).
bool isOwnerOnly(const QString& path);

} // namespace privatefile
