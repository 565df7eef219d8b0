#pragma once
#include "core/forum/ForumMoods.h"
#include "core/config/AppConfig.h"
#include "core/settings/Settings.h"

#include <QDialog>

class NotifyPage;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class SkinManager;

// The settings dialog "参数设置": reads the settings file when it opens,
// writes every setting on "保存" in one replacement of the file, previews
// the skin colours live on every window. Each control's object name is its
// role name.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(const AppConfig& config, SkinManager& skin, QWidget* parent = nullptr);
    // 保存 wrote the file.
    bool saved() const { return saved_; }
    // The forum as saved (checked).
    ForumChoice forumChoice() const { return forum_; }
    // 心情 lists the forum's own moods (as the check-in page offered them)
    // instead of the nine install moods; the stored mood stays chosen.
    void showForumMoods(const QList<moods::Mood>& offered);

protected:
    // Closed without 保存: the skin returns to how it was when the dialog opened.
    void done(int result) override;

private slots:
    void onSaveClicked();
    void onQuestionActivated(int index);
    void onSentenceModeToggled(bool own);
    void onSaturationChanged(int value);
    void onHueChanged(int value);

private:
    void setupUi();
    void readFile();
    void setSentenceMode(bool own);
    // The moods to choose from, each item's data its key; a chosen key the
    // list lacks is kept as an item of its own (saving keeps it).
    void fillMoodList(const QList<moods::Mood>& offered, const QString& chosenKey);
    void addNotifyPage();

    AppConfig config_;
    SkinManager& skin_;
    QLineEdit* userEdit_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    QCheckBox* rememberLoginCheckBox_ = nullptr;
    QComboBox* questionList_ = nullptr;
    QLineEdit* answerEdit_ = nullptr;
    QComboBox* moodList_ = nullptr;
    QRadioButton* ownSentenceRadio_ = nullptr;
    QRadioButton* quickSentenceRadio_ = nullptr;
    QLineEdit* sentenceEdit_ = nullptr;
    QComboBox* quickSentenceList_ = nullptr;
    QCheckBox* randomSkinCheckBox_ = nullptr;
    QSlider* saturationSlider_ = nullptr;
    QSlider* hueSlider_ = nullptr;
    QLabel* saturationValue_ = nullptr;
    QLabel* hueValue_ = nullptr;
    QLineEdit* forumAddressEdit_ = nullptr;
    QLineEdit* captchaAddressEdit_ = nullptr;
    QComboBox* encodingList_ = nullptr;
    NotifyPage* notifyPage_ = nullptr;
    QComboBox* mechanismList_ = nullptr;
    QCheckBox* dailyTaskCheckBox_ = nullptr;
    // As the file held them when the dialog opened: written only when changed,
    // so a file that never named them keeps its twelve keys.
    QString openingMechanism_ = SettingsRecord::autoMechanism;
    bool openingDailyTask_ = false;
    ForumChoice forum_;
    bool saved_ = false;
    int openingSaturation_ = 0;
    int openingHue_ = 0;
};

inline const QString unstorablePasswordWarning =
    QStringLiteral("密码中含有无法保存的字符（如中文），密码没有保存，其余设置已保存");
