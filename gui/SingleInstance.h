#pragma once
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

// One running copy per settings file. The first copy holds a lock file in the
// user's runtime directory and listens on a local socket beside it; a second
// copy finds the lock taken, asks the first to bring its window forward, and
// ends. A lock left by a copy that crashed is taken over (the lock file names
// a process that no longer runs).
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
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
};
