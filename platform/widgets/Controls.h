#pragma once
// Control behaviour the handlers rely on when the program itself changes a
// control, mapped onto Qt's signals:
//  - a check box runs its click handler on every change of state, also from code;
//  - a radio button runs it when it becomes checked, also from code;
//  - an edit box runs its change handler on every change of text, also from code;
//  - a drop-down list runs its change handler only for the member's choice;
//  - a speed button runs its click handler only for the member's click;
//  - a timer runs while its interval is above 0; setting the interval it
//    already has does not restart it.
#include <QFont>
#include <QLabel>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

using Handler = std::function<void()>;

// The windows' font: Tahoma where it exists, a CJK font for the Chinese
// texts, 11 px high unless asked otherwise.
QFont toolFont(int pixelSize = 11);

void onClick(QCheckBox* box, Handler handler);
void onClick(QRadioButton* radio, Handler handler);
void onClick(QAbstractButton* button, Handler handler); // member's clicks only
void onChange(QLineEdit* edit, Handler handler);
void onChange(QComboBox* list, Handler handler);

class STimer : public QObject {
    Q_OBJECT
public:
    explicit STimer(QObject* parent = nullptr, Qt::TimerType type = Qt::CoarseTimer);
    void onTimer(Handler handler);
    // 0 stops the timer; a new value above 0 (re)starts it; the value it
    // already has changes nothing.
    void setInterval(int ms);
    int interval() const { return interval_; }
    bool isRunning() const { return timer_.isActive(); }
    // Runs the tick handler now, as a tick would (tests).
    void fire();

private:
    QTimer timer_;
    int interval_ = 0;
    Handler handler_;
};

// A status bar of fixed-width text panels whose last panel stretches.
class SStatusBar : public QWidget {
    Q_OBJECT
public:
    SStatusBar(QWidget* parent, const std::vector<std::pair<QString, int>>& panels);
    void setPanelText(int index, const QString& text);
    QString panelText(int index) const;

private:
    std::vector<QLabel*> panels_;
};
