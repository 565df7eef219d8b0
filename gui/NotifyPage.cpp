#include "gui/NotifyPage.h"

#include "core/command/NotifyTest.h"
#include "core/notify/PushSender.h"
#include "core/text/PlainText.h"
#include "gui/MessageBox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
const PushMode modes[] = {PushMode::EveryTime, PushMode::FailuresOnly, PushMode::DailySummary};

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}
} // namespace

NotifyPage::NotifyPage(const AppConfig& config, QWidget* parent) : QWidget(parent), config_(config)
{
    setObjectName(QStringLiteral("notifyPage"));
    setupUi();
    const NotifyFields stored = readNotifyFields(settingsFileOf(config_));
    show(stored);
    opened_ = fields();
    if (!stored.problems.isEmpty())
        testResult_->setText(stored.problems.join(u'\n'));
}

std::optional<QString> NotifyPage::refusal() const
{
    return changed() ? notifyFieldsRefusal(fields()) : std::nullopt;
}

std::optional<QString> NotifyPage::save(const SettingsFile& file) const
{
    return changed() ? writeNotifyFields(file, fields()) : std::nullopt;
}

NotifyPage::~NotifyPage() = default;

void NotifyPage::setupUi()
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(8, 8, 8, 8);

    auto* when = new QHBoxLayout;
    when->addWidget(plainLabel(QStringLiteral("推送："), this));
    modeList_ = new QComboBox(this);
    modeList_->setObjectName(QStringLiteral("notifyModeList"));
    for (PushMode mode : modes)
        modeList_->addItem(pushModeWord(mode));
    modeList_->setToolTip(QStringLiteral("仅失败：当晚最后一次重试之后，或论坛的这一天结束时仍未签到"));
    when->addWidget(modeList_);
    when->addSpacing(12);
    when->addWidget(plainLabel(QStringLiteral("汇总时刻（论坛时间）："), this));
    summaryHour_ = new QSpinBox(this);
    summaryHour_->setObjectName(QStringLiteral("summaryHourSpin"));
    summaryHour_->setRange(0, 23);
    summaryHour_->setSuffix(QStringLiteral(" 点"));
    when->addWidget(summaryHour_);
    when->addStretch();
    page->addLayout(when);

    // The morning look: the window's, and the system timer's (written when saved).
    auto* look = new QHBoxLayout;
    look->addWidget(plainLabel(QStringLiteral("到这时仍未签到就提醒（论坛时间）："), this));
    watchHour_ = new QSpinBox(this);
    watchHour_->setObjectName(QStringLiteral("watchHourSpin"));
    watchHour_->setRange(0, 23);
    watchHour_->setSuffix(QStringLiteral(" 点"));
    watchHour_->setToolTip(QStringLiteral("窗口和 qinghe-checkin --watch 的定时器都在这时查看今天是否已签到"));
    look->addWidget(watchHour_);
    look->addStretch();
    page->addLayout(look);
    connect(modeList_, &QComboBox::currentIndexChanged, this,
            [this](int index) { summaryHour_->setEnabled(index == 2); });

    // Every service on one scrolled grid: its token, then its server (empty: the public one).
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("notifyServices"));
    scroll->setWidgetResizable(true);
    auto* grid = new QWidget(scroll);
    auto* rows = new QGridLayout(grid);
    rows->addWidget(plainLabel(QStringLiteral("服务"), grid), 0, 0);
    rows->addWidget(plainLabel(QStringLiteral("令牌 / 密钥"), grid), 0, 1);
    rows->addWidget(plainLabel(QStringLiteral("服务器（空：官方）"), grid), 0, 2);
    int row = 1;
    for (const PushServiceInfo& info : pushServices()) {
        ServiceFields fields{info.kind};
        rows->addWidget(plainLabel(info.caption, grid), row, 0);
        fields.credential = new QLineEdit(grid);
        fields.credential->setObjectName(QStringLiteral("notify.") + info.setName);
        fields.credential->setEchoMode(QLineEdit::Password);
        fields.credential->setPlaceholderText(info.shape.section(u' ', 0, 0));
        fields.credential->setToolTip(info.shape);
        rows->addWidget(fields.credential, row, 1);
        if (info.kind != PushKind::Webhook) {
            fields.server = new QLineEdit(grid);
            fields.server->setObjectName(QStringLiteral("notify.%1-server").arg(info.setName));
            fields.server->setPlaceholderText(info.publicServer.isEmpty() ? QStringLiteral("必填") : info.publicServer);
            rows->addWidget(fields.server, row, 2);
        }
        ++row;
        if (info.kind == PushKind::Mail) {
            rows->addWidget(plainLabel(QStringLiteral("收件人"), grid), row, 0);
            mailTo_ = new QLineEdit(grid);
            mailTo_->setObjectName(QStringLiteral("notify.mail-to"));
            mailTo_->setPlaceholderText(QStringLiteral("空：发给登录的邮箱"));
            rows->addWidget(mailTo_, row, 1, 1, 2);
            ++row;
        }
        services_.push_back(fields);
    }
    rows->setColumnStretch(1, 3);
    rows->setColumnStretch(2, 2);
    scroll->setWidget(grid);
    page->addWidget(scroll, 1);

    auto* test = new QHBoxLayout;
    testButton_ = new QPushButton(QStringLiteral("发送测试消息"), this);
    testButton_->setObjectName(QStringLiteral("notifyTestButton"));
    testButton_->setAutoDefault(false);
    test->addWidget(testButton_, 0, Qt::AlignTop);
    testResult_ = plainLabel(QString(), this);
    testResult_->setObjectName(QStringLiteral("notifyTestResult"));
    testResult_->setWordWrap(true);
    test->addWidget(testResult_, 1);
    page->addLayout(test);
    connect(testButton_, &QPushButton::clicked, this, &NotifyPage::onTestClicked);
}

