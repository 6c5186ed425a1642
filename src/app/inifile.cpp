/*
 * Reads an INI file into lists of sections, entries and stray lines, each item with its line
 * number counted from 1. load() empties the lists, decodes the bytes and hands the text to
 * parse(), which only appends, so parsing twice without load() adds up both texts. find() searches
 * the entries in file order.
 */
#include "inifile.h"

#include <QFile>
#include <QStringDecoder>

namespace recebe {

QString IniFile::valueOf(QStringView raw)
{
    // A comment starts at a ";" or "#" that follows a blank; the blank after the "=" counts.
    for (qsizetype i = 1; i < raw.size(); ++i) {
        // The loop starts at 1 because the character before is needed: "k=;x" has the value ";x",
        // while "k= ;x" is empty.
        if ((raw[i] == u';' || raw[i] == u'#') && (raw[i - 1] == u' ' || raw[i - 1] == u'\t')) {
            // A quote opened but not yet closed means this character belongs to the value: in "a
            // ;b" ;c, quotes included, only the second semicolon starts a comment.
            const QStringView before = raw.left(i).trimmed();
            if (!before.startsWith(u'"') || before.indexOf(u'"', 1) > 0) {
                raw = raw.left(i);
                break;
            }
        }
    }
    const QStringView value = raw.trimmed();
    if (value.startsWith(u'"')) {
        // Without a closing quote the value keeps its opening one; an empty pair gives an empty
        // string.
        const qsizetype close = value.indexOf(u'"', 1);
        if (close > 0)
            return value.mid(1, close - 1).toString();
    }
    return value.toString();
}

bool IniFile::load(const QString& path)
{
    m_entries.clear();
    m_sections.clear();
    m_stray.clear();
    m_error.clear();
    QFile file(path);
    m_exists = file.exists();
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        // So exists() is also false for a file that is there but cannot be opened.
        m_exists = false;
        return false;
    }
    const QByteArray bytes = file.readAll();
    // Files written on the shop's Windows machines are ANSI; take UTF-8 when the bytes are valid UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The conversion to QString does the decoding, so hasError() is asked only afterwards.
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    parse(text);
    m_exists = true;
    return true;
}

void IniFile::parse(const QString& input)
{
    QStringView text(input);
    // trimmed() does not remove a byte-order mark, which would hide the "[" of a first section
    // line.
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);
    QString section;
    bool inSection = false;
    int lineNumber = 0;
    for (QStringView raw : text.split(u'\n')) {
        ++lineNumber;
        // Also drops the carriage return of Windows line ends.
        const QStringView line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // With no "]" the rest of the line is the name: "[Geral" gives "Geral".
            section = line.mid(1, close < 0 ? -1 : close - 1).trimmed().toString();
            inSection = true;
            m_sections.append({section, lineNumber});
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || !inSection || line.left(eq).trimmed().isEmpty()) {
            m_stray.append({line.toString(), lineNumber});
            continue;
        }
        m_entries.append({section, line.left(eq).trimmed().toString(), valueOf(line.mid(eq + 1)), lineNumber});
    }
}

std::optional<IniFile::Entry> IniFile::find(const QString& section, const QString& key) const
{
    for (const Entry& e : m_entries) {
        if (e.section.compare(section, Qt::CaseInsensitive) == 0 && e.key.compare(key, Qt::CaseInsensitive) == 0)
            return e;
    }
    return std::nullopt;
}

QString readIniValue(const QString& path, const QString& section, const QString& key, const QString& defaultValue)
{
    IniFile ini;
    if (!ini.load(path))
        return defaultValue;
    const auto entry = ini.find(section, key);
    return entry ? entry->value : defaultValue;
}

} // namespace recebe
