#pragma once
// Shared test helpers: a simulated forum on a free loopback port, the
// program's configuration pointed at it and at a private cookie file and
// settings directory, and message boxes collected instead of shown.
#include "app/AppConfig.h"
#include "forumsim/ForumSim.h"
#include "platform/CookieStore.h"
#include "platform/widgets/MessageBox.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

struct ShownBox {
    msgbox::Icon icon;
    QString text;
};

class ForumFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_GT(sim.start(0), 0);
        AppConfig config = AppConfig::defaults();
        config.forumBase = QString::fromStdString(sim.base());
        config.captchaApiBase = config.forumBase;
        config.cookieFile = dir.filePath(QStringLiteral("cookies.txt"));
        config.settingsDir = dir.path();
        AppConfig::setCurrent(config);
        CookieStore::resetShared();
        msgbox::setHook([this](msgbox::Icon icon, const QString& text) { boxes.push_back({icon, text}); });
    }

    void TearDown() override
    {
        msgbox::setHook({});
        CookieStore::resetShared();
        sim.stop();
        AppConfig::setCurrent(AppConfig::defaults());
    }

    QString settingsPath() const { return AppConfig::current().settingsPath(); }

    void writeSettings(const QByteArray& bytes)
    {
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The requests the forum received whose target starts with prefix.
    std::vector<forumsim::RecordedRequest> received(const std::string& prefix) const
    {
        std::vector<forumsim::RecordedRequest> out;
        for (auto& r : sim.requests())
            if (r.target.rfind(prefix, 0) == 0)
                out.push_back(r);
        return out;
    }

    QTemporaryDir dir;
    forumsim::ForumSim sim;
    std::vector<ShownBox> boxes;
};

inline QByteArray gbk(const char* utf8) { return QByteArray::fromStdString(forumsim::utf8ToGbk(utf8)); }
