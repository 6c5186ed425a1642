// The cash book against real central and PDV databases: through whole sync cycles, and driven directly where the
// central sale key of the cycle matters.

#include "support/faults.h"
#include "support/onepdvshop.h"
#include "support/qtprint.h"
#include "support/rows.h"
#include "support/shopfixture.h"
#include "sync/syncparts.h"
#include "sync/transfers/cashbook.h"

#include "db/dberror.h"
#include "db/decimal.h"

#include <QDate>
#include <QTime>
#include <algorithm>
#include <gtest/gtest.h>

using recebe::Pane;
using testsupport::count;
using testsupport::dec;
using testsupport::ShopFixture;
using testsupport::show;
using testsupport::TestDatabase;

namespace {

// The fake clock's start, testStart(), as the panes print it: 2026-12-16 10:00:00 becomes
// day/month/year. Tests that count lines over several cycles rely on the clock standing still
// between them, since each expected line carries this one stamp.
const QString kStamp = QStringLiteral("16/12/2026 - 10:00:00");
const QString kSincLine = kStamp + QStringLiteral(" SINC. AUTO CONTROLE DE CAIXA");

// Goes through text, not a double, so the amount keeps exactly the decimals written. The parse
// result is used unchecked: the argument must be a well-formed number with a dot.
QVariant money(const char* text)
{
    return QVariant::fromValue(*fb::Decimal::parse(QString::fromLatin1(text)));
}

// A cash-book entry as the PDV records it, the columns the step must not carry included.
struct Entry {
    // Left null unless a test sets it. EntryWithoutCodigoIsNeverCopied depends on that default.
    QVariant codigo;
    QVariant codCaixa = 3;
    QVariant codPlanoconta = QStringLiteral("1.01.001");
    // Set to a real value, like codGrupo, idConcentrador and the three venda fields, so that
    // carrying it over by mistake would show: the central row must hold null in these columns, and
    // 1 instead of 9 in ID_CONCENTRADOR.
    QVariant conferido = 1;
    QVariant ndocumento = QStringLiteral("PDV-77");
    QVariant tipo = QStringLiteral("E");
    QVariant usuario = QStringLiteral("MARIA");
    QVariant historico = QStringLiteral("VENDA");
    // Accents, an apostrophe and a line break in one value, so that a wrong character set, bad
    // quoting or trimmed text changes what the central row reads back.
    QVariant historicoComplementar = QStringLiteral("Recebido à vista, d'água\r\nsegunda linha");
    QVariant entrada = money("1234.50");
    QVariant saida = money("0.01");
    QVariant valor = money("1234.50");
    QVariant data = QDate(2024, 3, 15);
    QVariant horario = QTime(14, 30, 15);
    // 0 is a pending entry; the step sets it to 1 once the entry is stored centrally.
    QVariant sincronizado = 0;
    QVariant codGrupo = 5;
    QVariant idConcentrador = 9;
    QVariant vendaCodigo = 123;
    QVariant vendaSerie = QStringLiteral("A");
    QVariant vendaOrdem = QStringLiteral("1");
};

// Takes the database as an argument because the tests seed both sides with it, the central one
// included. Values are bound by position: the column list, the 20 marks and the value list must
// keep the same order when a column is added.
void insert(TestDatabase& db, const Entry& e)
{
    db.exec(QStringLiteral("INSERT INTO MOV_LIVROCAIXA (CODIGO, COD_CAIXA, COD_PLANOCONTA, CONFERIDO, NDOCUMENTO, "
                           "TIPO, USUARIO, HISTORICO, HISTORICO_COMPLEMENTAR, ENTRADA, SAIDA, VALOR, DATA, HORARIO, "
                           "SINCRONIZADO, COD_GRUPO, ID_CONCENTRADOR, VENDA_CODIGO, VENDA_SERIE, VENDA_ORDEM) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {e.codigo,     e.codCaixa,  e.codPlanoconta,         e.conferido, e.ndocumento,     e.tipo,
             e.usuario,    e.historico, e.historicoComplementar, e.entrada,   e.saida,          e.valor,
             e.data,       e.horario,   e.sincronizado,          e.codGrupo,  e.idConcentrador, e.vendaCodigo,
             e.vendaSerie, e.vendaOrdem});
}

// Values read back, for comparison: null, exact decimals, ISO dates and times, or the text.
class CashBook : public testsupport::OnePdvShop {
protected:
    void add(const Entry& e) { insert(shop.pdv, e); }

