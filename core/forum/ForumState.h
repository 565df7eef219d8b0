#pragma once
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
};
