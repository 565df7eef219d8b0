#include "gui/CaptchaView.h"

#include "core/forum/Captcha.h"
#include "gui/MainWindowLayout.h"
#include "gui/MessageBox.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>

const QString CaptchaView::checksSpentHint = QStringLiteral("这张验证码已核对多次，请点击“获取验证码”换一张");

CaptchaView::CaptchaView(MainWindowUi& ui, QObject* parent) : QObject(parent), ui(ui) {}

void CaptchaView::stopMovie()
{
    ui.captchaPicture->setMovie(nullptr);
    if (movie_) {
        movie_->deleteLater();
        movie_ = nullptr;
    }
}

void CaptchaView::showStatus(const char* name)
{
    ui.captchaStatusPicture->setPixmap(QPixmap(QStringLiteral(":/") + QLatin1String(name)));
}

// A forum without the captcha service: the captcha row follows what its
// login form asks for. No picture: the row rests with a hint and the login
// needs only the member's name and password. A login question takes the
// frame's last line.
bool CaptchaView::showForumChecks(forumcaptcha::Kind kind, bool asksQuestion, const std::optional<QString>& question)
{
    ui.loginQuestionLabel->setVisible(asksQuestion);
    ui.loginQuestionEdit->setVisible(asksQuestion);
    ui.captchaPicture->setGeometry(1, 1, 300, asksQuestion ? 92 : 120);
    if (asksQuestion) {
        const QString text = question.value_or(QStringLiteral("验证问答无法读取，请点击“获取验证码”"));
        ui.loginQuestionLabel->setText(text);
        // A tooltip would take markup in the forum's words as rich text.
        ui.loginQuestionLabel->setToolTip(QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped()));
        ui.loginQuestionEdit->clear();
    }
    if (kind == forumcaptcha::Kind::Picture)
        return false; // the picture comes with "获取验证码"
    stopMovie();
    ui.captchaPicture->setPixmap({});
    ui.captchaPicture->setScaledContents(false);
    ui.captchaPicture->setText(QStringLiteral("论坛未要求验证码"));
    ui.captchaEdit->clear();
    ui.captchaEdit->setEnabled(false);
    ui.captchaStatusPicture->setToolTip({});
    return true;
}

// The forum's own picture, kept in proportion inside the picture area.
// Only PNG, GIF and JPEG are decoded; anything else changes nothing.
bool CaptchaView::showForumPicture(const QByteArray& picture)
{
    const char* format = nullptr;
    switch (forumcaptcha::pictureFormat(picture)) {
    case forumcaptcha::PictureFormat::Png: format = "png"; break;
    case forumcaptcha::PictureFormat::Gif: format = "gif"; break;
    case forumcaptcha::PictureFormat::Jpeg: format = "jpeg"; break;
    case forumcaptcha::PictureFormat::Other: return false;
    }
    const QImage image = QImage::fromData(picture, format);
    if (image.isNull()) {
        msgbox::error(QStringLiteral("论坛的验证码图片无法显示"));
        return false;
    }
    stopMovie();
    ui.captchaPicture->setScaledContents(false);
    ui.captchaPicture->setPixmap(QPixmap::fromImage(
        image.scaled(ui.captchaPicture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    showStatus("l");
    ui.captchaStatusPicture->setToolTip({});
    ui.captchaEdit->setEnabled(true);
    ui.captchaEdit->clear();
    return true;
}

void CaptchaView::showServicePicture(const QByteArray& picture)
{
    switch (captcha::pictureFormat(picture.left(2))) {
    case captcha::PictureFormat::Gif: {
        QBuffer probe;
        probe.setData(picture);
        if (QImageReader(&probe, "gif").read().isNull())
            return; // a picture that does not decode changes nothing
        auto* buffer = new QBuffer;
        buffer->setData(picture);
        buffer->open(QIODevice::ReadOnly);
        auto* movie = new QMovie(buffer, "gif", ui.captchaPicture);
        buffer->setParent(movie);
        ui.captchaPicture->setScaledContents(true);
        ui.captchaPicture->setMovie(movie);
        if (movie_)
            movie_->deleteLater();
        movie_ = movie;
        movie->start();
        break;
    }
    case captcha::PictureFormat::Png: {
        QPixmap pixmap;
        if (!pixmap.loadFromData(picture, "png"))
            return;
        stopMovie();
        ui.captchaPicture->setScaledContents(true);
        ui.captchaPicture->setPixmap(pixmap);
        break;
    }
    case captcha::PictureFormat::Other:
        break;
    }
    showStatus("l");
    ui.captchaEdit->setEnabled(true);
    ui.captchaEdit->clear();
}

void CaptchaView::answerChanging()
{
    if (ui.captchaEdit->isEnabled()) {
        showStatus("l");
        ui.captchaStatusPicture->setToolTip({});
    }
}

bool CaptchaView::showValidation(const ValidationResult& result)
{
    if (result.checksSpent) {
        ui.captchaStatusPicture->setToolTip(checksSpentHint);
        return false;
    }
    if (result.outcome == captcha::Validation::Accepted) {
        showStatus("ri");
        ui.captchaStatusPicture->setToolTip({});
        return true;
    }
    if (result.outcome == captcha::Validation::Rejected) {
        showStatus("error");
        ui.captchaStatusPicture->setToolTip(QStringLiteral("验证码不正确"));
    }
    return false;
}

void CaptchaView::clear()
{
    stopMovie();
    ui.captchaPicture->setPixmap({});
    ui.captchaPicture->clear();
    ui.loginQuestionLabel->hide();
    ui.loginQuestionEdit->hide();
    ui.captchaEdit->clear();
    ui.captchaEdit->setEnabled(false);
    showStatus("r");
}
