#pragma once

#include <QString>

namespace recebe {

// Reads one value from a Windows-style INI file. Section and key names compare without regard to case; the value is
// the text after the first "=" with surrounding blanks removed. The default comes back when the file, the section or
// the key is missing. The file is never written.
QString readIniValue(const QString& path, const QString& section, const QString& key, const QString& defaultValue);

} // namespace recebe