    // Finds the row by equality, so an entry whose CODIGO is null cannot be read through here; the
    // test of such an entry asks with IS NULL.
    QVariant pdvFlag(int codigo)
    {
        return shop.pdv.scalar(QStringLiteral("SELECT SINCRONIZADO FROM MOV_LIVROCAIXA WHERE CODIGO = ?"), {codigo});
    }

    // HISTORICO of every central row, sorted.
    QStringList centralHistoricos()
    {
        QStringList result;
        for (const auto& row : shop.central.rows(QStringLiteral("SELECT HISTORICO FROM MOV_LIVROCAIXA")))
            result.append(show(row[0]));
        // The query has no ORDER BY, so the server may return the rows in any order; sorting makes
        // the comparison with a fixed list stable.
        result.sort();
        return result;
    }

    // Counts lines equal to the whole text, stamp included, so a line that merely contains the
    // text does not count.
    int eventLines(const QString& line)
    {
        const QStringList& lines = shop.pane(Pane::RichEventos);
        return int(std::count(lines.begin(), lines.end(), line));
    }
};

TEST_F(CashBook, CentralRowCarriesTheEntryUnderAKeyOfItsOwn)
{
    Entry e;
    // Far from the first key the central database hands out, so a copied key (77) and an assigned
    // one (1) cannot be confused.
    e.codigo = 77;
    add(e);

    shop.cycle();

    // The columns stand in the order of the expected list below, which is compared position by
    // position.
    const auto rows = shop.central.rows(QStringLiteral(
        "SELECT CODIGO, COD_CAIXA, COD_PLANOCONTA, CONFERIDO, NDOCUMENTO, TIPO, USUARIO, HISTORICO, "
        "HISTORICO_COMPLEMENTAR, ENTRADA, SAIDA, VALOR, DATA, HORARIO, SINCRONIZADO, COD_GRUPO, ID_CONCENTRADOR, "
        "VENDA_CODIGO, VENDA_SERIE, VENDA_ORDEM FROM MOV_LIVROCAIXA"));
    ASSERT_EQ(rows.size(), 1);
    QStringList got;
    for (const QVariant& v : rows.first())
        got.append(show(v));
    const QStringList expected{
        QStringLiteral("1"), // assigned by the central database, not the PDV's 77
        QStringLiteral("3"),        QStringLiteral("1.01.001"),
        QStringLiteral("null"),
        QStringLiteral("0/PDV"), // no sale copied in this cycle
        QStringLiteral("E"),        QStringLiteral("MARIA"),
        QStringLiteral("VENDA"),    QStringLiteral("Recebido à vista, d'água\r\nsegunda linha"),
        QStringLiteral("1234.50"),  QStringLiteral("0.01"),
        QStringLiteral("1234.50"),  QStringLiteral("2024-03-15"),
        QStringLiteral("14:30:15"), QStringLiteral("null"),
        QStringLiteral("null"),     QStringLiteral("1"),
        QStringLiteral("null"),     QStringLiteral("null"),
        QStringLiteral("null"),
    };
    EXPECT_EQ(got, expected);

    // The stamp is the cycle's time, while the date after it is the entry's own DATA. The amount
    // is printed in Brazilian form: 1234.50 becomes 1.234,50.
    EXPECT_EQ(shop.pane(Pane::RichCaixa),
              QStringList{kStamp + QStringLiteral(" - 15/03/2024-----1.01.001-------R$ 1.234,50-- * VENDA")});
    EXPECT_EQ(pdvFlag(77).toInt(), 1);
}

TEST_F(CashBook, TakesEveryEntryNotYetMarkedExceptThoseWithoutAFlag)
{
    struct Case {
        int codigo;
        QVariant flagBefore;
        QVariant flagAfter;
    };
    // Both 0 and 2 count as pending and end as 1, so the step does not look for 0 alone. The entry
    // already at 1 is left as it is and is not copied.
    const Case cases[] = {
        {1, QVariant(), QVariant()}, // a null flag is never selected
        {2, 0, 1},
        {3, 2, 1},
        {4, 1, 1},
    };
    for (const Case& c : cases) {
        Entry e;
        e.codigo = c.codigo;
        e.historico = QStringLiteral("ENTRY %1").arg(c.codigo);
        e.sincronizado = c.flagBefore;
        add(e);
    }

    shop.cycle();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.codigo);
        // Compared as text through show(), which keeps null apart from 0; toInt() would turn a
        // null flag into 0 and hide a change.
        EXPECT_EQ(show(pdvFlag(c.codigo)), show(c.flagAfter));
    }
    EXPECT_EQ(centralHistoricos(), (QStringList{QStringLiteral("ENTRY 2"), QStringLiteral("ENTRY 3")}));
    EXPECT_EQ(shop.pane(Pane::RichCaixa).size(), 2);

    // One SINC line per entry, between the step's opening and closing lines (the newest line comes first).
    const QStringList& ev = shop.pane(Pane::RichEventos);
    const auto closing
        = ev.indexOf(kStamp + QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [CAIXA]CAIXA 01"));
    const auto opening
        = ev.indexOf(kStamp + QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [CAIXA]CAIXA 01"));
    // indexOf gives -1 for a missing line, and the indexes below would then point at unrelated
    // lines, so the test stops here. With two entries taken the opening line lies three places
    // after the closing one.
    ASSERT_GE(closing, 0);
    ASSERT_EQ(opening, closing + 3);
    EXPECT_EQ(ev[closing + 1], kSincLine);
    EXPECT_EQ(ev[closing + 2], kSincLine);

    // Nothing is pending any more, so a second cycle must add neither rows nor lines; this shows
    // the marks of the first one were really committed.
    shop.cycle();
    EXPECT_EQ(centralHistoricos(), (QStringList{QStringLiteral("ENTRY 2"), QStringLiteral("ENTRY 3")}));
    EXPECT_EQ(shop.pane(Pane::RichCaixa).size(), 2);
    EXPECT_EQ(eventLines(kSincLine), 2);
}

// One entry is already marked and the other has a null flag, so the PDV's table is not empty, yet
// the step has nothing to do. It must then leave out its opening and closing lines too, not only
// the lines per entry.
TEST_F(CashBook, PdvWithoutPendingEntriesWritesNoLine)
{
    Entry taken;
    taken.codigo = 1;
    taken.sincronizado = 1;
    add(taken);
    Entry unflagged;
    unflagged.codigo = 2;
    unflagged.sincronizado = QVariant();
    add(unflagged);

    shop.cycle();

    EXPECT_TRUE(shop.pane(Pane::RichCaixa).isEmpty());
    for (const QString& line : shop.pane(Pane::RichEventos)) {
        EXPECT_FALSE(line.contains(QStringLiteral("[CAIXA]"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("CONTROLE DE CAIXA"))) << line.toStdString();
    }
    EXPECT_TRUE(centralHistoricos().isEmpty());
}

TEST_F(CashBook, ARejectedCentralPostSkipsTheEntryWithALineAndTheNextCycleTakesIt)
{
    // A row the back office already holds under the key the central database hands out next.
    Entry existing;
    // Key 1 is written directly, without advancing the central generator. Entry 10 therefore draws
    // 1 and hits the primary key, and entry 11 draws the next key and is stored: a generator does
    // not take back a value when the insert fails.
    existing.codigo = 1;
    existing.historico = QStringLiteral("JÁ NA RETAGUARDA");
    insert(shop.central, existing);
    for (int codigo : {10, 11}) {
        Entry e;
        e.codigo = codigo;
        e.historico = QStringLiteral("ENTRY %1").arg(codigo);
        add(e);
    }

    shop.cycle();

    // The first entry is refused and left pending with a line; the next one moves and the turn ends as usual.
    EXPECT_EQ(centralHistoricos(), (QStringList{QStringLiteral("ENTRY 11"), QStringLiteral("JÁ NA RETAGUARDA")}));
    // The refused entry keeps its flag at 0, and that alone makes a later cycle pick it up again.
    EXPECT_EQ(pdvFlag(10).toInt(), 0);
    EXPECT_EQ(pdvFlag(11).toInt(), 1);
    EXPECT_EQ(eventLines(kSincLine), 1);
    EXPECT_TRUE(
        shop.paneHas(Pane::RichEventos,
                     QStringLiteral(" - NÃO RECEBIDO, NOVA TENTATIVA NO PRÓXIMO CICLO - [MOV_LIVROCAIXA]CAIXA 01 "
                                    "CHAVE NO PDV:10 - ")));
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos, QStringLiteral("PK_MOV_LIVROCAIXA")));
    EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                             QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]CAIXA 01")));

    shop.cycle();
    // One cycle more than the retry needs: it shows that entry 10, once moved, is not copied
    // again. Two SINC lines in all means one for each entry.
    shop.cycle();

    EXPECT_EQ(
        centralHistoricos(),
        (QStringList{QStringLiteral("ENTRY 10"), QStringLiteral("ENTRY 11"), QStringLiteral("JÁ NA RETAGUARDA")}));
    EXPECT_EQ(pdvFlag(10).toInt(), 1);
    EXPECT_EQ(pdvFlag(11).toInt(), 1);
    EXPECT_EQ(eventLines(kSincLine), 2);
}

