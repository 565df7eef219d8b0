// Micro-benchmarks: pattern search over a realistic page, form encoding, one
// full parse of the check-in page, and the client's own cost per forum
// request against loopback compared with the curl command line.
#include "core/forum/CheckinSubmit.h"
#include "core/forum/SignPage.h"
#include "forumsim/ForumSim.h"
#include "core/net/FormEncode.h"
#include "core/net/Exchange.h"
#include "core/net/MatchFirst.h"
#include "core/net/CodePage.h"
#include "core/net/CookieStore.h"
#include "core/net/HttpRequest.h"
#include "core/net/AbortSignal.h"
#include "core/settings/Settings.h"

#include <QRegularExpression>

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// A check-in page of about 200 KB: the forum's header and record in the
// middle of a long list of the day's check-ins, as the real page has.
QString realisticSignPage()
{
    QString filler;
    for (int i = 0; filler.size() < 95000; ++i)
        filler += QStringLiteral("<tr><td><a href=\"space-uid-%1.html\">会员%1</a></td><td>开心</td><td>今天也要加油学习，青禾签到第%1天</td>"
                                 "<td>2026-12-15 08:%2</td></tr>\r\n").arg(i).arg(i % 60, 2, 10, QLatin1Char('0'));
    const QString record = QStringLiteral(
        "<strong class=\"vwmy\"><a href=\"space-uid-2.html\" title=\"访问我的空间\">qinghe</a></strong>\r\n"
        "<input type=\"hidden\" name=\"formhash\" value=\"beef0001\" />\r\n<h1>今天签到了吗？</h1>\r\n"
        "<p>今日已签到 |318人</p><p>昨日共签到 |402人</p><p>历史最高数 |977人</p>\r\n"
        "<p><font color=\"#FF0000\"><b>qinghe</b></font> , 您累计已签到: <b>12</b> 天</p>\r\n"
        "<p>您本月已累计签到:<b>5</b> 天</p>\r\n<p>您上次签到时间:<font color=\"#ff00cc\">2026-12-14 00:00</font></p>\r\n"
        "<p>您目前获得的总奖励为:青贝 <font color=\"#ff00cc\"><b>48</b></font>  , 上次获得的奖励为:青贝 <font color=\"#ff00cc\"><b>4</b></font></p>\r\n"
        "<p>您目前的等级: <font color=green><b>初来乍到</b></font> , Tips: 您只需再签到 <font color=#FF0000><b>18</b></font> 天就可以提升到下一个等级: <font color=#FF0000><b>常驻居民</b></font></p>\r\n");
    return filler + record + filler;
}

const QString& page()
{
    static const QString p = realisticSignPage();
    return p;
}

void BM_MatchFirst_OnePattern(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MatchFirst(page(), QStringLiteral("您本月已累计签到:<b>(.*?)</b> 天")));
    state.SetBytesProcessed(state.iterations() * page().size() * 2);
}
BENCHMARK(BM_MatchFirst_OnePattern);

// The same search through Qt's own PCRE2 (16-bit, on the UTF-16 text as it
// is, no conversion), with the newline rule given as "(*ANY)".
void BM_QRegularExpression_OnePattern(benchmark::State& state)
{
    const QRegularExpression pattern(QStringLiteral("(*ANY)您本月已累计签到:<b>(.*?)</b> 天"));
    pattern.optimize();
    for (auto _ : state)
        benchmark::DoNotOptimize(pattern.match(page()).captured(1));
    state.SetBytesProcessed(state.iterations() * page().size() * 2);
}
BENCHMARK(BM_QRegularExpression_OnePattern);

void BM_SignPage_FullParse(benchmark::State& state)
{
    const QString tmpl = signpage::infoTemplate();
    for (auto _ : state)
        benchmark::DoNotOptimize(signpage::read(page(), tmpl));
    state.counters["page_KiB"] = static_cast<double>(page().toUtf8().size()) / 1024.0;
}
BENCHMARK(BM_SignPage_FullParse);

