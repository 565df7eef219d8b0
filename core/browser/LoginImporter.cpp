#include "core/browser/LoginImporter.h"

#include "core/forum/ForumSession.h"
#include "core/net/CookieStore.h"
#include "core/text/PlainText.h"

#include <QDateTime>
#include <QThread>
#include <QUrl>

LoginImporter::LoginImporter(const AppConfig& config, CookieStore& held, QObject* parent)
    : QObject(parent), config_(config), held_(held)
{
}

// A gathering under way is waited for: it answers to this object.
LoginImporter::~LoginImporter()
{
    if (worker_)
        worker_->wait();
}

void LoginImporter::start(const loginimport::Source& source)
{
    if (running_)
        return;
    running_ = true;
    const QString host = QUrl(config_.forumBase).host();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    worker_ = QThread::create([this, source, host, now] {
        const loginimport::Found found = loginimport::collect(source, host, now);
        QMetaObject::invokeMethod(this, [this, found] {
            worker_->wait();
            delete std::exchange(worker_, nullptr);
            check(found);
        }, Qt::QueuedConnection);
    });
    worker_->start();
}

void LoginImporter::check(const loginimport::Found& found)
{
    if (!found.error.isEmpty()) {
        finish({false, found.error, {}});
        return;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    lines_.clear();
    secrets_.clear();
    for (const BrowserCookie& c : found.cookies) {
        lines_ << browsercookies::storeLine(c, now);
        secrets_ << QString::fromUtf8(c.value);
    }
    trialJar_ = std::make_unique<CookieStore>(QString());
    trialJar_->add(lines_);
    trial_ = std::make_unique<ForumSession>(config_, *trialJar_);
    connect(trial_.get(), &ForumSession::probeFinished, this, &LoginImporter::onProbed);
    trial_->probeLogin();
}

void LoginImporter::onProbed(const ProbeResult& result)
{
    Outcome outcome;
    if (result.greeted) {
        held_.add(lines_);
        outcome.held = held_.save();
        outcome.text = outcome.held ? QString() : QStringLiteral("Cookie 文件无法写入：") + held_.path();
        outcome.nickname = withoutSecrets(withoutControls(trial_->state().nickname).left(64), secrets_);
    } else {
        outcome.text = !result.unreachable.isEmpty() ? result.unreachable : loginimport::notGreetedError;
    }
    // The trial's session ends after its answer is out of the way.
    QMetaObject::invokeMethod(this, [this] {
        trial_.reset();
        trialJar_.reset();
    }, Qt::QueuedConnection);
    finish(outcome);
}

void LoginImporter::finish(const Outcome& outcome)
{
    running_ = false;
    lines_.clear();
    secrets_.clear();
    emit finished(outcome);
}
