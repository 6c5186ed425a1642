/*
 * Holds a list of entries in memory and mirrors it in a text file, one line per entry with three
 * fields split by tabs. add() and remove() change the list and then have save() rewrite the whole
 * file from it. So reload() must come before the first change, or the entries of an earlier run
 * are overwritten.
 */
#include "markjournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

namespace recebe {

MarkJournal::MarkJournal(QString path)
    : m_path(std::move(path))
{
}

void MarkJournal::reload()
{
    m_entries.clear();
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Não foi possível ler %1: %2").arg(m_path, file.errorString()).toStdString());
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.trimmed().split('\t');
        // The line "3", "1520", "88" split by tabs is PDV 3, PDV key 1520 and central key 88. The
        // empty piece after the last line break has one field and is skipped here.
        if (fields.size() != 3)
            continue;
        bool okKey = false;
        bool okCentral = false;
        Entry e{QString::fromUtf8(fields[0]), fields[1].toLongLong(&okKey), fields[2].toInt(&okCentral)};
        if (okKey && okCentral && !e.pdv.isEmpty())
            m_entries.append(e);
    }
}

QList<MarkJournal::Entry> MarkJournal::entriesOf(const QString& pdv) const
{
    QList<Entry> result;
    for (const Entry& e : m_entries) {
        if (e.pdv == pdv)
            result.append(e);
    }
    return result;
}

void MarkJournal::add(const Entry& entry)
{
    m_entries.append(entry);
    save();
}

void MarkJournal::remove(const Entry& entry)
{
    // The file is left alone when no entry matched.
    if (m_entries.removeAll(entry) > 0)
        save();
}

void MarkJournal::save()
{
    if (m_entries.isEmpty()) {
        // An entry that survives a crash here is harmless: its central row exists and marking again changes nothing.
        if (QFile::exists(m_path) && !QFile::remove(m_path))
            throw std::runtime_error(QStringLiteral("Não foi possível apagar %1").arg(m_path).toStdString());
        return;
    }
    // The folder may not exist yet at the first write, and QSaveFile does not create it.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QByteArray text;
    for (const Entry& e : m_entries)
        text += e.pdv.toUtf8() + '\t' + QByteArray::number(e.pdvKey) + '\t' + QByteArray::number(e.centralKey) + '\n';
    // Written whole and renamed into place (with a sync), so a crash leaves the old or the new journal, never half.
    QSaveFile file(m_path);
    // The length check catches a partial write before commit() can put it in place of the old
    // file.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw std::runtime_error(
            QStringLiteral("Não foi possível gravar %1: %2").arg(m_path, file.errorString()).toStdString());
}

} // namespace recebe