// The entry is locked from the moment it is read until it is marked: the PDV program cannot change it in between
// (it waits for the unit), and the mark writes only the flag.
TEST_F(CashBook, TheEntryIsLockedUntilItsMarkAndTheMarkWritesOnlyTheFlag)
{
    Entry e;
    e.codigo = 5;
    add(e);
    // Leaves out SINCRONIZADO, the one column the mark may change. The same query before and after
    // the cycle shows that the rest of the entry stayed as it was.
    const QString others = QStringLiteral("SELECT COD_CAIXA, COD_PLANOCONTA, CONFERIDO, NDOCUMENTO, TIPO, USUARIO, "
                                          "HISTORICO, HISTORICO_COMPLEMENTAR, ENTRADA, SAIDA, VALOR, DATA, HORARIO "
                                          "FROM MOV_LIVROCAIXA WHERE CODIGO = 5");
    const auto before = shop.pdv.rows(others);
    fb::ConnectParams impatient = shop.pdv.params();
    // The competing update runs inside the cycle that holds the lock, so the cycle cannot go on
    // until it returns. Without a short limit both would wait for each other without end.
    impatient.lockTimeoutSeconds = 1;
    fb::Connection pdvProgram;
    pdvProgram.open(impatient);
    // Serves as result and as guard: once it holds text the hook makes no further attempt, and if
    // it is still empty after the cycle the hook never met the mark.
    QString refused;
    {
        // Right before the mark, the entry is stored centrally and still locked by the unit.
        const testsupport::StatementHook hook([&](const fb::Connection& connection, const QString& sql) {
            // The hook sees statements of other connections as well, so it picks the program's
            // own, and among them the mark by the start of its text. Rewording that statement in
            // the transfer makes the test fail at the assertion after the cycle.
            if (!shop.programs(connection) || !refused.isEmpty()
                || !sql.startsWith(QLatin1String("UPDATE MOV_LIVROCAIXA SET SINCRONIZADO = 1")))
                return;
            try {
                pdvProgram.execute(QStringLiteral("UPDATE MOV_LIVROCAIXA SET NDOCUMENTO = 'NOVO' WHERE CODIGO = 5"));
                refused = QStringLiteral("the update went through");
            } catch (const fb::DbError& failure) {
                // The refusal is kept as text and must not leave the hook, where it would be
                // thrown into the running cycle.
                refused = failure.message();
            }
        });
        shop.cycle();
    }

    ASSERT_FALSE(refused.isEmpty());
    EXPECT_TRUE(refused.contains(QStringLiteral("lock"), Qt::CaseInsensitive)) << refused.toStdString();
    EXPECT_EQ(shop.pdv.rows(others), before);
    EXPECT_EQ(pdvFlag(5).toInt(), 1);
    EXPECT_EQ(centralHistoricos().size(), 1);
}

