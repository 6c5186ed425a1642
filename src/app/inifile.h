#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace recebe {

// A Windows-style INI file, read once and never written. Section and key names compare without regard to case.
//
// Values: the text after the first "=", blanks around it removed. A ";" or "#" that follows a blank or a tab starts
// a comment that runs to the end of the line; one with no blank before it belongs to the value (a path or a password
// may hold it). A value in double quotes is taken as written between them, comment characters included. Lines whose
// first character is ";" or "#" are comments.
class IniFile final {
public:
    struct Entry {
        QString section; // as written, without the brackets
        QString key;
        QString value;
        int line = 0;
    };
    struct Section {
        QString name;
        int line = 0;
    };
    // A line that is neither a section, a key nor a comment, or a key outside any section.
    struct StrayLine {
        QString text;
        int line = 0;
    };

    // Reads the file. False when it does not exist or cannot be read (errorString() says why).
    bool load(const QString& path);
    // Parses text as if it were the file's content.
    void parse(const QString& text);

    bool exists() const { return m_exists; }
    const QString& errorString() const { return m_error; }

    // The first entry with that key in that section; the later ones are ignored.
    std::optional<Entry> find(const QString& section, const QString& key) const;
    const QList<Entry>& entries() const { return m_entries; }
    const QList<Section>& sections() const { return m_sections; }
    const QList<StrayLine>& strayLines() const { return m_stray; }

    // The value part of a line after its "=": quotes and inline comments resolved.
    static QString valueOf(QStringView raw);

private:
    bool m_exists = false;
    QString m_error;
    QList<Entry> m_entries;
    QList<Section> m_sections;
    QList<StrayLine> m_stray;
};

// Reads one value; the default comes back when the file, the section or the key is missing.
QString readIniValue(const QString& path, const QString& section, const QString& key, const QString& defaultValue);

} // namespace recebe
