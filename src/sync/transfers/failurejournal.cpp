/*
 * Appends failed statements to a text file as readable entries and keeps a limited number of older
 * files beside it. append() does its work under one mutex: it rotates the file if it is full,
 * builds the whole entry in memory, writes it and forces it to disk. describeValue() turns each
 * bound value into a single line that also names its kind. Failures to write are passed to
 * m_outage, which decides whether the caller gets a message or an empty string.
 */
#include "sync/transfers/failurejournal.h"

#include "db/decimal.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <unistd.h>

namespace recebe {

// Works on the shared paths without locking, so it must be called with m_lock held, as append()
// does.
void FailureJournal::rotateIfFull()
{
    // The size is tested before an entry is added, so a file can pass the limit by its last entry.
    // A file that doesn't exist yet has size 0.
    if (QFileInfo(m_path).size() < m_rotateAtBytes)
        return;
    auto rotated = [this](int n) { return m_path + u'.' + QString::number(n); };
    // QFile::rename() does not overwrite an existing file, so the last place has to be emptied
    // first.
    QFile::remove(rotated(m_keepRotated));
    // Runs from the oldest down so that each target name is already free: with 5 kept, .4 becomes
    // .5, then .3 becomes .4, until .1 becomes .2 and leaves room for the current file.
    for (int n = m_keepRotated - 1; n >= 1; --n)
        QFile::rename(rotated(n), rotated(n + 1));
    // With 0 kept there is no place to move to, and the full journal is deleted.
    if (m_keepRotated > 0)
        QFile::rename(m_path, rotated(1));
    else
        QFile::remove(m_path);
}

QString FailureJournal::describeValue(const QVariant& value)
{
    // Tested before the type, since a null QVariant can still carry one and would otherwise be
    // written as 0 or as empty text.
    if (!value.isValid() || value.isNull())
        return QStringLiteral("null");
    if (value.metaType() == QMetaType::fromType<fb::Decimal>())
        return QStringLiteral("number ") + value.value<fb::Decimal>().toString();
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return QStringLiteral("boolean ") + (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return QStringLiteral("integer ") + value.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits are enough to read back the identical double; 0.1 therefore
        // appears as 0.10000000000000001.
        return QStringLiteral("number ") + QString::number(value.toDouble(), 'g', 17);
    case QMetaType::QDate:
        return QStringLiteral("date ") + value.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return QStringLiteral("time ") + value.toTime().toString(Qt::ISODateWithMs);
    case QMetaType::QDateTime:
        return QStringLiteral("timestamp ") + value.toDateTime().toString(Qt::ISODateWithMs);
    default:
        break;
    }
    QString text = value.toString();
    text.replace(u'\'', QLatin1String("''"));
    // Line breaks stay visible and the entry keeps one value per line.
    text.replace(u'\\', QLatin1String("\\\\"));
    // Backslashes are doubled before this step, so a line break becomes \n while a backslash
    // followed by n in the value becomes \\n, and the two can be told apart.
    text.replace(u'\r', QLatin1String("\\r"));
    text.replace(u'\n', QLatin1String("\\n"));
    return QStringLiteral("text '") + text + u'\'';
}

QString FailureJournal::append(const QDateTime& when, const QString& runner, const QStringList& lines,
                               const QVariantList& values, const QString& message)
{
    const std::lock_guard lock(m_lock);
    // An empty path means no journal is kept, which doesn't count as an outage.
    if (m_path.isEmpty())
        return QString();
    // The result isn't needed: if the folder can't be made, opening the file fails and is handled
    // there.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    rotateIfFull();
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (!m_outage.failed())
            return QString();
        return QStringLiteral("O ARQUIVO ") + m_path + QStringLiteral(" NÃO PÔDE SER GRAVADO (") + file.errorString()
            + QStringLiteral("): OS COMANDOS QUE FALHAREM FICAM SÓ NESTA MENSAGEM ATÉ ELE VOLTAR.");
    }
    QString entry;
    entry += QStringLiteral("=== ") + when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' + runner + u'\n';
    entry += QStringLiteral("statement:\n");
    for (const QString& line : lines)
        entry += QStringLiteral("  ") + line + u'\n';
    entry += QStringLiteral("values:\n");
    for (int i = 0; i < values.size(); ++i)
        entry += QStringLiteral("  %1: ").arg(i + 1) + describeValue(values[i]) + u'\n';
    QString msg = message;
    // Indents the message's further lines like its first, so none of them starts at the margin
    // where the entry headings stand.
    msg.replace(u'\n', QLatin1String("\n  "));
    entry += QStringLiteral("error:\n  ") + msg + QStringLiteral("\n\n");
    const QByteArray bytes = entry.toUtf8();
    // The order matters: flush() hands Qt's buffer to the system, and only then can fsync() force
    // it to disk. A short write skips both.
    const bool written = file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    if (written) {
        // Ends the outage, so that the next failure is announced again.
        m_outage.recovered();
        return QString();
    }
    if (!m_outage.failed())
        return QString();
    return QStringLiteral("O ARQUIVO ") + m_path + QStringLiteral(" NÃO PÔDE SER GRAVADO (") + file.errorString()
        + QStringLiteral("): OS COMANDOS QUE FALHAREM FICAM SÓ NESTA MENSAGEM ATÉ ELE VOLTAR.");
}

} // namespace recebe