// A 1 MiB check-in page built for the pattern interpreter's worst case: every
// search of the page, with PCRE2's JIT (arg 1) and without (arg 0), as on a
// system that forbids writable code.
void BM_SignPage_HostilePage(benchmark::State& state)
{
    std::string hostile;
    while (hostile.size() < 1024 * 1024)
        hostile += "name=\"formhash\" value=\"x今日已签到 | 访问我的空间\">您累计已签到: <b>";
    hostile += "\n\" /></a></strong>人</b>";
    const QString page = QString::fromStdString(hostile);
    const QString info = signpage::infoTemplate();
    matchfirst::setJitAllowed(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(signpage::read(page, info));
    matchfirst::setJitAllowed(true);
}
BENCHMARK(BM_SignPage_HostilePage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FormEncode_Sentence(benchmark::State& state)
{
    const QByteArray gbk = codepage::fromUnicode(QStringLiteral("为什么我常来青禾转转，因为我对这社区爱得深沉 & more=1"), QStringLiteral("CP936"));
    for (auto _ : state)
        benchmark::DoNotOptimize(FormEncode(gbk));
}
BENCHMARK(BM_FormEncode_Sentence);

// ---- One check-in round trip against the loopback forum ---------------------

struct Loopback {
    forumsim::ForumSim sim;
    QTemporaryDir dir;
    QString base;
    QString formhash;
    std::unique_ptr<CookieStore> cookies;
    AbortSignal abort;
    std::unique_ptr<Exchange> exchange;
    Loopback()
    {
        sim.start(0);
        base = QString::fromStdString(sim.base());
        cookies = std::make_unique<CookieStore>(dir.filePath(QStringLiteral("cookies.txt")));
        exchange = std::make_unique<Exchange>(*cookies, abort, QStringLiteral("CP936"));
        login();
        formhash = signpage::read(exchange->get(signpage::address(base)).text, {}).formhash.value_or(QString());
    }
    void login()
    {
        auto get = [&](const QString& url, const QByteArray& body = {}) {
            return exchange->send(url, body.isEmpty() ? QStringLiteral("GET") : QStringLiteral("POST"),
                                  QString::fromLatin1(body)).text;
        };
        const QString p = get(base + QStringLiteral("/member.php?mod=logging&action=login&referer="));
        const QString script = get(MatchFirst(p, QStringLiteral("id='YXM_script' src='(.*?)'><")).group(1));
        const QString sid = MatchFirst(script, QStringLiteral("\"sid\":\"(.*?)\"")).group(1);
        const QString check = get(base + QStringLiteral("/api3/yzm.validjs.php?input=%1&t=%2")
                                             .arg(QString::fromStdString(sim.latestCaptchaAnswer()), sid));
        get(base + QStringLiteral("/member.php?mod=logging&action=login&loginsubmit=yes&loginhash=%1&inajax=1")
                       .arg(MatchFirst(p, QStringLiteral("loginhash=(.*?)\"")).group(1)),
            QStringLiteral("formhash=%1&username=qinghe&password=qinghe123&questionid=0&answer=&YXM_input_result=%2"
                           "&YinXiangMa_challenge=%3&cookietime=2592000")
                .arg(MatchFirst(p, QStringLiteral("name=\"formhash\" value=\"(.*?)\"")).group(1),
                     MatchFirst(check, QStringLiteral("YXM_result_text ='(.*?)'")).group(1), sid)
                .toLatin1());
    }
    QString body() const
    {
        return checkinsubmit::buildBody(formhash, checkinsubmit::Choice{}, QStringLiteral("青禾签到机，一机在手"),
                                        QStringLiteral("CP936"));
    }
    ~Loopback()
    {
        exchange.reset();
        cookies.reset();
        sim.stop();
    }
};

Loopback& loopback()
{
    static Loopback l;
    return l;
}

// The check-in post and the record page that follows it, through the client.
void BM_CheckinRoundTrip_Client(benchmark::State& state)
{
    Loopback& l = loopback();
    const QString body = l.body();
    for (auto _ : state) {
        l.exchange->send(checkinsubmit::postAddress(l.base), QStringLiteral("POST"), body, checkinsubmit::referer(l.base));
        const QString signPage = l.exchange->get(signpage::address(l.base)).text;
        benchmark::DoNotOptimize(signpage::read(signPage, signpage::infoTemplate()));
    }
}
BENCHMARK(BM_CheckinRoundTrip_Client)->Unit(benchmark::kMillisecond);

// The same two requests made by the curl command line tool.
void BM_CheckinRoundTrip_CurlCommandLine(benchmark::State& state)
{
    Loopback& l = loopback();
    const QString jar = l.cookies->path();
    const std::string post = QStringLiteral("curl -s -o /dev/null -b '%1' -e '%2' -d '%3' '%4'")
                                 .arg(jar, checkinsubmit::referer(l.base), l.body(), checkinsubmit::postAddress(l.base))
                                 .toStdString();
    const std::string get = QStringLiteral("curl -s -o /dev/null -b '%1' '%2'").arg(jar, signpage::address(l.base)).toStdString();
    for (auto _ : state) {
        if (std::system(post.c_str()) != 0 || std::system(get.c_str()) != 0)
            state.SkipWithError("curl failed");
    }
}
BENCHMARK(BM_CheckinRoundTrip_CurlCommandLine)->Unit(benchmark::kMillisecond);

} // namespace

// A damaged settings file of 20 MiB (one line without an end): the window
// reads it at start and must not sit on it.
void BM_Settings_ReadHugeDamagedFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("配置文件.ini"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return state.SkipWithError("cannot write the file");
    f.write(QByteArray(20 * 1024 * 1024, 'x') + "\r\n[x]\r\n");
    f.close();
    const SettingsFile file{path, QStringLiteral("GBK"), QStringLiteral("key")};
    for (auto _ : state)
        benchmark::DoNotOptimize(readSettings(file));
}
BENCHMARK(BM_Settings_ReadHugeDamagedFile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
