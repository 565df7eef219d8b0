#pragma once
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <memory>

// One running copy per settings file. The first copy holds a lock on a file in
// the user's runtime directory and listens on a local socket beside it; a
// second copy finds the lock taken, asks the first to bring its window
// forward, and ends. The lock is the kernel's (flock): it ends with the
// process that holds it, so a copy that crashed never leaves one behind.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` tells copies apart (for example the settings file's path);
    // `directory` empty means the user's runtime directory.
    explicit SingleInstance(const QString& key, const QString& directory = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this is the only copy (it then listens for later ones);
    // false when another copy runs: that copy has been asked to raise its window.
    bool claim();
    QString lockPath() const { return lockPath_; }

signals:
    void raiseRequested();

private:
    void onConnection();

    QString lockPath_;
    QString socketPath_;
    int lockFd_ = -1;
    std::unique_ptr<QLocalServer> server_;
};
