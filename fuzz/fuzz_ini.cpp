// The INI reader (and one write) over arbitrary settings files.
#include "FuzzCommon.h"
#include "core/settings/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("配置文件.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    IniFile ini(path, QStringLiteral("CP936"));
    for (const char* key : {"u", "p", "问题", "心情", "模式", "语句", "快速"})
        if (ini.readString(QStringLiteral("登录"), QString::fromUtf8(key)).size() > IniFile::maxValueLength)
            __builtin_trap();
    ini.readInteger(QStringLiteral("签到"), QStringLiteral("快速"), 0);
    // A written value reads back as one line, whatever the file held.
    ini.writeString(QStringLiteral("签到"), QStringLiteral("语句"), QStringLiteral("值\r\n[x]\r\ny=1"));
    if (ini.save() && IniFile(path, QStringLiteral("CP936")).readString(QStringLiteral("签到"), QStringLiteral("语句"))
                          != QStringLiteral("值  [x]  y=1"))
        __builtin_trap();
    return 0;
}
