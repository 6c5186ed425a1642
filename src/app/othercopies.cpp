/*
 * Asks the central server's monitoring table which attachments carry this program's name prefix,
 * and turns them into a list of other running copies and the lines that tell of their coming and
 * going. find() reads and reduces the rows and keeps nothing in the object; update() compares a
 * list with the one kept from the call before and then replaces it. describe() words a copy the
 * same way for both kinds of line.
 */
#include "othercopies.h"

#include "db/connection.h"
#include "db/statement.h"
#include "sync/cycle/enginesettings.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace recebe {

namespace {

// Serves twice in find(): as the filter of the query and as the length cut off the process name,
// so that what remains is the copy's root folder.
const QString kMarker = EngineSettings::attachNamePrefix();

QString columnText(const fb::Statement& s, const QVariantList& row, QStringView column)
{
    // A column the server does not have has a negative index and reads as an empty text.
    const int i = s.columnIndex(column);
    return i < 0 ? QString() : row.value(i).toString().trimmed();
}

} // namespace

QList<OtherCopies::Copy> OtherCopies::find(fb::Connection& central)
{
    // Every column by name: a 2.5 server has no MON$REMOTE_HOST.
    fb::Statement& s = central.execute(QStringLiteral("SELECT * FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> "
                                                      "CURRENT_CONNECTION AND MON$REMOTE_PROCESS STARTING WITH ?"),
                                       {kMarker});
    const QList<QVariantList> rows = s.rows();
    QList<Copy> copies;
    const QString ownHost = QSysInfo::machineHostName();
    for (const QVariantList& row : rows) {
        Copy c;
        c.root = columnText(s, row, u"MON$REMOTE_PROCESS").mid(kMarker.size());
        c.pid = columnText(s, row, u"MON$REMOTE_PID").toLongLong();
        c.host = columnText(s, row, u"MON$REMOTE_HOST");
        // "10.1.1.5/53412": the port of the attachment says nothing of the copy.
        c.address = columnText(s, row, u"MON$REMOTE_ADDRESS").section(u'/', 0, 0);
        c.user = columnText(s, row, u"MON$USER");
        c.since = row.value(s.columnIndex(u"MON$TIMESTAMP")).toDateTime();
        // This process's other attachments are no other copy.
        if (c.pid == QCoreApplication::applicationPid() && (c.host.isEmpty() || c.host == ownHost))
            continue;
        // Equality leaves out user and since, so a copy holding several attachments is listed
        // once, with the login and time of its first row.
        if (!copies.contains(c))
            copies.append(c);
    }
    // The monitoring snapshot lives until the transaction ends: the next look must see a fresh one.
    central.commit();
    return copies;
}

QString OtherCopies::describe(const Copy& copy)
{
    QString where = copy.host.isEmpty() ? copy.address : copy.host;
    if (!copy.host.isEmpty() && !copy.address.isEmpty() && copy.address != copy.host)
        where += QStringLiteral(" (%1)").arg(copy.address);
    return QStringLiteral("COMPUTADOR %1, PROCESSO %2, PASTA %3").arg(where).arg(copy.pid).arg(copy.root);
}

QStringList OtherCopies::update(const QList<Copy>& found)
{
    QStringList lines;
    for (const Copy& c : found) {
        if (m_known.contains(c))
            continue;
        lines.append(QStringLiteral(" - OUTRA CÓPIA DO SINCRONIZADOR TRABALHA NO MESMO BANCO DE DADOS CENTRAL: %1, "
                                    "USUÁRIO %2, CONECTADA DESDE %3. AS DUAS DIVIDEM OS PDVS SEM RECEBER NADA DUAS "
                                    "VEZES, MAS UMA LOJA PRECISA DE UMA SÓ: ENCERRE UMA DELAS.")
                         .arg(describe(c), c.user, c.since.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
    }
    // Needs the previous list, so m_known is replaced only after both loops.
    for (const Copy& c : std::as_const(m_known)) {
        if (!found.contains(c))
            lines.append(QStringLiteral(" - A OUTRA CÓPIA DO SINCRONIZADOR (%1) NÃO ESTÁ MAIS NO BANCO DE DADOS "
                                        "CENTRAL.")
                             .arg(describe(c)));
    }
    m_known = found;
    return lines;
}

} // namespace recebe
