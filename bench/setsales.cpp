/*
 * Moves the ready sales of a PDV database into the central database, packing several sales into
 * each central request. runTurn prepares and reads the ready sales, then takes them in groups of
 * up to twenty: it locks them on the PDV, reads their items and builds SaleIn records. storeGroup
 * cuts a group into EXECUTE BLOCK requests that fit the server's limits and collects the new
 * central keys. The central transaction commits before the PDV rows are marked and committed. Impl
 * holds the central connection, the parameter sizes and the running counts, and attachCentral must
 * have filled the sizes before a group is stored.
 */
#include "setsales.h"

#include "db/decimal.h"
#include "db/statement.h"
#include "sync/ledger/ledger.h"
#include "sync/transfers/items.h"
#include "sync/transfers/salegroup.h"
#include "sync/transfers/tables.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <stdexcept>

namespace setbench {

namespace {

using recebe::Ledger;

// The engine's statements on the PDV side, as it sends them.
const QString kNewestSale = QStringLiteral("select max(cod_venda) from mov_vendas");
// Has to run before kMarkReady: in SQL a null sincronizado makes "sincronizado <> 1" unknown, so a
// row left at null would be neither marked nor read as ready.
const QString kNormalise = QStringLiteral("update MOV_VENDAS\nset sincronizado = 0\nwhere sincronizado is null\nand "
                                          "total > 0\nand cod_venda < ?");
// The bound is strict, so the sale with the highest number is not made ready here: with sales 1 to
// 1000, this reaches 1 to 999 at most.
const QString kMarkReady = QStringLiteral("update MOV_VENDAS\nset PRONTO = 1\nwhere sincronizado <> 1\nand total > "
                                          "0\nand cod_venda < ?");
// Takes no upper bound, so the newest sale is read too if its row already has PRONTO = 1. The
// order by COD_VENDA decides how the sales fall into groups.
const QString kReadySales
    = QStringLiteral("SELECT * FROM MOV_VENDAS\nWHERE PRONTO = 1\nAND SINCRONIZADO <> 1\nORDER BY COD_VENDA");
const QString kBlockSales = QStringLiteral("UPDATE EMPRESA_2 SET VENDAS_BLOQUEADO = 1");
// Also the number of placeholders in the items query, and the most sales one block can hold. The
// parameter names in blockText rely on that second limit.
constexpr int kSalesPerGroup = 20;

// What the oldest server takes in one request: 255 contexts (a SELECT or INSERT takes one, an UPDATE two), 64 KB of
// text and of input message.
constexpr int kMaxContexts = 255;
// Compared with the text after encoding to the connection's character set, not with its length in
// QString characters.
constexpr int kMaxTextBytes = 65535;
constexpr int kMaxMessageBytes = 65535;
constexpr int kPerParameter = 10; // a parameter's null flag and alignment, at most

[[noreturn]] void fail(const QString& what)
{
    throw std::runtime_error("set-based client: " + what.toStdString());
}

// A null variant gives an empty string, so null and '' count alike; text of blanks does not.
bool emptyText(const QVariant& v)
{
    return v.toString().isEmpty();
}

// The quantity as the engine's stock statements take it: two decimals, half away from zero.
fb::Decimal quantity(const QVariant& v)
{
    // A null quantity becomes 0.00. Passed on as NULL it would turn QTD - :Q into NULL and wipe
    // the stock figure.
    if (v.isNull())
        return fb::Decimal{0, 2};
    if (v.metaType() == QMetaType::fromType<fb::Decimal>())
        return v.value<fb::Decimal>().rounded(2);
    // A floating-point or text quantity stops the run instead of being converted, so the stock is
    // lowered by exact decimals only.
    fail(QStringLiteral("a quantity that is no NUMERIC: ") + v.toString());
}

bool positive(const QVariant& v)
{
    if (v.isNull())
        return false;
    if (v.metaType() == QMetaType::fromType<fb::Decimal>())
        return v.value<fb::Decimal>().sign() > 0;
    return v.toDouble() > 0;
}

// One central INSERT in a block: every column of the table, each a NULL, a literal or one of the block's parameters.
struct InsertShape {
    QString table;
    QStringList columns;
    QHash<QString, int> index; // upper-case name -> position
};

InsertShape shapeOf(const QString& table, const QStringList& columns)
{
    InsertShape s{table, columns, {}};
    for (int i = 0; i < columns.size(); ++i)
        s.index.insert(columns[i].toUpper(), i);
    return s;
}

// One item ready for the block. `values` and `params` run in parallel and make the central row;
// the other fields feed the stock updates, the ledger entry and, later, the mark on the PDV.
struct ItemIn {
    QVariantList values; // the central row's parameters, in the order of `params`
    QStringList params; // the columns bound
    QVariant produto;
    QVariant produto2;
    fb::Decimal qtd;
    QVariant fiscalCode; // PRODUTO2 as a number, for QTDX; null when the sale is not numbered
    bool dates = false; // the first item of its product in the group: dates it and makes sure of its stock row
    QVariant pdvKey; // COD_SUBVENDA
};

// One sale with its items. `values` and `params` must have the same length and order, because
// blockText declares parameters from one and blockParams binds them from the other.
struct SaleIn {
    QVariantList values;
    QStringList params;
    recebe::salegroup::SaleIdentity identity;
    Ledger::Key ledgerKey;
    QList<ItemIn> items;
};

} // namespace

// The state kept between calls. `counts` is not reset by runTurn, so a second turn on the same
// client returns the totals of both.
struct SetSalesClient::Impl {
    SetTarget target;
    fb::Connection central;
    InsertShape sales = shapeOf(QStringLiteral("MOV_VENDAS"), recebe::tables::movVendas());
    InsertShape items = shapeOf(QStringLiteral("MOV_SUBTVENDAS"), recebe::tables::movSubtvendas());
    QHash<QString, int> messageBytes; // "TABLE.COLUMN" -> bytes of its parameter in the central connection's message
    SetCounts counts;

