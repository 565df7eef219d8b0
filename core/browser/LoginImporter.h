#pragma once
// The import as the window runs it: the login gathered off the window's
// thread (a keyring may take its time), asked of the forum on a jar of its
// own, and only when the forum greets the member put into the held jar.
#include "core/browser/LoginImport.h"
#include "core/config/AppConfig.h"
#include "core/forum/SignPage.h"

#include <QObject>
#include <memory>

class CookieStore;
class QThread;
class ForumSession;
struct ProbeResult;

class LoginImporter : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        bool held = false; // the forum greeted the member; the login is held
        QString text;      // why not, in the member's words
        QString nickname;
    };

    LoginImporter(const AppConfig& config, CookieStore& held, QObject* parent = nullptr);
    ~LoginImporter() override;

    bool isRunning() const { return running_; }
    void start(const loginimport::Source& source);
    // The forum the login is for (参数设置 changed it).
    void changeForum(const AppConfig& config) { config_ = config; }

signals:
    void finished(const LoginImporter::Outcome& outcome);

private:
    void check(const loginimport::Found& found);
    void onProbed(const ProbeResult& result);
    void finish(const Outcome& outcome);

    AppConfig config_;
    CookieStore& held_;
    bool running_ = false;
    QThread* worker_ = nullptr; // gathering the login, off the caller's thread
    QList<QByteArray> lines_;
    QStringList secrets_;
    std::unique_ptr<CookieStore> trialJar_;
    std::unique_ptr<ForumSession> trial_;
};

Q_DECLARE_METATYPE(LoginImporter::Outcome)
