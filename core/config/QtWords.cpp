#include "core/config/QtWords.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace qtwords {

bool load(QCoreApplication& application)
{
    const QDir here(QCoreApplication::applicationDirPath());
    const QStringList places{here.filePath(QStringLiteral("translations")),
                             QDir::cleanPath(here.filePath(QStringLiteral("../share/qinghe-checkin/translations"))),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    auto* translator = new QTranslator(&application);
    for (const QString& place : places) {
        if (translator->load(QStringLiteral("qtbase_zh_CN"), place))
            return QCoreApplication::installTranslator(translator);
    }
    delete translator;
    return false;
}

} // namespace qtwords
