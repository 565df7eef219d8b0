#pragma once
#include "core/forum/ForumCaptcha.h"

#include <QSet>
#include <QString>

// What the forum and the captcha service have told the session so far. A
// value that a later page does not carry keeps its last value.
struct ForumState {
    bool loggedIn = false;
    bool captchaOk = false;
    QString formhash;     // the form key every post and the logout carry
    QString loginhash;    // part of the login post's address
    QString yxmPk;        // the captcha challenge's "pk"
    QString yxmChallenge; // the captcha challenge's "sid"
    QString yxmResult;    // the captcha service's token for an accepted answer
    QString nickname;     // as the check-in page shows it

    // A forum without the captcha service: what its login form asks for.
    forumcaptcha::Kind loginCheck = forumcaptcha::Kind::Unknown;
    QString seccodeHash;       // the picture's id hash
    QString secqaaHash;        // the login question's id hash; empty: no question
    bool pictureShown = false; // a picture came and its code has not been used up
    int pictureChecks = 0;     // live checks spent on the current picture
    QSet<QString> rejectedCodes; // codes the forum called wrong for this picture (upper case)
};
