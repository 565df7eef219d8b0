#pragma once
#include "core/command/Handover.h"
#include "core/files/FileLocks.h"

#include <QHash>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>

class QLocalSocket;

// One window per set of files (see FileLocks). A second copy of the same
// settings asks the first, over a local socket beside the lock, to bring its
// window forward and ends; a copy with other settings that would share a
// cookie or history file (a portable and an installed copy) is refused. The
// check-in command of the same settings hands its check-in over the same
// socket: "check-in\n" (or "at-midnight\n"), answered with "<exit status>
// <outcome>\n" (HandoverServer decides the answer); past the number of
// hand-overs it holds at once, a command is answered at once that the
// window is busy.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        Only,        // this copy runs, and listens for later ones
        AnotherCopy, // a process of the same settings runs (raised(): it was a window, asked to come forward)
        FileShared,  // a copy of other settings writes one of these files (sharedFile())
        Unusable,    // the locks cannot be used (problem()): this copy must not run
    };

    // `files`: the files this copy writes, its settings file first (empty
    // names are skipped). `directory` empty: the private directory of FileLocks.
    explicit SingleInstance(const QStringList& files, const QString& directory = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    // After AnotherCopy: a window answered and was asked to come forward
    // (false: the holder is the check-in command, which does not listen).
    bool raised() const { return raised_; }
    QString sharedFile() const { return locks_.sharedFile(); }
    QString problem() const { return locks_.problem(); }
    QString refusal() const { return locks_.refusal(); }
    QString lockPath() const { return locks_.lockPath(); }
    // After Only: why this copy does not listen (another process serves the
    // socket's name); empty when it listens.
    QString listenRefusal() const { return listenRefusal_; }

    // Answers the command that handed check-in `id` over; nothing when it left.
    void answerCheckIn(quint64 id, int exitStatus, const QString& outcome);

    // Connections held now: those still to send their line, and handed-over
    // check-ins waiting for their answer.
    qsizetype heldConnections() const;
    // How long a connection may stay silent (3 s), and how often the
    // listener is checked (5 s).
    void setTimingsForTesting(std::chrono::milliseconds idle, std::chrono::milliseconds listenCheck);
    QString socketPath() const { return locks_.socketPath(); }

    static QString canonicalPath(const QString& file) { return FileLocks::canonicalPath(file); }
    static QString privateDirectory(const QString& base) { return FileLocks::privateDirectory(base); }

signals:
    void raiseRequested();
    // The check-in command hands its check-in over; answer with answerCheckIn(id, ...).
    void checkInRequested(quint64 id);
    // The command hands tonight's check-in over (--at-midnight); answered the same way.
    void nightRequested(quint64 id);

private:
    void listen();
    void onConnection();
    void onMessage(QLocalSocket* socket);

    FileLocks locks_;
    handover::NameHold nameHold_;
    QString listenRefusal_;
    bool raised_ = false;
    std::unique_ptr<QLocalServer> server_;
    QHash<quint64, QPointer<QLocalSocket>> waiting_;
    QList<QLocalSocket*> reading_; // accepted, their line not yet read; oldest first
    std::chrono::milliseconds idleLimit_{3000};
    QTimer listenCheck_;
    quint64 nextId_ = 0;
};
