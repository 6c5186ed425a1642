/*
 * Sends a PDV row to the server again when it is marked as synchronized but its central copy is
 * gone. plan() only reads: it finds the row on the PDV, looks for its copy in the central database
 * and throws, with a message for the operator, when a resend is not called for. confirmation()
 * words the question from that plan. carryOut() makes the plan anew inside a transaction on both
 * databases, clears the marks, forgets the ledger entries and writes the audit row, so that the
 * next cycle takes the rows as pending.
 */
#include "sync/ledger/resend.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "ledgerscript.h"
#include "sync/panes/logformat.h"

#include <QSysInfo>
#include <pwd.h>
#include <unistd.h>

namespace recebe {

const QString Resend::kAuditTable = QStringLiteral("SINC_REENVIOS");
const QString Resend::kScriptPath = QStringLiteral("/usr/share/sincronizador-recebe/sinc_reenvios.sql");

namespace {

const QString kSales = QStringLiteral("MOV_VENDAS");

// The rows that hang off a sale: their key, the column naming their sale on the PDV and in the central database.
struct Hanging {
    QString table;
    QString keyColumn;
    QString saleColumn;
};
const Hanging kHanging[] = {
    {QStringLiteral("MOV_SUBTVENDAS"), QStringLiteral("COD_SUBVENDA"), QStringLiteral("COD_VENDA")},
    {QStringLiteral("MOV_RECEBER"), QStringLiteral("CODIGO"), QStringLiteral("VENDA")},
    {QStringLiteral("MOV_LIQCRECEBER"), QStringLiteral("CODIGO"), QStringLiteral("VENDA")},
    {QStringLiteral("MOV_CHEQUES"), QStringLiteral("CODIGO"), QStringLiteral("VENDA")},
};

// A row moved alone: its key column, which is CODIGO on both sides.
bool movesAlone(const QString& table)
{
    return table == QLatin1String("MOV_RECEBER") || table == QLatin1String("MOV_LIVROCAIXA");
}

// Quotes tell an empty text from a null: sale 15 with a null SERIE and an empty ORDEM reads 15
// (SERIE nula, ORDEM "").
QString saleText(const QVariant& codVenda, const QVariant& serie, const QVariant& ordem)
{
    auto shown = [](const QVariant& v) { return v.isNull() ? QStringLiteral("nula") : u'"' + v.toString() + u'"'; };
    return displayText(codVenda) + QStringLiteral(" (SERIE ") + shown(serie) + QStringLiteral(", ORDEM ") + shown(ordem)
        + u')';
}

// Null and any value other than 1 count as unmarked, the same rule by which the ledger's pruning
// picks its unmarked rows.
bool isMarked(const QVariant& flag)
{
    return !flag.isNull() && flag.toLongLong() == 1;
}

// Null equals only null, not an empty text. Other values are compared as text, so an integer 1
// from the database matches a "1" in the request.
bool sameValue(const QVariant& a, const QVariant& b)
{
    return a.isNull() == b.isNull() && (a.isNull() || a.toString() == b.toString());
}

qlonglong countOf(fb::Connection& c, const QString& sql, const QVariantList& params)
{
    return c.execute(sql, params).scalar().toLongLong();
}

// Gives nullopt both for a key with no entry and for an entry that holds no central key. A caller
// that must tell them apart asks the found set itself, as planSale() does before adding to
// plan.entries.
std::optional<qint32> entryKey(const Ledger::Found& found, const Ledger::Key& key)
{
    const auto it = found.constFind(key);
    return it == found.cend() ? std::nullopt : it.value();
}

// Runs its checks from the PDV to the server: one single sale, marked, not stored under its known
// key, not stored under another, and no leftovers of it. Only then are the rows that go with it
// gathered. It writes nothing, so a throw at any point leaves both databases as they were.
Resend::Plan planSale(fb::Connection& pdv, fb::Connection& central, const Resend::Request& r, const QString& nome)
{
    const int code = r.pdvCode.toInt();
    QList<QVariantList> rows;
    for (const QVariantList& row :
         pdv.execute(QStringLiteral("SELECT COD_VENDA, SERIE, ORDEM, SINCRONIZADO, COD_VENDA_SERVIDOR, DATA FROM "
                                    "MOV_VENDAS WHERE COD_VENDA = ?"),
                     {r.rowKey.value(0)})
             .rows()) {
        // A request with the sale code alone accepts each row of that code; one with three parts
        // must match SERIE and ORDEM too. Two sales numbered 15 with SERIE 1 and 2 are thus
        // refused below when only 15 is given, and told apart when all the parts are.
        if (r.rowKey.size() < 3 || (sameValue(row[1], r.rowKey[1]) && sameValue(row[2], r.rowKey[2])))
            rows.append(row);
    }
    if (rows.isEmpty())
        throw fb::DbError(QStringLiteral("A VENDA ") + displayText(r.rowKey.value(0))
                          + QStringLiteral(" NÃO ESTÁ NO PDV ") + nome + u'.');
    if (rows.size() > 1) {
        QStringList which;
        for (const QVariantList& row : std::as_const(rows))
            which.append(saleText(row[0], row[1], row[2]));
        throw fb::DbError(QStringLiteral("HÁ ") + QString::number(rows.size()) + QStringLiteral(" VENDAS ")
                          + displayText(r.rowKey.value(0)) + QStringLiteral(" NO PDV (")
                          + which.join(QStringLiteral(", "))
                          + QStringLiteral("): REENVIE PELA CONFERÊNCIA, QUE AS DISTINGUE PELA SÉRIE E ORDEM."));
    }
    const QVariantList& sale = rows.first();
    Resend::Plan plan;
    // Taken from the row found, since the request may have carried only the code. carryOut()
    // passes this list to its UPDATE as it stands, so the order must stay COD_VENDA, SERIE, ORDEM;
    // a list that is not empty also marks the plan as a sale's.
    plan.sale = {sale[0], sale[1], sale[2]};
    plan.shown = QStringLiteral("A VENDA ") + saleText(sale[0], sale[1], sale[2]);
    // An unmarked sale is already pending, so there is no mark to undo.
    if (!isMarked(sale[3]))
        throw fb::DbError(plan.shown
                          + QStringLiteral(" NÃO ESTÁ MARCADA NO PDV: O PRÓXIMO CICLO A ENVIA, SEM REENVIO."));
    plan.key = Ledger::saleKey(sale[0], sale[1], sale[2]);
    const Ledger::Found own = Ledger::find(central, code, {plan.key});
    plan.centralKey = entryKey(own, plan.key);
    // The ledger's key comes first; the code kept on the PDV row serves only when the ledger gives
    // none. With neither, the plan goes on without a central key, and the checks that need one are
    // skipped.
    if (!plan.centralKey && !sale[4].isNull())
        plan.centralKey = qint32(sale[4].toDouble());
    if (own.contains(plan.key))
        plan.entries.append(plan.key);

    const QString identifica = displayText(sale[0]);
    const QString caixa = QStringLiteral("CAIXA_") + r.pdvCode;
    // The code alone is not enough: another sale may hold it by now. If the ledger says 900 and
    // central sale 900 carries a different IDENTIFICA, this sale counts as missing and the search
    // goes on.
    if (plan.centralKey
        && countOf(central, QStringLiteral("SELECT COUNT(*) FROM MOV_VENDAS WHERE COD_VENDA = ? AND IDENTIFICA = ?"),
                   {*plan.centralKey, identifica})
            > 0)
        throw fb::DbError(plan.shown + QStringLiteral(" ESTÁ NO SERVIDOR (CÓDIGO NO SERVIDOR:")
                          + QString::number(*plan.centralKey) + QStringLiteral("): NADA A REENVIAR."));
    // A copy under another key (a central database restored, a sale stored twice) is there all the same.
    const QVariant copy = central
                              .execute(QStringLiteral("SELECT FIRST 1 COD_VENDA FROM MOV_VENDAS WHERE CAIXA = ? AND "
                                                      "IDENTIFICA = ? AND DATA IS NOT DISTINCT FROM ?"),
                                       {caixa, identifica, sale[5]})
                              .scalar();
    // The search goes by till, sale number and date, for instance CAIXA_3 for PDV code 3. A null
    // DATA matches a null one there, which a plain = would not do.
    if (!copy.isNull())
        throw fb::DbError(plan.shown + QStringLiteral(" ESTÁ NO SERVIDOR SOB OUTRO CÓDIGO (CÓDIGO NO SERVIDOR:")
                          + copy.toString() + QStringLiteral("): NADA A REENVIAR; VEJA A CONFERÊNCIA."));
    // Rows of the central sale that outlived it would be doubled by its new copy's.
    if (plan.centralKey) {
        // Any row left in these tables under the old central key stops the resend; the first table
        // that has some is the one named to the operator.
        for (const Hanging& h : kHanging) {
            const qlonglong left
                = countOf(central, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(h.table, h.saleColumn),
                          {*plan.centralKey});
            if (left > 0)
                throw fb::DbError(plan.shown + QStringLiteral(" NÃO ESTÁ NO SERVIDOR, MAS ") + QString::number(left)
                                  + QStringLiteral(" REGISTRO(S) DE ") + h.table
                                  + QStringLiteral(" DELA AINDA ESTÃO LÁ (CÓDIGO NO SERVIDOR:")
                                  + QString::number(*plan.centralKey)
                                  + QStringLiteral("): APAGUE-OS OU CONFIRA ANTES DE REENVIAR."));
        }
    }

    // The sale's rows marked on the PDV go back with it, save those whose central copy stands elsewhere (a receivable
    // that moved before its sale, under no central sale).
    for (const Hanging& h : kHanging) {
        QList<Ledger::Key> keys;
        QVariantList pdvKeys;
        for (const QVariantList& row : pdv.execute(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? AND SINCRONIZADO = 1")
                                                       .arg(h.keyColumn, h.table, h.saleColumn),
                                                   {sale[0]})
                                           .rows()) {
            pdvKeys.append(row[0]);
            keys.append(Ledger::rowKey(h.table, row[0]));
        }
        const Ledger::Found found = Ledger::find(central, code, keys);
        // Three cases. An entry whose central row still exists keeps its mark and its entry. An
        // entry with no central key, or whose central row is gone, has its mark undone and is
        // forgotten. A row with no entry only has its mark undone. With three marked items of
        // which one has no entry and no central copy is left, marks grows by 3 and entries by 2.
        for (qsizetype i = 0; i < pdvKeys.size(); ++i) {
            const auto entry = found.constFind(keys[i]);
            if (entry != found.cend() && entry.value()
                && countOf(central, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(h.table, h.keyColumn),
                           {*entry.value()})
                    > 0)
                continue;
            plan.marks.append({h.table, pdvKeys[i]});
            if (entry != found.cend())
                plan.entries.append(keys[i]);
        }
    }
    return plan;
}

// Leaves plan.sale empty, which is how confirmation() and carryOut() know that no sale is
// involved. The row itself is the plan's only mark.
Resend::Plan planAlone(fb::Connection& pdv, fb::Connection& central, const Resend::Request& r, const QString& nome)
{
    const QVariant key = r.rowKey.value(0);
    Resend::Plan plan;
    plan.shown = QStringLiteral("O REGISTRO [") + r.table + QStringLiteral("] CHAVE NO PDV:") + displayText(key);
    const QList<QVariantList> rows
        = pdv.execute(QStringLiteral("SELECT SINCRONIZADO FROM %1 WHERE CODIGO = ?").arg(r.table), {key}).takeRows();
    // None and several are both refused: carryOut() updates by CODIGO alone and could not single
    // out one of several rows.
    if (rows.size() != 1)
        throw fb::DbError(plan.shown + QStringLiteral(" APARECE ") + QString::number(rows.size())
                          + QStringLiteral(" VEZ(ES) NO PDV ") + nome + QStringLiteral(": NADA A REENVIAR."));
    if (!isMarked(rows.first().value(0)))
        throw fb::DbError(plan.shown
                          + QStringLiteral(" NÃO ESTÁ MARCADO NO PDV: O PRÓXIMO CICLO O ENVIA, SEM REENVIO."));
    plan.key = Ledger::rowKey(r.table, key);
    plan.centralKey = entryKey(Ledger::find(central, r.pdvCode.toInt(), {plan.key}), plan.key);
    // Also the case of an entry that holds no central key. Unlike a sale, which can be searched
    // for by number and date, this row has nothing else here to look it up by, so its absence from
    // the server cannot be shown.
    if (!plan.centralKey)
        throw fb::DbError(plan.shown
                          + QStringLiteral(" NÃO TEM REGISTRO NA TABELA SINC_RECEBIDOS: NÃO HÁ COMO SABER SE ESTÁ NO "
                                           "SERVIDOR."));
    if (countOf(central, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE CODIGO = ?").arg(r.table), {*plan.centralKey})
        > 0)
        throw fb::DbError(plan.shown + QStringLiteral(" ESTÁ NO SERVIDOR (CÓDIGO NO SERVIDOR:")
                          + QString::number(*plan.centralKey) + QStringLiteral("): NADA A REENVIAR."));
    plan.marks.append({r.table, key});
    plan.entries.append(plan.key);
    return plan;
}

// SINC_REENVIOS when missing, each statement committed on its own; otherwise why not and which script makes it.
void ensureAuditTable(fb::Connection& central)
{
    const QVariant exists
        = central
              .execute(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"),
                       {Resend::kAuditTable})
              .scalar();
    // Ends the transaction of the catalogue query, so none stays open on either way out of this
    // function.
    central.commit();
    if (exists.toLongLong() > 0)
        return;
    try {
        for (const QString& statement : Ledger::statementsOf(kResendScript))
            central.executeImmediate(statement);
    } catch (const fb::ConnectionLost&) {
        // A lost connection says nothing about the right to create the table, so it goes up
        // unchanged instead of sending the operator to the script.
        throw;
    } catch (const fb::DbError& e) {
        throw fb::DbError(QStringLiteral("A TABELA SINC_REENVIOS NÃO EXISTE NO BANCO DE DADOS CENTRAL E NÃO PÔDE SER "
                                         "CRIADA (")
                          + e.message().simplified() + QStringLiteral("): NADA FOI REENVIADO. CRIE-A COM O SCRIPT ")
                          + Resend::kScriptPath + u'.');
    }
}

} // namespace

Resend::Requester Resend::Requester::ofThisProcess()
{
    // The account the process runs as, not what the environment claims.
    const passwd* account = ::getpwuid(::geteuid());
    // An account with no name in the system is given by its numeric id, so the audit row still
    // tells who asked. getpwuid() returns storage that a later call may overwrite; the name is
    // copied out at once.
    return {account ? QString::fromLocal8Bit(account->pw_name) : QString::number(::geteuid()),
            QSysInfo::machineHostName()};
}

Resend::Plan Resend::plan(fb::Connection& pdv, fb::Connection& central, const Request& request, const QString& nome)
{
    // A null, empty or blank first key part stops here, before any query runs.
    if (request.rowKey.isEmpty() || request.rowKey.value(0).toString().trimmed().isEmpty())
        throw fb::DbError(QStringLiteral("NENHUMA CHAVE DE REGISTRO PARA REENVIAR."));
    if (request.table == kSales)
        return planSale(pdv, central, request, nome);
    if (movesAlone(request.table))
        return planAlone(pdv, central, request, nome);
    // Items, settlements and cheques end up here: they are resent only as part of their sale.
    throw fb::DbError(QStringLiteral("A TABELA ") + request.table
                      + QStringLiteral(" NÃO SE REENVIA SOZINHA: REENVIE A VENDA (MOV_VENDAS), UM RECEBER SEM VENDA "
                                       "(MOV_RECEBER) OU UM LANÇAMENTO DE CAIXA (MOV_LIVROCAIXA)."));
}

QString Resend::confirmation(const Plan& plan, const QString& nome)
{
    QString text = QStringLiteral("REENVIAR AO SERVIDOR ") + plan.shown + QStringLiteral(" DO PDV ") + nome;
    // Left out when no earlier central key is known, as for a marked sale with neither a ledger
    // key nor a server code on the PDV.
    if (plan.centralKey)
        text += QStringLiteral(" (GRAVADO ANTES COM O CÓDIGO NO SERVIDOR:") + QString::number(*plan.centralKey)
            + QStringLiteral(", QUE NÃO ESTÁ MAIS LÁ)");
    text += QStringLiteral("? ") + QString::number(plan.rows())
        + QStringLiteral(" REGISTRO(S) DO PDV VOLTAM A PENDENTE E O PRÓXIMO CICLO OS GRAVA");
    // Only a sale's plan carries items, so the warning about stock is left out for a row moved
    // alone.
    if (!plan.sale.isEmpty())
        text += QStringLiteral("; OS ITENS BAIXAM O ESTOQUE DE NOVO");
    return text + u'.';
}

// Nothing is committed on the PDV until the central side has been. Each throw before the first
// commit comes with neither unit committed. The plan returned is the one made here, which may
// differ from the one the operator confirmed.
Resend::Plan Resend::carryOut(fb::Connection& pdv, fb::Connection& central, const Request& request, const QString& nome,
                              const Requester& who, const QDateTime& now)
{
    // Has to come before the units open: Firebird lets a new table be used only once its creation
    // is committed.
    ensureAuditTable(central);
    // Made again here, in the unit: what the operator confirmed may have moved since.
    fb::Transaction pdvUnit(pdv);
    fb::Transaction centralUnit(central);
    Plan p = plan(pdv, central, request, nome);
    // Each UPDATE asks for SINCRONIZADO = 1 as well, so a row unmarked or deleted since the plan
    // was read affects 0 rows, and a key held by two marked rows affects 2. Either one gives up
    // the whole resend.
    auto expectOne = [&](fb::Statement& update, const QString& what) {
        if (update.rowsAffected() != 1)
            throw fb::DbError(what + QStringLiteral(" MUDOU NO PDV ENQUANTO ERA REENVIADO: NADA FOI REENVIADO."));
    };
    if (!p.sale.isEmpty())
        expectOne(pdv.execute(QStringLiteral("UPDATE MOV_VENDAS SET SINCRONIZADO = 0 WHERE COD_VENDA = ? AND SERIE IS "
                                             "NOT DISTINCT FROM ? AND ORDEM IS NOT DISTINCT FROM ? AND SINCRONIZADO "
                                             "= 1"),
                              p.sale),
                  p.shown);
    for (const Mark& m : p.marks) {
        // Must agree with the key columns in kHanging; of the tables a plan can mark, only
        // MOV_SUBTVENDAS is not keyed by CODIGO.
        const QString keyColumn
            = m.table == QLatin1String("MOV_SUBTVENDAS") ? QStringLiteral("COD_SUBVENDA") : QStringLiteral("CODIGO");
        expectOne(pdv.execute(QStringLiteral("UPDATE %1 SET SINCRONIZADO = 0 WHERE %2 = ? AND SINCRONIZADO = 1")
                                  .arg(m.table, keyColumn),
                              {m.key}),
                  u'[' + m.table + QStringLiteral("] CHAVE NO PDV:") + displayText(m.key));
    }
    // An entry left behind would make the next cycle take the row as already stored and just mark
    // it again, without sending it.
    Ledger::forget(central, request.pdvCode.toInt(), p.entries);
    // In the same unit as the forgetting, so the ledger cannot lose entries without a trace of who
    // asked. CHAVE_SERVIDOR is null when no earlier central key was known; longer user, host and
    // origin texts are cut to 63, 63 and 20 characters.
    central.execute(QStringLiteral("INSERT INTO SINC_REENVIOS (PDV, TABELA, CHAVE_PDV, COMPLEMENTO, CHAVE_SERVIDOR, "
                                   "REGISTROS, USUARIO, ESTACAO, ORIGEM, PEDIDO_EM) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                   "?)"),
                    {request.pdvCode.toInt(), p.key.table, p.key.pdvKey, p.key.complement,
                     p.centralKey ? QVariant(*p.centralKey) : QVariant(), p.rows(), who.user.left(63),
                     who.host.left(63), request.origin.left(20), now});
    // The central database goes first on purpose. If the PDV then fails, its rows stay marked and
    // are not sent. The other way round, a central failure would leave pending rows whose ledger
    // entries still stand, and the next cycle would mark them without storing them.
    centralUnit.commit();
    try {
        pdvUnit.commit();
    } catch (const fb::DbError& e) {
        // The central commit cannot be taken back at this point, so the message tells the operator
        // that the two sides differ.
        throw fb::DbError(QStringLiteral("O REENVIO FICOU REGISTRADO NO SERVIDOR, MAS O PDV NÃO DESFEZ AS MARCAS (")
                          + e.message().simplified() + QStringLiteral("): ") + p.shown
                          + QStringLiteral(" SEGUE MARCADO; PEÇA O REENVIO DE NOVO."));
    }
    return p;
}

} // namespace recebe