void NotifyPage::show(const NotifyFields& fields)
{
    modeList_->setCurrentIndex(static_cast<int>(std::find(std::begin(modes), std::end(modes), fields.mode) - std::begin(modes)));
    summaryHour_->setValue(fields.summaryHour);
    watchHour_->setValue(fields.watchHour);
    summaryHour_->setEnabled(fields.mode == PushMode::DailySummary);
    mailTo_->setText(fields.mailTo);
    for (const NotifyFields::Service& stored : fields.services)
        for (ServiceFields& shown : services_)
            if (shown.kind == stored.kind) {
                shown.credential->setText(stored.credential);
                if (shown.server)
                    shown.server->setText(stored.server);
            }
}

NotifyFields NotifyPage::fields() const
{
    NotifyFields f;
    f.mode = modes[std::clamp(modeList_->currentIndex(), 0, 2)];
    f.summaryHour = summaryHour_->value();
    f.watchHour = watchHour_->value();
    f.mailTo = mailTo_->text().trimmed();
    for (const ServiceFields& shown : services_)
        f.services.push_back({shown.kind, shown.credential->text().trimmed(), shown.server ? shown.server->text().trimmed() : QString()});
    return f;
}

bool NotifyPage::testing() const { return sender_ && sender_->busy(); }

void NotifyPage::addResultLine(const QString& line)
{
    const QString shown = withoutControls(line);
    testResult_->setText(testResult_->text().isEmpty() ? shown : testResult_->text() + u'\n' + shown);
}

// The services as filled in now, saved or not: the member tries them before saving.
void NotifyPage::onTestClicked()
{
    const NotifySettings settings = settingsFrom(fields());
    testResult_->clear();
    for (const QString& problem : settings.problems)
        addResultLine(problem);
    if (settings.targets.isEmpty()) {
        msgbox::warning(QStringLiteral("没有可用的推送服务：请先填写至少一个服务的令牌"));
        return;
    }
    sender_ = std::make_unique<PushSender>(clock_);
    sender_->setPauses({}); // one attempt: the member is waiting for the answer
    connect(sender_.get(), &PushSender::delivered, this,
            [this](const QString& service) { addResultLine(command::notifyTestLine(service, std::nullopt)); });
    connect(sender_.get(), &PushSender::failed, this,
            [this](const QString& service, const QString& reason) { addResultLine(command::notifyTestLine(service, reason)); });
    connect(sender_.get(), &PushSender::allEnded, this, [this] {
        testButton_->setEnabled(true);
        emit testEnded();
    });
    testButton_->setEnabled(false);
    addResultLine(QStringLiteral("正在发送测试消息…"));
    sender_->send(settings.targets, command::notifyTestMessage(config_.profile, config_.forumBase, settings.mode));
}
