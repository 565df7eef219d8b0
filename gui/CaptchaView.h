#pragma once
// The login's captcha row as the member sees it: the picture area (the
// captcha service's picture, animated or not, or the forum's own, kept in
// proportion), the forum's login question under it, the answer box and the
// tick or cross beside it. It shows what the session found; the window
// decides when.
#include "core/forum/ForumCaptcha.h"
#include "core/forum/ForumSession.h"

#include <QObject>
#include <optional>

class QMovie;
struct MainWindowUi;

class CaptchaView : public QObject {
    Q_OBJECT
public:
    CaptchaView(MainWindowUi& ui, QObject* parent = nullptr);

    // The captcha service's picture (GIF or PNG); one that does not decode changes nothing.
    void showServicePicture(const QByteArray& picture);
    // The forum's own picture; false when it cannot be shown (said in a box).
    bool showForumPicture(const QByteArray& picture);
    // What a forum's own login form asks for. True when the login needs no
    // code: it may be sent at once.
    bool showForumChecks(forumcaptcha::Kind kind, bool asksQuestion, const std::optional<QString>& question);
    // The answer box changed: the arrow points at it again until a whole code is checked.
    void answerChanging();
    // The tick or cross for the answer checked. True when it was accepted.
    bool showValidation(const ValidationResult& result);
    // Another forum: nothing of the old one's captcha stays.
    void clear();
    void stopMovie();

    // The hint when a picture has had all the checks the forum allows.
    static const QString checksSpentHint;

private:
    void showStatus(const char* name);

    MainWindowUi& ui;
    QMovie* movie_ = nullptr;
};
