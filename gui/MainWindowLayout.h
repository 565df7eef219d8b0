#pragma once
#include "core/forum/ForumMoods.h"
#include <QHash>
#include <QIcon>
#include <optional>
#include "core/forum/CheckinSubmit.h"
#include "core/settings/Settings.h"
// The main window's controls by role. setupMainWindow (MainWindowLayout.cpp)
// builds them; every position, size and text lives there. Each control's
// object name is its role name.
#include <QFont>
#include <QString>
#include <array>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolButton;
class QWidget;
class HtmlLabel;

struct MainWindowUi {
    QWidget* titleBar = nullptr;
    QLabel* titleCaption = nullptr;
    QToolButton* optionsButton = nullptr;
    QMenu* optionsMenu = nullptr;
    QAction* logoutAction = nullptr;
    QAction* settingsAction = nullptr;
    QAction* autostartAction = nullptr;
    QAction* historyAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* quitAction = nullptr;

    QGroupBox* loginBox = nullptr;
    QLineEdit* userEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QComboBox* questionList = nullptr;
    QLineEdit* answerEdit = nullptr;
    QLineEdit* captchaEdit = nullptr;
    QLabel* captchaStatusPicture = nullptr;
    QPushButton* captchaButton = nullptr;
    QPushButton* loginButton = nullptr;
    QPushButton* importLoginButton = nullptr;
    QFrame* captchaFrame = nullptr;
    QLabel* captchaPicture = nullptr;
    QLabel* loginQuestionLabel = nullptr; // the forum's own login question, under its picture
    QLineEdit* loginQuestionEdit = nullptr;
    QCheckBox* rememberLoginCheckBox = nullptr;

    QGroupBox* checkInBox = nullptr;
    std::array<QToolButton*, 9> moodButtons{};
    // dc_signin's tenth mood (hidden while the forum offers nine or fewer).
    QToolButton* tenthMoodButton = nullptr;
    QButtonGroup* moodGroup = nullptr;
    // The mood key each button (by its id in moodGroup) sends.
    QStringList moodKeys;
    // The forum's own mood pictures that came, by mood key.
    QHash<QString, QIcon> forumMoodPictures;
    QLabel* sentenceLabel = nullptr;
    QRadioButton* ownSentenceRadio = nullptr;
    QRadioButton* quickSentenceRadio = nullptr;
    QPushButton* checkInButton = nullptr;
    QLineEdit* sentenceEdit = nullptr;
    QComboBox* quickSentenceList = nullptr;

    QGroupBox* infoBox = nullptr;
    HtmlLabel* recordLabel = nullptr;

    QGroupBox* otherBox = nullptr;
    QCheckBox* midnightCheckBox = nullptr;
    HtmlLabel* countdownLabel = nullptr;

    QStatusBar* statusBar = nullptr;
    std::array<QLabel*, 6> panels{};    // 1: nickname, 3: today's check-in, 5: latest message
    QProgressBar* busyIndicator = nullptr; // shown while the tool waits for the forum
};

void setupMainWindow(QWidget* window, MainWindowUi& ui, const QString& caption);

// The sentence row for the own sentence (true) or a quick sentence.
void showSentenceMode(MainWindowUi& ui, bool own);
// The check-in the member has chosen in the panel.
checkinsubmit::Choice choiceShown(const MainWindowUi& ui);
// The mood buttons for the forum's own list (empty: the nine install moods,
// and a forum's own stored key by itself): the forum's caption, the bundled
// picture where a key is an install key, else the forum's picture once it
// came (forumMoodPictures). The button of `checkedKey` stays checked; a key
// the list no longer has checks the first. Returns the checked key.
QString showMoods(MainWindowUi& ui, const QList<moods::Mood>& offered, const QString& checkedKey);
// A forum's mood picture made an icon: nothing for one that is not a
// picture the window decodes or is larger than the captcha picture may be.
std::optional<QIcon> moodIcon(const QByteArray& picture);
// The stored account and check-in choices, put into the controls.
void showStoredSettings(MainWindowUi& ui, const SettingsRecord& settings);

// The windows' font: Tahoma where it exists, a CJK font for the Chinese
// texts, 11 px high unless asked otherwise.
QFont toolFont(int pixelSize = 11);
