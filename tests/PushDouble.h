#pragma once
// A loopback double of every HTTP push service: it speaks each service's
// request as its documentation gives it (path, method, headers, body,
// signatures), answers as the service does, and records what came. A
// request that is not as documented is refused the way the service refuses
// it, and its fault is kept in problems().
#include <httplib.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PushDouble {
public:
    // What the services answer.
    enum class Answer { Accept, Refuse };

    // The credentials the double's services know.
    struct Known {
        QString telegramToken = QStringLiteral("123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw");
        QString telegramChat = QStringLiteral("-1001234567890");
        QString wecomKey = QStringLiteral("693a91f6-7xxx-4bc4-97a0-0ec2sifa5aaa");
        QString dingTalkToken = QStringLiteral("c7a1f0e9b2d34f6a8e5c1b0d9f7e6a5b4c3d2e1f0a9b8c7d6e5f4a3b2c1d0e9f");
        QString dingTalkSecret = QStringLiteral("SEC7d3c1b0a9f8e7d6c5b4a3928171605f4e3d2c1b0a9f8e7d6c5b4a392817160");
        QString feishuHook = QStringLiteral("2f6c3a1e-9b8d-4c7e-a6f5-0e1d2c3b4a59");
        QString feishuSecret = QStringLiteral("qbzLPyR2mHkXv7T9wUfJdc");
        QString barkKey = QStringLiteral("ynJ5Ft4atkMkWeo2PAvFhF");
        QString ntfyTopic = QStringLiteral("qinghe-night-7f3k2p");
        QString ntfyToken = QStringLiteral("tk_AgQdq7mVBoFD37zQVN29RhuMzNIz2");
        QString gotifyToken = QStringLiteral("AiOLxxDxYOCc7bY");
        QString serverChanKey = QStringLiteral("SCT123456TxYzAbCdEfGhIjKlMn");
        QString pushPlusToken = QStringLiteral("be8652e98bd04139a13e1bffcd6d0f71");
        QString webhookSecret = QStringLiteral("hook-9d8c7b6a5f4e3d2c");
    };

    struct Request {
        std::string method;
        std::string path;
        std::string target; // path and query as sent
        httplib::Headers headers;
        std::string body;
    };

    PushDouble()
    {
        using httplib::Request;
        using httplib::Response;
        server_.Post(R"(/bot([^/]+)/sendMessage)", [this](const Request& q, Response& a) { telegram(q, a); });
        server_.Post("/cgi-bin/webhook/send", [this](const Request& q, Response& a) { weCom(q, a); });
        server_.Post("/robot/send", [this](const Request& q, Response& a) { dingTalk(q, a); });
        server_.Post(R"(/open-apis/bot/v2/hook/([^/]+))", [this](const Request& q, Response& a) { feishu(q, a); });
        server_.Post("/push", [this](const Request& q, Response& a) { bark(q, a); });
        server_.Post("/", [this](const Request& q, Response& a) { ntfy(q, a); });
        server_.Post("/message", [this](const Request& q, Response& a) { gotify(q, a); });
        server_.Post(R"(/([A-Za-z0-9]+)\.send)", [this](const Request& q, Response& a) { serverChan(q, a); });
        server_.Post("/send", [this](const Request& q, Response& a) { pushPlus(q, a); });
        server_.Post(R"(/hook/([^/]+))", [this](const Request& q, Response& a) { webhook(q, a); });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::yield();
    }
    ~PushDouble()
    {
        server_.stop();
        thread_.join();
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    const Known& known() const { return known_; }

    void setAnswer(Answer answer) { answer_ = answer; }
    // The next `n` requests are answered "503 Service Unavailable".
    void failNext(int n) { busy_ = n; }

    std::vector<Request> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    QStringList problems() const
    {
        std::lock_guard lock(mutex_);
        return problems_;
    }

private:
    // Records the request; false when it was answered already (busy).
    bool take(const httplib::Request& q, httplib::Response& a)
    {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({q.method, q.path, q.target, q.headers, q.body});
        }
        if (busy_ > 0) {
            --busy_;
            a.status = 503;
            a.set_content("Service Unavailable", "text/plain");
            return false;
        }
        return true;
    }
    // A fault in the request: kept, and refused as the service would.
    bool wrong(bool fault, const QString& what)
    {
        if (fault) {
            std::lock_guard lock(mutex_);
            problems_ << what;
        }
        return fault;
    }
    static QJsonObject jsonOf(const httplib::Request& q) { return QJsonDocument::fromJson(QByteArray::fromStdString(q.body)).object(); }
    static bool jsonType(const httplib::Request& q) { return q.get_header_value("Content-Type").rfind("application/json", 0) == 0; }
    static void reply(httplib::Response& a, int status, const QJsonObject& body)
    {
        a.status = status;
        a.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    }
    static QString captured(const httplib::Request& q) { return QString::fromStdString(q.matches[1].str()); }
    static bool withinAnHour(qint64 timestampMs) { return std::abs(QDateTime::currentMSecsSinceEpoch() - timestampMs) < 3600 * 1000; }

    // https://core.telegram.org/bots/api#making-requests, #sendmessage
    void telegram(const httplib::Request& q, httplib::Response& a)
    {
        if (!take(q, a))
            return;
        const QJsonObject o = jsonOf(q);
        const bool bad = wrong(!jsonType(q), QStringLiteral("telegram: not JSON"))
                         || wrong(o.value(QStringLiteral("text")).toString().isEmpty(), QStringLiteral("telegram: no text"));
        if (answer_ == Answer::Refuse || captured(q) != known_.telegramToken)
            return reply(a, 401, {{"ok", false}, {"error_code", 401}, {"description", "Unauthorized"}});
        if (bad || wrong(o.value(QStringLiteral("chat_id")).toVariant().toString() != known_.telegramChat, QStringLiteral("telegram: chat_id")))
            return reply(a, 400, {{"ok", false}, {"error_code", 400}, {"description", "Bad Request: chat not found"}});
        reply(a, 200, {{"ok", true}, {"result", QJsonObject{{"message_id", 7}}}});
    }

    // The group bot: POST .../cgi-bin/webhook/send?key=KEY, {"msgtype":"text","text":{"content":...}} (content at most 2048 bytes, UTF-8).
    void weCom(const httplib::Request& q, httplib::Response& a)
    {
        if (!take(q, a))
            return;
        const QJsonObject o = jsonOf(q);
        const QString content = o.value(QStringLiteral("text")).toObject().value(QStringLiteral("content")).toString();
        if (answer_ == Answer::Refuse || QString::fromStdString(q.get_param_value("key")) != known_.wecomKey)
            return reply(a, 200, {{"errcode", 93000}, {"errmsg", "invalid webhook url, hint: [1734567890_1a2b], from ip: 127.0.0.1"}});
        if (wrong(!jsonType(q) || o.value(QStringLiteral("msgtype")).toString() != u"text" || content.isEmpty()
                      || content.toUtf8().size() > 2048,
                  QStringLiteral("wecom: body")))
            return reply(a, 200, {{"errcode", 40008}, {"errmsg", "invalid message type"}});
        reply(a, 200, {{"errcode", 0}, {"errmsg", "ok"}});
    }

    // The custom robot with 加签: timestamp (ms, within an hour) and sign =
    // urlEncode(base64(HmacSHA256(key = secret, timestamp + "\n" + secret))).
    void dingTalk(const httplib::Request& q, httplib::Response& a)
    {
        if (!take(q, a))
            return;
        if (answer_ == Answer::Refuse || QString::fromStdString(q.get_param_value("access_token")) != known_.dingTalkToken)
            return reply(a, 200, {{"errcode", 300001}, {"errmsg", "token is not exist"}});
        const QString timestamp = QString::fromStdString(q.get_param_value("timestamp"));
        const QByteArray toSign = timestamp.toUtf8() + '\n' + known_.dingTalkSecret.toUtf8();
        const QByteArray expected = QMessageAuthenticationCode::hash(toSign, known_.dingTalkSecret.toUtf8(), QCryptographicHash::Sha256).toBase64();
        static const QRegularExpression rawSign(QStringLiteral("[?&]sign=([^&]*)"));
        const QString sentSign = rawSign.match(QString::fromStdString(q.target)).captured(1);
        const bool encodedWell = !sentSign.isEmpty() && !sentSign.contains(QRegularExpression(QStringLiteral("[+/=]")));
        if (wrong(!withinAnHour(timestamp.toLongLong()), QStringLiteral("dingtalk: timestamp"))
            || wrong(!encodedWell || QUrl::fromPercentEncoding(sentSign.toLatin1()).toLatin1() != expected, QStringLiteral("dingtalk: sign")))
            return reply(a, 200, {{"errcode", 310000}, {"errmsg", "sign not match, more: [https://ding-doc.dingtalk.com/doc#/serverapi2/qf2nxq]"}});
        const QJsonObject o = jsonOf(q);
        if (wrong(!jsonType(q) || o.value(QStringLiteral("msgtype")).toString() != u"text"
                      || o.value(QStringLiteral("text")).toObject().value(QStringLiteral("content")).toString().isEmpty(),
                  QStringLiteral("dingtalk: body")))
            return reply(a, 200, {{"errcode", 40035}, {"errmsg", "缺少参数 json"}});
        reply(a, 200, {{"errcode", 0}, {"errmsg", "ok"}});
    }

    // The custom bot with 签名校验: "timestamp" (seconds, as a string, within an
    // hour) and "sign" = base64(HmacSHA256(key = timestamp + "\n" + secret, message empty)).
    void feishu(const httplib::Request& q, httplib::Response& a)
    {
        if (!take(q, a))
            return;
        if (answer_ == Answer::Refuse || captured(q) != known_.feishuHook)
            return reply(a, 200, {{"code", 19001}, {"msg", "param invalid: incoming webhook access token invalid"}, {"data", QJsonObject{}}});
        const QJsonObject o = jsonOf(q);
        const QString timestamp = o.value(QStringLiteral("timestamp")).toString();
        const QByteArray key = timestamp.toUtf8() + '\n' + known_.feishuSecret.toUtf8();
        const QByteArray expected = QMessageAuthenticationCode::hash({}, key, QCryptographicHash::Sha256).toBase64();
        if (wrong(!withinAnHour(timestamp.toLongLong() * 1000) || o.value(QStringLiteral("sign")).toString().toLatin1() != expected,
                  QStringLiteral("feishu: sign")))
            return reply(a, 200, {{"code", 19021}, {"msg", "sign match fail or timestamp is not within one hour from current time"}});
        if (wrong(!jsonType(q) || o.value(QStringLiteral("msg_type")).toString() != u"text"
                      || o.value(QStringLiteral("content")).toObject().value(QStringLiteral("text")).toString().isEmpty(),
                  QStringLiteral("feishu: body")))
            return reply(a, 200, {{"code", 9499}, {"msg", "Bad Request"}});
        reply(a, 200, {{"code", 0}, {"msg", "success"}, {"data", QJsonObject{}}});
    }

    // Bark's JSON push: POST /push {"device_key", "title", "body", ...}.
    void bark(const httplib::Request& q, httplib::Response& a)
    {
        if (!take(q, a))
            return;
        const QJsonObject o = jsonOf(q);
        const QString key = o.value(QStringLiteral("device_key")).toString();
        // The service names the key it could not find: the sender must not repeat it.
        if (answer_ == Answer::Refuse || key != known_.barkKey)
            return reply(a, 400, {{"code", 400}, {"message", QStringLiteral("failed to get device token: failed to get [%1] device token from database").arg(key)}});
        if (wrong(!jsonType(q) || o.value(QStringLiteral("body")).toString().isEmpty(), QStringLiteral("bark: body")))
            return reply(a, 400, {{"code", 400}, {"message", "request bind failed"}});
        reply(a, 200, {{"code", 200}, {"message", "success"}, {"timestamp", 1734567890}});
    }

    // ntfy's JSON publishing: POST / {"topic", "message", "title", "priority"}, an access token as "Authorization: Bearer".
    void ntfy(const httplib::Request& q, httplib::Response& a)
    {
        if (!take(q, a))
            return;
        const QJsonObject o = jsonOf(q);
        if (answer_ == Answer::Refuse || q.get_header_value("Authorization") != "Bearer " + known_.ntfyToken.toStdString())
            return reply(a, 403, {{"code", 40301}, {"http", 403}, {"error", "forbidden"}, {"link", "https://ntfy.sh/docs/publish/#authentication"}});
        if (wrong(o.value(QStringLiteral("topic")).toString() != known_.ntfyTopic || o.value(QStringLiteral("message")).toString().isEmpty(),
                  QStringLiteral("ntfy: body")))
            return reply(a, 400, {{"code", 40001}, {"http", 400}, {"error", "invalid request: topic invalid"}});
        reply(a, 200, {{"id", "sPs71M8A2T"}, {"event", "message"}, {"topic", known_.ntfyTopic}, {"message", o.value(QStringLiteral("message"))}});
    }

    // Gotify: POST /message with the application token in X-Gotify-Key, {"title", "message", "priority"}.
    void gotify(const httplib::Request& q, httplib::Response& a)
    {
        if (!take(q, a))
            return;
        const QJsonObject o = jsonOf(q);
        if (answer_ == Answer::Refuse || q.get_header_value("X-Gotify-Key") != known_.gotifyToken.toStdString())
            return reply(a, 401, {{"error", "Unauthorized"}, {"errorCode", 401},
                                  {"errorDescription", "you need to provide a valid access token or user credentials to access this api"}});
        if (wrong(!jsonType(q) || o.value(QStringLiteral("message")).toString().isEmpty(), QStringLiteral("gotify: body")))
            return reply(a, 400, {{"error", "Bad Request"}, {"errorCode", 400}, {"errorDescription", "Field 'message' is required"}});
        reply(a, 200, {{"id", 25}, {"appid", 5}, {"message", o.value(QStringLiteral("message"))}, {"priority", 5}});
    }

    // Server酱 Turbo: POST /<SENDKEY>.send with title and desp, form-encoded.
    void serverChan(const httplib::Request& q, httplib::Response& a)
    {
        if (!take(q, a))
            return;
        const QUrlQuery form(QString::fromStdString(q.body));
        if (answer_ == Answer::Refuse || captured(q) != known_.serverChanKey)
            return reply(a, 200, {{"code", 40001}, {"message", "bad pushtoken"}, {"data", QJsonValue()}});
        if (wrong(q.get_header_value("Content-Type") != "application/x-www-form-urlencoded"
                      || form.queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded).isEmpty(),
                  QStringLiteral("serverchan: form")))
            return reply(a, 200, {{"code", 20001}, {"message", "title can't be empty"}});
        reply(a, 200, {{"code", 0}, {"message", ""}, {"data", QJsonObject{{"pushid", "1"}, {"readkey", "x"}}}});
    }

    // pushplus: POST /send {"token", "title", "content", "template"} with Content-Type application/json.
    void pushPlus(const httplib::Request& q, httplib::Response& a)
    {
        if (!take(q, a))
            return;
        const QJsonObject o = jsonOf(q);
        if (wrong(!jsonType(q), QStringLiteral("pushplus: not JSON")))
            return reply(a, 200, {{"code", 999}, {"msg", "请求参数错误"}, {"data", QJsonValue()}});
        if (answer_ == Answer::Refuse || o.value(QStringLiteral("token")).toString() != known_.pushPlusToken)
            return reply(a, 200, {{"code", 903}, {"msg", "无效的用户token"}, {"data", QJsonValue()}});
        if (wrong(o.value(QStringLiteral("content")).toString().isEmpty(), QStringLiteral("pushplus: content")))
            return reply(a, 200, {{"code", 999}, {"msg", "内容不能为空"}, {"data", QJsonValue()}});
        reply(a, 200, {{"code", 200}, {"msg", "请求成功"}, {"data", "075074e3c17e449e9a0cb79cc6f3fc83"}});
    }

    // The member's own hook: a JSON post with the outcome's fields.
    void webhook(const httplib::Request& q, httplib::Response& a)
    {
        if (!take(q, a))
            return;
        const QJsonObject o = jsonOf(q);
        if (answer_ == Answer::Refuse || captured(q) != known_.webhookSecret) {
            a.status = 403;
            a.set_content("forbidden", "text/plain");
            return;
        }
        const QDateTime time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODate);
        if (wrong(!jsonType(q) || o.value(QStringLiteral("profile")).toString().isEmpty() || !o.contains(QStringLiteral("forum"))
                      || o.value(QStringLiteral("outcome")).toString().isEmpty() || !o.value(QStringLiteral("exit_status")).isDouble()
                      || !time.isValid() || time.offsetFromUtc() != 8 * 3600,
                  QStringLiteral("webhook: body")))
            return reply(a, 400, {{"error", "missing fields"}});
        a.status = 204;
    }

    Known known_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<Answer> answer_{Answer::Accept};
    std::atomic<int> busy_{0};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    QStringList problems_;
};
