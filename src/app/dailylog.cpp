#include "dailylog.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace recebe {

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

} // namespace

DailyLogFile::DailyLogFile(QString folder, const Clock& clock)
    : m_folder(std::move(folder))
    , m_clock(clock)
{
}

QString DailyLogFile::pathFor(const QDate& day) const
{
    return m_folder + u'/' + day.toString(kDateFormat) + QLatin1String(".log");
}

void DailyLogFile::removeOldFiles(const QDate& today)
{
    static const QRegularExpression dayFile(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})\\.log$"));
    // On 31 March the limit is 1 March: that day's file stays, February's go.
    const QDate oldestKept = today.addDays(-kKeepDays);
    QDir folder(m_folder);
    for (const QString& name : folder.entryList({QStringLiteral("*.log")}, QDir::Files)) {
        const QRegularExpressionMatch m = dayFile.match(name);
        if (!m.hasMatch())
            continue;
        const QDate day = QDate::fromString(m.captured(1), kDateFormat);
        // The pattern also matches impossible dates such as month 13; an invalid QDate sorts
        // before valid ones, so without isValid() such files would be deleted.
        if (day.isValid() && day < oldestKept)
            folder.remove(name);
    }
}

void DailyLogFile::lineInserted(Pane pane, const QString& line)
{
    write(pane, line);
}

void DailyLogFile::linesAppended(Pane pane, const QStringList& lines)
{
    for (const QString& line : lines)
        write(pane, line);
}

void DailyLogFile::write(Pane pane, const QString& line)
{
    const QDate today = m_clock.now().date();
    // A file removed while open would swallow every later line unseen: it is opened again under its name.
    if (m_file.isOpen() && !QFileInfo(m_file.fileName()).isFile())
        m_file.close();
    if (today != m_day || !m_file.isOpen()) {
        m_file.close();
        m_day = today;
        QDir().mkpath(m_folder);
        removeOldFiles(today);
        m_file.setFileName(pathFor(today));
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            lost();
            return;
        }
    }
    const QByteArray bytes = (u'[' + paneName(pane) + QLatin1String("] ") + line + u'\n').toUtf8();
    if (m_file.write(bytes) == bytes.size() && m_file.flush()) {
        m_outage.recovered();
        return;
    }
    // Opened again at the next line: a file removed or a disk back finds its way.
    m_file.close();
    lost();
}

void DailyLogFile::lost()
{
    // The hook writes a line itself, which goes nowhere either: the outage is open by then, so it is said once.
    if (m_outage.failed() && m_problem)
        m_problem(QStringLiteral("O ARQUIVO DO DIA ") + m_file.fileName() + QStringLiteral(" NÃO PÔDE SER GRAVADO (")
                  + m_file.errorString() + QStringLiteral("): AS LINHAS FICAM SÓ NA JANELA ATÉ ELE VOLTAR."));
}

} // namespace recebe
