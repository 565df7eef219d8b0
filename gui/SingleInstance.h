#pragma once
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// One writer per set of files. A copy holds a lock per file it writes (the
// settings, the cookies, the history), each keyed on the file's canonical
// path, so another spelling of the same path (a trailing slash, a symbolic
// link) finds the same lock. The locks live in a private directory of our
// own (0700, owner checked; $XDG_RUNTIME_DIR/qinghe-checkin, else the user's
// cache directory), never in a world-writable one. A second copy of the same
// settings asks the first, over a local socket beside the lock, to bring its
// window forward and ends; a copy with other settings that would share a
// cookie or history file (a portable and an installed copy) is refused. The
// locks are the kernel's (flock): they end with the process that holds them.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        Only,        // this copy runs, and listens for later ones
        AnotherCopy, // a copy of the same settings runs: it was asked to raise its window
        FileShared,  // a copy of other settings writes one of these files (sharedFile())
    };

    // `files`: the files this copy writes, its settings file first (empty
    // names are skipped). `directory` empty: the private directory above.
    explicit SingleInstance(const QStringList& files, const QString& directory = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    QString sharedFile() const { return sharedFile_; }
    // The settings file's lock.
    QString lockPath() const { return locks_.empty() ? QString() : locks_.front().path; }

    // A file's path with every symbolic link and "." or ".." resolved (its
    // folder's, when the file does not exist yet).
    static QString canonicalPath(const QString& file);
    // `base`/qinghe-checkin made private to this user; empty when it cannot
    // be (another owner, a symbolic link in its place).
    static QString privateDirectory(const QString& base);

signals:
    void raiseRequested();

private:
    struct Lock {
        QString file; // canonical
        QString path;
        int fd = -1;
    };
    void onConnection();
    bool take(Lock& lock);
    void releaseAll();

    std::vector<Lock> locks_;
    QString socketPath_;
    QString sharedFile_;
    std::unique_ptr<QLocalServer> server_;
};
