#pragma once

#include <QLocale>

class QCoreApplication;

namespace recebe {

// The shop's language, Brazilian Portuguese, for the dates, weekdays and numbers the window shows, whatever the
// machine's LANG says.
QLocale brazilian();

// Makes pt_BR the default locale and installs Qt's own pt_BR texts (dialog buttons, file dialogs) into the
// application. False when those texts are not installed (Debian package qt6-translations-l10n): Qt's boxes then keep
// their English buttons.
bool usePortuguese(QCoreApplication& app);

} // namespace recebe