TEST_F(CashBook, EntryWithoutCodigoIsNeverCopied)
{
    Entry keyless;
    keyless.historico = QStringLiteral("SEM CODIGO");
    add(keyless);
    Entry keyed;
    keyed.codigo = 8;
    keyed.historico = QStringLiteral("COM CODIGO");
    add(keyed);

    shop.cycle();
    shop.cycle();

    // It could never be marked: copied once it would be copied again on every cycle.
    EXPECT_EQ(centralHistoricos(), QStringList{QStringLiteral("COM CODIGO")});
    // The entry is not marked either: its flag stays 0, so it is found again in each cycle. That
    // is why the warning is expected twice after two cycles, while the keyed entry gives a single
    // line.
    EXPECT_EQ(shop.pdv.scalar(QStringLiteral("SELECT SINCRONIZADO FROM MOV_LIVROCAIXA WHERE CODIGO IS NULL")).toInt(),
              0);
    EXPECT_EQ(eventLines(kStamp
                         + QStringLiteral(" - LANÇAMENTO DE CAIXA SEM CÓDIGO NO PDV NÃO FOI RECEBIDO: "
                                          "15/03/2024 R$ 1.234,50 SEM CODIGO - [CAIXA]CAIXA 01")),
              2);
    EXPECT_EQ(shop.pane(Pane::RichCaixa).size(), 1);
}

