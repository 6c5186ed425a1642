/*
 * Sets Brazilian Portuguese as the default locale and loads Qt's own texts in it.
 */
#include "portuguese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace recebe {

QLocale brazilian()
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil);
}

bool usePortuguese(QCoreApplication& app)
{
    // Set first, so the locale holds even when the texts fail to load and false is returned.
    QLocale::setDefault(brazilian());
    auto* qtTexts = new QTranslator(&app);
    if (!qtTexts->load(brazilian(), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qtTexts;
        return false;
    }
    return QCoreApplication::installTranslator(qtTexts);
}

} // namespace recebe
