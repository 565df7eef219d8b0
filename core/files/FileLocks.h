#pragma once
#include <QString>
#include <QStringList>
#include <vector>

// One writer per set of files. A process holds a lock per file it writes
// (the settings, the cookies, the history), each keyed on the file's
// canonical path, so another spelling of the same path (a trailing slash, a
// symbolic link) finds the same lock. The locks live in a private directory
// of our own (0700, owner checked; $XDG_RUNTIME_DIR/qinghe-checkin, else the
// user's cache directory; on Windows %LOCALAPPDATA%\qinghe-checkin), never in
// a world-writable one. They are the kernel's (flock; on Windows a lock file
// held open without sharing): they end with the process that holds them. When they
// cannot be used (the directory or a lock file is another user's, a symbolic
// link, or cannot be made private; the directory could be written or entered
// by others) the claim fails: running without a lock would let two copies
// write the same files.
class FileLocks {
public:
    enum class Claim {
        Held,         // this process holds every lock
        SettingsHeld, // another process of the same settings runs (its socket: socketPath())
        FileShared,   // a process of other settings writes one of these files (sharedFile())
        Unusable,     // the locks cannot be used (problem() says why): nothing may write
    };

    // `files`: the files this process writes, its settings file first (empty
    // names are skipped). `directory` empty: the private directory above.
    explicit FileLocks(const QStringList& files, const QString& directory = {});
    ~FileLocks();
    FileLocks(const FileLocks&) = delete;
    FileLocks& operator=(const FileLocks&) = delete;

    Claim claim();
    void releaseAll();
    QString sharedFile() const { return sharedFile_; }
    // After Unusable: why, in the member's words ("锁文件夹 … 是一个符号链接").
    QString problem() const { return problem_; }
    // After FileShared or Unusable: why this process may not write, as one
    // sentence the caller ends with what it does instead.
    QString refusal() const;
    // The settings file's lock.
    QString lockPath() const { return locks_.empty() ? QString() : locks_.front().path; }
    // Where the process that holds the settings lock listens; empty without
    // a private directory.
    QString socketPath() const { return socketPath_; }

    // A file's path with every symbolic link and "." or ".." resolved (its
    // folder's, when the file does not exist yet).
    static QString canonicalPath(const QString& file);
    // `base`/qinghe-checkin made private to this user; empty when it cannot
    // be (another owner, a symbolic link in its place), with the reason in
    // `problem` when given.
    static QString privateDirectory(const QString& base, QString* problem = nullptr);

private:
    struct Lock {
        QString file; // canonical
        QString path;
        qintptr fd = -1; // the open lock file (a descriptor, or a Windows handle)
    };
    enum class Taken { Yes, Busy, Unusable };

    // Each platform's side (FileLocks_unix.cpp, FileLocks_win.cpp).
    // Opens the lock file (never through a symbolic link, only a file of
    // ours) and takes its lock: flock, or on Windows an open without sharing.
    Taken take(Lock& lock);
    static void closeLock(qintptr fd);
    // $XDG_RUNTIME_DIR when it is ours, else the cache directory; on Windows
    // %LOCALAPPDATA%.
    static QString defaultBase();
    // Makes `dir` private to this user or checks the one there; the reason
    // when it is not ours or cannot be made private.
    static QString makePrivate(const QString& dir);
    // A local socket in `dir`; on Windows a named pipe (one namespace for
    // the whole machine).
    static QString socketPathFor(const QString& dir, const QString& digest);

    std::vector<Lock> locks_;
    QString socketPath_;
    QString sharedFile_;
    QString problem_;
    QString directoryProblem_;
};
