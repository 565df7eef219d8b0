#pragma once
// The main window against the simulated forum, driven as a member would:
// clicks, typing, ticks; its controls found by their role names.
#include "Boxes.h"
#include "Fixture.h"

#include "gui/HtmlLabel.h"
#include "gui/MainWindow.h"
#include "gui/SkinManager.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <QApplication>
#include <QTimer>

#include <functional>

// Runs `work` on the modal dialog the next act opens, once it is open (it
// blocks whoever opened it).
inline void whenDialogOpens(std::function<void(QWidget&)> work)
{
    auto* poll = new QTimer;
    auto* waited = new int(0);
    QObject::connect(poll, &QTimer::timeout, [poll, waited, work] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog && ++*waited < 500)
            return;
        poll->stop();
        poll->deleteLater();
        delete waited;
        ASSERT_NE(dialog, nullptr);
        work(*dialog);
    });
    poll->start(10);
}

class WindowFixture : public SessionFixture, public CollectsBoxes {
protected:
    void TearDown() override
    {
        window.reset();
        day.reset();
        midnight.reset();
        SessionFixture::TearDown();
    }

    MainWindow& open()
    {
        window.reset();
        day.reset();
        midnight.reset();
        session = std::make_unique<ForumSession>(config, *cookies);
        midnight = std::make_unique<MidnightCheckin>(*session, clock);
        day = std::make_unique<CheckinDay>(*session, *midnight, clock, CheckinDay::ChoiceSource{});
        window = std::make_unique<MainWindow>(config, *session, *midnight, *day);
        return *window;
    }

    template <typename T>
    T* child(const char* name) const
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }
    QLineEdit* edit(const char* name) const { return child<QLineEdit>(name); }
    QCheckBox* checkBox(const char* name) const { return child<QCheckBox>(name); }
    QComboBox* list(const char* name) const { return child<QComboBox>(name); }
    HtmlLabel* htmlLabel(const char* name) const { return child<HtmlLabel>(name); }
    QGroupBox* checkInBox() const { return child<QGroupBox>("checkInBox"); }
    QToolButton* moodButton(int n) const { return child<QToolButton>(QStringLiteral("moodButton%1").arg(n).toLatin1().constData()); }
    QString panel(int i) const { return child<QLabel>(QStringLiteral("panel%1").arg(i).toLatin1().constData())->text(); }
    QAction* menuAction(const QString& text) const
    {
        for (QAction* a : child<QMenu>("optionsMenu")->actions())
            if (a->text() == text)
                return a;
        ADD_FAILURE() << "no menu entry " << text.toStdString();
        return nullptr;
    }

    // The member's actions, each followed by the forum's answer.
    void click(QAbstractButton* b)
    {
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    void type(QLineEdit* e, const QString& text)
    {
        e->setFocus();
        e->selectAll();
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (text.isEmpty())
            QTest::keyClick(e, Qt::Key_Backspace);
        else if (ascii)
            QTest::keyClicks(e, text);
        else
            e->insert(text); // as an input method commits it
        settle();
    }
    void choose(QComboBox* l, int index)
    {
        l->setCurrentIndex(index);
        emit l->activated(index);
        settle();
    }
    void trigger(const QString& menuText)
    {
        menuAction(menuText)->trigger();
        settle();
    }

    // The start-up probe, as it runs 100 ms after the window shows.
    void probe()
    {
        QSignalSpy probes(session.get(), &ForumSession::probeFinished);
        window->show();
        ASSERT_TRUE(waitFor([&] { return !probes.isEmpty(); }, 3000));
        settle();
    }
    // "获取验证码", then the captcha answer typed as the member would.
    void fetchAndAnswerCaptcha()
    {
        click(button("captchaButton"));
        type(edit("captchaEdit"), QString::fromStdString(sim.latestCaptchaAnswer()));
    }
    // The member logged in over HTTP, then found by the window's start-up probe.
    MainWindow& openLoggedIn(bool remember)
    {
        EXPECT_TRUE(loginOverHttp(remember));
        MainWindow& w = open();
        probe();
        EXPECT_TRUE(session->state().loggedIn);
        return w;
    }
    // The whole login through the window.
    void loginThroughWindow(bool remember)
    {
        fetchAndAnswerCaptcha();
        type(edit("userEdit"), QStringLiteral("qinghe"));
        type(edit("passwordEdit"), QString::fromStdString(sim.member("qinghe").password));
        checkBox("rememberLoginCheckBox")->setChecked(remember);
        click(button("loginButton"));
    }

    std::unique_ptr<MidnightCheckin> midnight;
    std::unique_ptr<CheckinDay> day;
    std::unique_ptr<MainWindow> window;
};