// The central sale key is kept by the sales transfer for the rest of the cycle; the step is driven here PDV by PDV,
// as the cycle would after a sale with central key 5120 on the first PDV.
TEST(CashBookDocumentNumber, CarriesTheLastCentralSaleKeyToThisPdvAndALaterOne)
{
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    shop.registerPdv(2, QStringLiteral("CAIXA 02"));
    shop.connect();
    TestDatabase secondPdv{TestDatabase::Kind::Pdv};
    Entry first;
    first.codigo = 1;
    first.historico = QStringLiteral("PRIMEIRO PDV");
    insert(shop.pdv, first);
    Entry second;
    // The same CODIGO as on the first PDV: keys are unique only within one PDV, and both entries
    // must still arrive as rows of their own.
    second.codigo = 1;
    second.historico = QStringLiteral("SEGUNDO PDV");
    insert(secondPdv, second);

    recebe::SyncParts& engine = shop.parts();
    recebe::CashBookTransfer cashBook;
    // The register's current row has to match the database being opened: it starts on the first
    // PDV here and moves on at the end of each pass, in step with the list of databases.
    engine.pdvRegister().first();
    for (TestDatabase* pdv : {&shop.pdv, &secondPdv}) {
        const QString nome = engine.pdvRegister().text(QStringLiteral("NOME"));
        SCOPED_TRACE(nome.toStdString());
        // The engine has one PDV connection, pointed at each database in turn. It must be open
        // before the turn is made and closed before the next pass opens it again.
        engine.connections().pdv().open(engine.connections().pdvParams(pdv->connectionString()));
        recebe::PdvTurn turn = shop.turn();
        // The key is passed in by the caller, so the same 5120 on both PDVs gives "5120/PDV"
        // twice. With no sale in the cycle the number would be "0/PDV", as in the first test.
        cashBook.run(turn, 5120);
        engine.connections().pdv().close();
        EXPECT_TRUE(shop.paneHas(Pane::RichEventos,
                                 QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [CAIXA]") + nome));
        EXPECT_EQ(pdv->scalar(QStringLiteral("SELECT SINCRONIZADO FROM MOV_LIVROCAIXA WHERE CODIGO = 1")).toInt(), 1);
        engine.pdvRegister().next();
    }

    const auto rows
        = shop.central.rows(QStringLiteral("SELECT HISTORICO, NDOCUMENTO FROM MOV_LIVROCAIXA ORDER BY HISTORICO"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(show(rows[0][0]), QStringLiteral("PRIMEIRO PDV"));
    EXPECT_EQ(show(rows[0][1]), QStringLiteral("5120/PDV"));
    EXPECT_EQ(show(rows[1][0]), QStringLiteral("SEGUNDO PDV"));
    EXPECT_EQ(show(rows[1][1]), QStringLiteral("5120/PDV"));
}

} // namespace
