/*
 * Declares the main window, the set of controls it works on and the lists it shares with the
 * settings dialog. setupTForm1 fills TForm1Ui once; after that the handlers of TForm1 read the
 * controls, keep what the forum answers in one ForumState and write results back. Three timers
 * drive the unattended parts: the greeting check after showing, the countdown and the retries.
 */
#pragma once
#include "app/ForumState.h"
#include "checkin/Countdown.h"

#include <QWidget>
#include <array>
#include <memory>

// Forward declarations are enough because the header holds these types by pointer.
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMovie;
class QPushButton;
class QRadioButton;
class QSystemTrayIcon;
class QToolButton;
class SHtmlLabel;
class SkinManager;
class SStatusBar;
class STimer;

// The main window's controls, under their designer names. Built by
// setupTForm1 (Unit1Layout.cpp), where every position and text lives.
struct TForm1Ui {
    QWidget* sTitleBar1 = nullptr;
    QLabel* titleCaption = nullptr;
    QToolButton* titleMenuButton = nullptr;
    QMenu* PopupMenu1 = nullptr;
    // The four actions in menu order: log out, settings, about the author, quit.
    QAction* N2 = nullptr;
    QAction* g1 = nullptr;
    QAction* N1 = nullptr;
    QAction* N3 = nullptr;

    QGroupBox* sGroupBox1 = nullptr;
    QLabel* sLabel1 = nullptr;
    QLabel* sLabel2 = nullptr;
    QLabel* sLabel3 = nullptr;
    QLabel* sLabel4 = nullptr;
    QLineEdit* sEdit1 = nullptr;
    QLineEdit* sEdit2 = nullptr;
    QComboBox* sComboBox1 = nullptr;
    QLineEdit* sEdit3 = nullptr;
    QLineEdit* sEdit4 = nullptr;
    // Small status picture beside the captcha answer, changed through showStatusPicture.
    QLabel* Image2 = nullptr;
    QPushButton* sButton1 = nullptr;
    QPushButton* sButton2 = nullptr;
    QFrame* sPanel1 = nullptr;
    QLabel* Image1 = nullptr;
    QCheckBox* sCheckBox2 = nullptr;

    QGroupBox* sGroupBox2 = nullptr;
    // Position n belongs to mood n in moodCaptions, moodCodes and the ids of moodGroup.
    std::array<QToolButton*, 9> sSpeedButton{};
    QButtonGroup* moodGroup = nullptr;
    QLabel* sLabel6 = nullptr;
    QLabel* sLabel7 = nullptr;
    QRadioButton* sRadioButton1 = nullptr;
    QRadioButton* sRadioButton2 = nullptr;
    QPushButton* sButton3 = nullptr;
    QLineEdit* sEdit5 = nullptr;
    // Lies exactly over sEdit5; setSentenceMode shows one of the two.
    QComboBox* sComboBox2 = nullptr;

    QGroupBox* sGroupBox3 = nullptr;
    SHtmlLabel* sHTMLLabel1 = nullptr;

    QGroupBox* sGroupBox4 = nullptr;
    QCheckBox* sCheckBox1 = nullptr;
    SHtmlLabel* sHTMLLabel2 = nullptr;

    // Six panels, of which the handlers rewrite 1, 3 and 5.
    SStatusBar* sStatusBar1 = nullptr;
};

void setupTForm1(QWidget* form, TForm1Ui& ui);

// The main window: it reads its controls, asks the login and check-in logic,
// and applies the answer.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    TForm1Ui ui;
    ForumState& state() { return state_; }
    SkinManager& skinManager() { return *sSkinManager1; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    // Fires once after each FormShow to see whether the forum already greets the member.
    STimer* Timer1 = nullptr;
    // Ticks each second while the midnight check-in is armed.
    STimer* Timer2 = nullptr;
    // Repeats an armed check-in every two seconds until it ends or retriesLeft is used up.
    STimer* Timer3 = nullptr;

    // Published methods.
    void getms();
    void qiandao();

    // Event handlers.
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void OnSysCommand(unsigned command);
    void OnTrayNotify(unsigned mouseMessage);
    void sButton1Click();
    void sButton2Click();
    void sButton3Click();
    void sEdit4Change();
    void sComboBox1Change();
    void sComboBox2Change();
    void sCheckBox1Click();
    void sCheckBox2Click();
    void sRadioButton1Click();
    void sRadioButton2Click();
    // Nine thin handlers, so that button numbers from 1 become mood indexes from 0.
    void sSpeedButton1Click() { moodButtonClick(0); }
    void sSpeedButton2Click() { moodButtonClick(1); }
    void sSpeedButton3Click() { moodButtonClick(2); }
    void sSpeedButton4Click() { moodButtonClick(3); }
    void sSpeedButton5Click() { moodButtonClick(4); }
    void sSpeedButton6Click() { moodButtonClick(5); }
    void sSpeedButton7Click() { moodButtonClick(6); }
    void sSpeedButton8Click() { moodButtonClick(7); }
    void sSpeedButton9Click() { moodButtonClick(8); }
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void N1Click();
    void N2Click();
    void N3Click();
    void g1Click();

    static const QStringList& defaultSentences();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void connectHandlers();
    void applySettingsFile();
    void greetingPath();
    void captchaFetch(const QString& scriptAddress, QString& page);
    void moodButtonClick(int index);
    void setSentenceMode(bool own);
    void showStatusPicture(const QString& name);
    void armMidnightCheckin();

    ForumState state_;
    SkinManager* sSkinManager1 = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    // The movie now playing in Image1, or null when the picture is a still one; Image1 is its
    // parent.
    QMovie* captchaMovie_ = nullptr;
    // Holds the moment of the forum's midnight, from which Timer2Timer works out the seconds left
    // at each tick.
    countdown::Deadline deadline_;
    // Lets FormDestroy do its work once, though both closeEvent and the destructor call it.
    bool destroyed_ = false;
};

// Windows' system command and mouse message numbers, which the handlers keep.
constexpr unsigned SC_MINIMIZE = 0xF020;
constexpr unsigned SC_CLOSE = 0xF060;
constexpr unsigned WM_LBUTTONDOWN = 0x0201;
constexpr unsigned WM_RBUTTONDOWN = 0x0204;

// The lists the main window and the settings dialog share.
const QStringList& securityQuestions();
// The order counts: the position plus 1 is kept as fastReply.
const QStringList& quickSentences();
const QStringList& moodCaptions();
QString mainWindowCaption();
