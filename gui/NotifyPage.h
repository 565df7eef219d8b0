#pragma once
// 参数设置's 通知 page: when the member hears about an unattended check-in
// (每次 / 仅失败 / 每日汇总 and its hour) and through which push services,
// each one's token in a field that never shows it. 发送测试消息 sends the
// test message of --notify-test through the services as filled in, without
// waiting, and shows each one's answer. Saved to [通知] as --set writes it.
#include "core/config/AppConfig.h"
#include "core/forum/Clock.h"
#include "core/notify/NotifySettings.h"

#include <QWidget>
#include <memory>

class PushSender;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class NotifyPage : public QWidget {
    Q_OBJECT
public:
    explicit NotifyPage(const AppConfig& config, QWidget* parent = nullptr);
    ~NotifyPage() override;

    // The page's fields as they stand.
    NotifyFields fields() const;
    // Whether a field differs from the file as read: an untouched page
    // writes nothing (and a stored value it cannot use refuses nothing).
    bool changed() const { return !(fields() == opened_); }
    // The morning look's hour was changed: the system's timer follows it once saved.
    bool watchHourChanged() const { return fields().watchHour != opened_.watchHour; }
    // Why saving would be refused (the service and the shape, never the value).
    std::optional<QString> refusal() const;
    // Writes the page to [通知] when it was changed; the refusal's or the failure's words.
    std::optional<QString> save(const SettingsFile& file) const;
    // A test send is under way.
    bool testing() const;

signals:
    void testEnded();

private slots:
    void onTestClicked();

private:
    struct ServiceFields {
        PushKind kind;
        QLineEdit* credential = nullptr;
        QLineEdit* server = nullptr; // none for the webhook: its address is the credential
    };
    void setupUi();
    void show(const NotifyFields& fields);
    void addResultLine(const QString& line);

    AppConfig config_;
    NotifyFields opened_;
    QComboBox* modeList_ = nullptr;
    QSpinBox* summaryHour_ = nullptr;
    QSpinBox* watchHour_ = nullptr;
    std::vector<ServiceFields> services_;
    QLineEdit* mailTo_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QLabel* testResult_ = nullptr;
    SystemClock clock_;
    std::unique_ptr<PushSender> sender_;
};