    void readMessageBytes();
    int paramBytes(const QString& table, const QString& column) const;
    // The three estimates below must follow blockText: a statement or parameter added there has to
    // be added here too, or storeGroup would pack more into a request than it reckons with.
    int saleContexts(const SaleIn& sale) const;
    int saleMessage(const SaleIn& sale) const;
    QString blockText(const QList<SaleIn>& chunk) const;
    QVariantList blockParams(const QList<SaleIn>& chunk) const;
    void storeGroup(QList<SaleIn>& group, QList<qint32>* keys);
};

SetSalesClient::SetSalesClient(SetTarget target)
    : d(std::make_unique<Impl>())
{
    d->target = std::move(target);
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
SetSalesClient::~SetSalesClient() = default;

// Makes the central side ready: opens it, creates the ledger table if it is absent and reads the
// parameter sizes. Callers that time a turn can call it beforehand, since runTurn attaches only
// when the connection is not open.
void SetSalesClient::attachCentral()
{
    d->central.open(d->target.central);
    if (d->central
            .execute(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"), {Ledger::kTable})
            .scalar()
            .toLongLong()
        == 0) {
        // Ends the transaction of the lookup before the table is created.
        d->central.commit();
        for (const QString& statement : Ledger::createStatements())
            d->central.executeImmediate(statement);
    }
    // Comes after the ledger's creation, because the sizes of SINC_RECEBIDOS are read as well and
    // paramBytes fails for a column it does not find.
    d->readMessageBytes();
    // Ends the transaction of the catalogue reads, so that the turn starts without one open.
    d->central.commit();
}

void SetSalesClient::Impl::readMessageBytes()
{
    // A text parameter takes its characters in the connection's character set (one byte each in ISO8859_1).
    const QList<QVariantList> rows
        = central
              .execute(QStringLiteral(
                  "SELECT TRIM(RF.RDB$RELATION_NAME), TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, F.RDB$FIELD_LENGTH, "
                  "F.RDB$CHARACTER_LENGTH FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
                  "RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME IN ('MOV_VENDAS', 'MOV_SUBTVENDAS', "
                  "'CAD_PRODUTOS', 'SINC_RECEBIDOS')"))
              .takeRows();
    // Measures the connection's character set by encoding one accented letter: one byte in
    // ISO8859_1, two in UTF-8.
    const int perChar = central.encode(u"\u00e9").size();
    for (const QVariantList& r : rows) {
        const int type = r[2].toInt();
        int bytes = r[3].toInt();
        // Types 14 and 37 are CHAR and VARCHAR, sized by characters; a VARCHAR carries a two-byte
        // length in front. A VARCHAR(40) over ISO8859_1 counts 40 * 1 + 2, plus 10 for the
        // overhead, so 52 bytes. Other types keep their stored length.
        if (type == 14 || type == 37)
            bytes = r[4].toInt() * perChar + (type == 37 ? 2 : 0);
        messageBytes.insert(r[0].toString() + u'.' + r[1].toString(), bytes + kPerParameter);
    }
}

int SetSalesClient::Impl::paramBytes(const QString& table, const QString& column) const
{
    // Only the column is upper-cased; the table must be given as the catalogue spells it.
    const auto it = messageBytes.constFind(table + u'.' + column.toUpper());
    if (it == messageBytes.cend())
        fail(QStringLiteral("no column %1.%2").arg(table, column));
    return it.value();
}

int SetSalesClient::Impl::saleContexts(const SaleIn& sale) const
{
    // The sale and its ledger entry; per item its row, its ledger entry, the product's date (an UPDATE), the stock
    // row looked for and made, QTD and QTDX lowered (UPDATEs).
    return 2 + int(sale.items.size()) * (1 + 1 + 2 + 2 + 2 + 2);
}

int SetSalesClient::Impl::saleMessage(const SaleIn& sale) const
{
    // Both ledger parameters of the sale, LK and LC, are reckoned at the size of CHAVE_PDV.
    int bytes = 2 * paramBytes(Ledger::kTable, QStringLiteral("CHAVE_PDV"));
    for (const QString& c : sale.params)
        bytes += paramBytes(QStringLiteral("MOV_VENDAS"), c);
    for (const ItemIn& item : sale.items) {
        for (const QString& c : item.params)
            bytes += paramBytes(QStringLiteral("MOV_SUBTVENDAS"), c);
        // The item's parameters outside its row: P, P2 and X at the size of a bar code, 8 bytes
        // for the NUMERIC Q, 2 for the SMALLINT D, and the ledger key L. The last term adds room
        // for overhead.
        bytes += 3 * paramBytes(QStringLiteral("CAD_PRODUTOS"), QStringLiteral("COD_BARRAS")) + 8 + 2
            + paramBytes(Ledger::kTable, QStringLiteral("CHAVE_PDV")) + 4 * kPerParameter;
    }
    return bytes;
}

namespace {

QString insertText(const InsertShape& shape, const QHash<QString, QString>& values)
{
    QStringList exprs;
    // Columns without a value are written as an explicit NULL, which also keeps a column default
    // from filling them.
    for (const QString& c : shape.columns)
        exprs.append(values.value(c.toUpper(), QStringLiteral("NULL")));
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);\n")
        .arg(shape.table, shape.columns.join(u','), exprs.join(u','));
}

} // namespace

// Builds one EXECUTE BLOCK that stores the chunk's sales and returns a row for each. The values
// are bound by position, so the order of declarations here and the order of values in blockParams
// must change together.
QString SetSalesClient::Impl::blockText(const QList<SaleIn>& chunk) const
{
    QStringList params{QStringLiteral("PDV INTEGER = ?"), QStringLiteral("T DATE = ?"),
                       QStringLiteral("NOW TIMESTAMP = ?")};
    QString body;
    for (int i = 0; i < chunk.size(); ++i) {
        const SaleIn& sale = chunk[i];
        // Presets for the columns the block sets itself. A bound column of the same name replaces
        // its preset, because insert overwrites the key.
        QHash<QString, QString> values{{QStringLiteral("EMPRESA"), QStringLiteral("1")},
                                       {QStringLiteral("COD_VENDA"), QStringLiteral(":K")},
                                       {QStringLiteral("PRONTO"), QStringLiteral("1")}};
        for (int c = 0; c < sale.params.size(); ++c) {
            const QString name = QStringLiteral("S%1_%2").arg(i).arg(c);
            params.append(QStringLiteral("%1 TYPE OF COLUMN MOV_VENDAS.%2 = ?").arg(name, sale.params[c]));
            values.insert(sale.params[c].toUpper(), u':' + name);
        }
        params.append(QStringLiteral("LK%1 VARCHAR(40) = ?, LC%1 VARCHAR(40) = ?").arg(i));
        // E and K are cleared for each sale since they live through the whole block: an error of
        // one sale would otherwise show up again in the rows of the sales after it.
        body += QStringLiteral("  I = %1; E = NULL; K = NULL;\n  BEGIN\n   BEGIN\n"
                               "    K = GEN_ID(gen_mov_vendas_id, 1);\n    ")
                    .arg(i)
            + insertText(sales, values)
            + QStringLiteral("    INSERT INTO SINC_RECEBIDOS (PDV, TABELA, CHAVE_PDV, COMPLEMENTO, CHAVE_SERVIDOR, "
                             "RECEBIDO_EM) VALUES (:PDV, 'MOV_VENDAS', :LK%1, :LC%1, :K, :NOW);\n")
                  .arg(i);
        for (int j = 0; j < chunk[i].items.size(); ++j) {
            const ItemIn& item = sale.items[j];
            const QString p = QStringLiteral("%1_%2").arg(i).arg(j);
            QHash<QString, QString> iv{{QStringLiteral("EMPRESA"), QStringLiteral("1")},
                                       {QStringLiteral("COD_SUBVENDA"), QStringLiteral(":KI")},
                                       {QStringLiteral("COD_VENDA"), QStringLiteral(":K")},
                                       {QStringLiteral("PRONTO"), QStringLiteral("1")}};
            for (int c = 0; c < item.params.size(); ++c) {
                const QString name = QStringLiteral("I%1_%2").arg(p).arg(c);
                params.append(QStringLiteral("%1 TYPE OF COLUMN MOV_SUBTVENDAS.%2 = ?").arg(name, item.params[c]));
                iv.insert(item.params[c].toUpper(), u':' + name);
            }
            // Names join sale and item numbers, so item 1 of sale 0 has P0_1 and P20_1. The second
            // is also what P would be called for item 1 of a sale 20; names stay distinct because
            // a block holds at most twenty sales, numbered 0 to 19.
            params.append(QStringLiteral("P%1 TYPE OF COLUMN CAD_PRODUTOS.COD_BARRAS = ?, P2%1 TYPE OF COLUMN "
                                         "CAD_PRODUTOS.COD_BARRAS = ?, X%1 TYPE OF COLUMN CAD_PRODUTOS.COD_BARRAS = ?, "
                                         "Q%1 NUMERIC(15,2) = ?, D%1 SMALLINT = ?, L%1 VARCHAR(40) = ?")
                              .arg(p));
            // With D = 1 the product is dated and gets a stock row of zeros if it has none, before
            // anything is subtracted. An item of 2.00 then takes QTD from 10 to 8; QTDX is lowered
            // as well only when X is not null.
            body += QStringLiteral("    KI = GEN_ID(gen_mov_subtvendas_id, 1);\n    ") + insertText(items, iv)
                + QStringLiteral(
                      "    IF (D%1 = 1) THEN BEGIN\n"
                      "      UPDATE CAD_PRODUTOS SET DATA_ULT_VENDA = :T WHERE COD_BARRAS = :P%1;\n"
                      "      IF (NOT EXISTS (SELECT COD_BARRAS FROM CAD_PRODUTOS_ESTOQUE WHERE COD_BARRAS = :P%1 "
                      "AND DEPARTAMENTO = 1)) THEN\n"
                      "        INSERT INTO CAD_PRODUTOS_ESTOQUE (EMPRESA, COD_BARRAS, QTD, QTDX, DEPARTAMENTO) "
                      "VALUES (1, :P%1, 0, 0, 1);\n"
                      "    END\n"
                      "    UPDATE CAD_PRODUTOS_ESTOQUE SET QTD = QTD - :Q%1 WHERE COD_BARRAS = :P2%1 AND "
                      "DEPARTAMENTO = 1;\n"
                      "    IF (X%1 IS NOT NULL) THEN UPDATE CAD_PRODUTOS_ESTOQUE SET QTDX = QTDX - :Q%1 WHERE "
                      "COD_BARRAS = :X%1 AND DEPARTAMENTO = 1;\n"
                      "    INSERT INTO SINC_RECEBIDOS (PDV, TABELA, CHAVE_PDV, COMPLEMENTO, CHAVE_SERVIDOR, "
                      "RECEBIDO_EM) VALUES (:PDV, 'MOV_SUBTVENDAS', :L%1, '', :KI, :NOW);\n")
                      .arg(p);
        }
        // An error undoes the statements of this sale alone and puts its code in E. SUSPEND stands
        // outside the handler, so a failed sale still returns its row and the next sale goes on.
        body += QStringLiteral("   END\n   WHEN ANY DO E = GDSCODE;\n  END\n  SUSPEND;\n");
    }
    return QStringLiteral("EXECUTE BLOCK (") + params.join(QStringLiteral(", "))
        + QStringLiteral(")\nRETURNS (I INTEGER, K INTEGER, E INTEGER)\nAS\nDECLARE KI INTEGER;\nBEGIN\n") + body
        + QStringLiteral("END");
}

// Lists the values in the order of blockText's declarations: PDV, T and NOW; for each sale its
// columns, LK and LC; for each of its items the columns, P, P2, X, Q, D and L.
QVariantList SetSalesClient::Impl::blockParams(const QList<SaleIn>& chunk) const
{
    QVariantList v{target.pdvCode.toInt(), target.today, QDateTime::currentDateTime()};
    for (const SaleIn& sale : chunk) {
        v += sale.values;
        v << sale.ledgerKey.pdvKey << sale.ledgerKey.complement;
        for (const ItemIn& item : sale.items) {
            v += item.values;
            v << item.produto << item.produto2 << item.fiscalCode << QVariant::fromValue(item.qtd)
              << (item.dates ? 1 : 0) << Ledger::keyText(item.pdvKey);
        }
    }
    return v;
}

// Stores the group in the central transaction the caller has open and appends one central key per
// sale in group order, which runTurn relies on to pair keys with sales. It does not commit.
void SetSalesClient::Impl::storeGroup(QList<SaleIn>& group, QList<qint32>* keys)
{
    qsizetype at = 0;
    while (at < group.size()) {
        // As many sales as one request takes.
        QList<SaleIn> chunk;
        int contexts = 0;
        // Room for PDV, T and NOW: 4 + 4 + 8 bytes of data and three overheads of 10 make 46,
        // within these 48.
        int message = 3 * 16;
        while (at + chunk.size() < group.size()) {
            const SaleIn& next = group[at + chunk.size()];
            QList<SaleIn> tried = chunk;
            tried.append(next);
            // The first sale is taken unchecked, so the loop always moves on. A sale of five items
            // uses 2 + 5 * 10 = 52 contexts: four make 208, a fifth would make 260 and pass 255,
            // so such a group of twenty needs at least five blocks.
            if (!chunk.isEmpty()
                && (contexts + saleContexts(next) > kMaxContexts || message + saleMessage(next) > kMaxMessageBytes
                    || central.encode(blockText(tried)).size() > kMaxTextBytes))
                break;
            contexts += saleContexts(next);
            message += saleMessage(next);
            chunk = std::move(tried);
        }
        const QList<QVariantList> rows = central.execute(blockText(chunk), blockParams(chunk)).takeRows();
        ++counts.centralBlocks;
        if (rows.size() != chunk.size())
            fail(QStringLiteral("a block gave %1 rows for %2 sales").arg(rows.size()).arg(chunk.size()));
        for (const QVariantList& row : rows) {
            // One refused sale stops the whole run. The exception leaves before runTurn commits
            // the group, including the sales of it that went in without error.
            if (!row.value(2).isNull())
                fail(QStringLiteral("the central database refused a sale: error %1").arg(row.value(2).toString()));
            keys->append(row.value(1).toInt());
        }
        at += chunk.size();
    }
}

SetCounts SetSalesClient::runTurn()
{
    Impl& c = *d;
    if (!c.central.isOpen())
        attachCentral();
    fb::Connection pdv;
    pdv.open(c.target.pdv);

    // Null when the table is empty; there is then nothing to normalise or mark.
    const QVariant newest = pdv.execute(kNewestSale).scalar();
    if (!newest.isNull()) {
        pdv.execute(kNormalise, {newest});
        pdv.execute(kMarkReady, {newest});
    }
    fb::Statement& readySales = pdv.execute(kReadySales);
    const QStringList saleColumns = readySales.columnNames();
    // Names and rows are copied out before the commit, which closes the cursor they come from.
    const QList<QVariantList> ready = readySales.takeRows();
    pdv.commit();
    if (ready.isEmpty())
        return c.counts;
    // Has no WHERE, so it sets the flag in each row of EMPRESA_2. It is committed on its own,
    // which makes it visible to other connections before the first group is stored.
    c.central.execute(kBlockSales);
    c.central.commit();

    auto column = [](const QStringList& columns, const QString& name) {
        const qsizetype i = columns.indexOf(name);
        if (i < 0)
            fail(QStringLiteral("no column ") + name);
        return int(i);
    };
    const QString itemsSql = [] {
        QStringList marks;
        for (int i = 0; i < kSalesPerGroup; ++i)
            marks.append(QStringLiteral("?"));
        return QStringLiteral("SELECT * FROM MOV_SUBTVENDAS WHERE COD_VENDA IN (") + marks.join(u',')
            + QStringLiteral(") ORDER BY COD_SUBVENDA");
    }();

    // The last group may be shorter: 45 sales go as 20, 20 and 5. Each group has its own pair of
    // transactions, so groups already finished stay if a later one fails.
    for (qsizetype at = 0; at < ready.size(); at += kSalesPerGroup) {
        const QList<QVariantList> rows = ready.mid(at, kSalesPerGroup);
        pdv.begin();
        c.central.begin();
        QList<recebe::salegroup::SaleIdentity> identities;
        QVariantList saleNumbers;
        for (const QVariantList& row : rows) {
            identities.append({row[column(saleColumns, QStringLiteral("COD_VENDA"))],
                               row[column(saleColumns, QStringLiteral("SERIE"))],
                               row[column(saleColumns, QStringLiteral("ORDEM"))]});
            saleNumbers.append(identities.last().codVenda);
        }
        for (const recebe::salegroup::LockOutcome& lock : recebe::salegroup::lockSales(pdv, identities)) {
            // The sales were read in an earlier transaction and may have changed since. Each must
            // lock without error, match exactly one row and still not be marked as sent.
            if (lock.error != 0 || lock.rows != 1 || lock.sincronizado.toInt() == 1)
                fail(QStringLiteral("a sale could not be locked as the only one of its key"));
        }
        // A short group fills the remaining placeholders with NULL, which matches no row, so the
        // query text is the same for each group.
        while (saleNumbers.size() < kSalesPerGroup)
            saleNumbers.append(QVariant());
        fb::Statement& itemsOf = pdv.execute(itemsSql, saleNumbers);
        const QStringList itemColumns = itemsOf.columnNames();
        QHash<qlonglong, QList<QVariantList>> itemsBySale;
        // Appending in query order keeps the items of each sale sorted by COD_SUBVENDA.
        for (const QVariantList& item : itemsOf.takeRows())
            itemsBySale[item[column(itemColumns, QStringLiteral("COD_VENDA"))].toLongLong()].append(item);

        QList<SaleIn> group;
        // Covers the whole group, not a single block: the group's blocks run in order in one
        // transaction, so a stock row made by an earlier block is there for the later ones.
        QSet<QString> dated;
        for (int s = 0; s < rows.size(); ++s) {
            const QVariantList& row = rows[s];
            SaleIn sale;
            sale.identity = identities[s];
            // Built from the identity as the PDV holds it, before an empty ORDEM is replaced by
            // "0" for the central row.
            sale.ledgerKey = Ledger::saleKey(sale.identity.codVenda, sale.identity.serie, sale.identity.ordem);
            for (const QString& name : recebe::tables::movVendasCopied()) {
                QVariant v = row[column(saleColumns, name)];
                if (name == QLatin1String("ORDEM") && emptyText(v))
                    v = QStringLiteral("0");
                if (v.metaType().id() == QMetaType::QByteArray && !v.isNull())
                    fail(QStringLiteral("a copied blob that is not null"));
                sale.params.append(name);
                sale.values.append(v);
            }
            // The central row gets a new COD_VENDA from the generator, so the PDV's number is kept
            // in IDENTIFICA. For PDV code 3, CAIXA is "CAIXA_3".
            sale.params << QStringLiteral("CAIXA") << QStringLiteral("IDENTIFICA");
            sale.values << QStringLiteral("CAIXA_") + c.target.pdvCode << sale.identity.codVenda.toString();
            const bool fiscal = positive(row[column(saleColumns, QStringLiteral("NFE_NUMERO"))])
                || positive(row[column(saleColumns, QStringLiteral("NFCE_NUMERO"))]);
            const QVariant vendedor = row[column(saleColumns, QStringLiteral("VENDEDOR"))];
            // A sale without items gives an empty list and is stored as its own row and ledger
            // entry only.
            for (const QVariantList& itemRow : itemsBySale.value(sale.identity.codVenda.toLongLong())) {
                ItemIn item;
                // The copied columns, then what the engine sets over them, each once and always in this order.
                QStringList names = recebe::tables::movSubtvendasCopied();
                QVariantList values;
                for (const QString& name : std::as_const(names))
                    values.append(itemRow[column(itemColumns, name)]);
                item.produto = itemRow[column(itemColumns, QStringLiteral("PRODUTO"))];
                const QVariant produto2 = itemRow[column(itemColumns, QStringLiteral("PRODUTO2"))];
                const QVariant ordem = itemRow[column(itemColumns, QStringLiteral("ORDEM"))];
                const std::pair<QString, QVariant> set[]
                    = {{QStringLiteral("ORDEM"), emptyText(ordem) ? QVariant(QStringLiteral("0")) : ordem},
                       {QStringLiteral("PRODUTO2"), emptyText(produto2) ? item.produto : produto2},
                       {QStringLiteral("COD_COMISSIONADO"), vendedor}};
                // A column already among the copied ones is overwritten in place and a missing one
                // is added at the end, so no column is bound twice and names stay in step with
                // values.
                for (const auto& [name, value] : set) {
                    const qsizetype i = names.indexOf(name);
                    if (i >= 0) {
                        values[i] = value;
                    } else {
                        names.append(name);
                        values.append(value);
                    }
                }
                item.params = names;
                item.values = values;
                // The stock update gets PRODUTO2 as read, while the stored row has PRODUTO in its
                // place when it is empty.
                item.produto2 = produto2;
                item.qtd = quantity(itemRow[column(itemColumns, QStringLiteral("QTD"))]);
                if (fiscal) {
                    const std::optional<QString> code = recebe::ItemsTransfer::numericCode(produto2);
                    if (!code)
                        fail(QStringLiteral("an item of a numbered sale whose PRODUTO2 is no number"));
                    // Stays null for a sale without a positive NFE_NUMERO or NFCE_NUMERO, and the
                    // block then leaves QTDX alone.
                    item.fiscalCode = *code;
                }
                const QString product = item.produto.toString();
                // If three items of the group share a product, the first gets D = 1 and the other
                // two D = 0, which saves repeating the date update and the stock row check. An
                // item without a product gets 0.
                item.dates = !item.produto.isNull() && !dated.contains(product);
                dated.insert(product);
                item.pdvKey = itemRow[column(itemColumns, QStringLiteral("COD_SUBVENDA"))];
                sale.items.append(item);
            }
            group.append(sale);
        }

        QList<qint32> keys;
        c.storeGroup(group, &keys);
        // Commits the central rows together with their ledger entries before the PDV is marked, so
        // a sale marked on the PDV is already in the central database. In the reverse order, a
        // failure between the commits could leave a marked sale that never arrived.
        c.central.commit();

        QList<recebe::salegroup::SaleMarking> markings;
        for (int s = 0; s < group.size(); ++s) {
            QList<recebe::Mark> marks;
            for (const ItemIn& item : std::as_const(group[s].items))
                marks.append({QStringLiteral("MOV_SUBTVENDAS"), item.pdvKey});
            // Pairs by position: keys[s] is the central key the block returned for the sale at
            // group[s].
            markings.append({group[s].identity, keys[s], marks});
            c.counts.items += group[s].items.size();
        }
        for (const recebe::salegroup::MarkOutcome& o : recebe::salegroup::markSales(pdv, markings)) {
            // Stops before the PDV commit, so the group's marks are not committed in part.
            if (!o.marked)
                fail(QStringLiteral("the PDV refused a mark in ") + o.table);
        }
        // Makes the marks permanent and releases the row locks, which were held from lockSales
        // across the central commit.
        pdv.commit();
        c.counts.sales += group.size();
    }
    pdv.close();
    return c.counts;
}

} // namespace setbench
