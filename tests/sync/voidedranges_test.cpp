// Voided NFC-e number ranges through whole sync cycles, against real central and PDV databases.

#include "support/onepdvshop.h"
#include "support/qtprint.h"
#include "support/rows.h"
#include "support/shopfixture.h"
#include "sync/syncparts.h"

#include <QDate>
#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>

using recebe::Pane;
using testsupport::count;
using testsupport::dec;
using testsupport::ShopFixture;
using testsupport::show;

namespace {

// The moment the expected pane lines are stamped with. Lines are compared whole or cut by this
// text's length, so a cycle running at another clock time would fail these checks even with the
// right wording.
const QString kStamp = QStringLiteral("16/12/2026 - 10:00:00");

// A range as the PDV records it; every column may be given as null (an invalid QVariant).
struct Range {
    QVariant empresa = 1;
    // No default on purpose of use: a range added without setting this is stored with a null key,
    // which the table accepts only after its NOT NULL is dropped, so each test numbers its ranges
    // itself.
    QVariant codigo;
    QVariant modelo = 65;
    QVariant serie = QStringLiteral("1");
    QVariant ano = 24;
    QVariant inicial = 100;
    QVariant finalNumber = 120;
    QVariant justificativa = QStringLiteral("Falha na emissão");
    QVariant resposta = QStringLiteral("Inutilização de número homologado");
    QVariant data = QDate(2024, 3, 15);
    QVariant hora = QStringLiteral("14:30:00");
    // Zero is a pending range, and so is null, the state of a new one. With 1 or 2 the cycle
    // leaves the range alone, as the first test shows.
    QVariant sincronizado = 0;
    // This and the XML below are filled by default so that a null in the central row shows the
    // column was not copied, rather than that the PDV had nothing in it.
    QVariant enderecoXml = QStringLiteral("C:\\VELTRIXSYS\\XML\\INUT.xml");
    QVariant xml = QStringLiteral("<retInutNFe/>");
};

// Readable comparisons of values read back: null, or the value's text (dates in ISO form).
class VoidedRanges : public testsupport::OnePdvShop {
protected:
    // Stores the range through bound parameters, so apostrophes, line breaks and nulls reach the
    // PDV as given. The fourteen values must stay in the order of the column list.
    void add(const Range& r)
    {
        shop.pdv.exec(QStringLiteral("INSERT INTO MOV_NFE_INUTILIZADAS (EMPRESA, CODIGO, MODELO, SERIE, ANO, INICIAL, "
                                     "FINAL, JUSTIFICATIVA, RESPOSTA_WEBSERVICE, DATA, HORA, SINCRONIZADO, "
                                     "ENDERECO_XML, XML) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                      {r.empresa, r.codigo, r.modelo, r.serie, r.ano, r.inicial, r.finalNumber, r.justificativa,
                       r.resposta, r.data, r.hora, r.sincronizado, r.enderecoXml, r.xml});
    }

    // Looks the range up by company and CODIGO together, as two companies may use the same CODIGO.
    // Callers turn the result into an int, where a null flag reads as 0, so only a check against a
    // nonzero flag proves that it was written.
    QVariant pdvFlag(int empresa, int codigo)
    {
        return shop.pdv.scalar(
            QStringLiteral("SELECT SINCRONIZADO FROM MOV_NFE_INUTILIZADAS WHERE EMPRESA = ? AND CODIGO = ?"),
            {empresa, codigo});
    }

    // Counts the rows of every company, so a range copied twice shows up as well as one that is
    // missing.
    int centralCount()
    {
        return shop.central.scalar(QStringLiteral("SELECT COUNT(*) FROM MOV_NFE_INUTILIZADAS")).toInt();
    }

    // The pane's lines without their date and time.
    QStringList paneBodies(Pane pane)
    {
        QStringList bodies;
        for (const QString& line : shop.pane(pane)) {
            // An EXPECT, as the fatal ASSERT macros only compile in functions returning void. A
            // line with another stamp fails the test, yet is still cut and returned.
            EXPECT_TRUE(line.startsWith(kStamp + QStringLiteral(" - "))) << line.toStdString();
            // The 3 is the length of the " - " between the stamp and the text: with a stamp of 21
            // characters, the body starts at index 24.
            bodies.append(line.mid(kStamp.size() + 3));
        }
        return bodies;
    }

    // Counts lines, not occurrences: a line holding the text twice counts once. The match is by
    // substring, so a short text may take in several kinds of line.
    int eventLinesContaining(const QString& text)
    {
        const QStringList& lines = shop.pane(Pane::RichEventos);
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); }));
    }
};

// One range for each state of the flag: null and 0 are copied and end as 1, while 1 and 2 keep
// their value and are not copied. A second cycle then has to change nothing.
TEST_F(VoidedRanges, TakesNewAndPendingRangesInOneCycleAndLeavesOtherFlagsAlone)
{
    struct Case {
        int codigo;
        QVariant flagBefore;
        int flagAfter;
        bool copied;
    };
    const Case cases[] = {
        {10, QVariant(), 1, true}, // new: normalised and taken in the same cycle
        {11, 0, 1, true},
        {12, 2, 2, false},
        {13, 1, 1, false},
    };
    for (const Case& c : cases) {
        Range r;
        r.codigo = c.codigo;
        // The central row gets a new CODIGO, so the first number is what ties it to its range:
        // CODIGO 10 starts at 100 and 11 at 110.
        r.inicial = c.codigo * 10;
        r.sincronizado = c.flagBefore;
        add(r);
    }

    shop.cycle();

    const auto central = shop.central.rows(QStringLiteral("SELECT INICIAL, CODIGO FROM MOV_NFE_INUTILIZADAS"));
    QStringList copiedInicial;
    QStringList centralKeys;
    for (const auto& row : central) {
        copiedInicial.append(show(row[0]));
        centralKeys.append(show(row[1]));
    }
    // The query has no ORDER BY and the database promises no order without one, so both lists are
    // sorted before they are compared.
    copiedInicial.sort();
    centralKeys.sort();
    QStringList expectedInicial;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codigo);
        // Checked for the ranges that are not copied too: a flag of 2 turned into 1 would lose
        // that state without leaving a trace in the central database.
        EXPECT_EQ(pdvFlag(1, c.codigo).toInt(), c.flagAfter);
        if (c.copied)
            expectedInicial.append(QString::number(c.codigo * 10));
    }
    EXPECT_EQ(copiedInicial, expectedInicial);
    // Fresh keys from the central generator, not the PDV's CODIGO.
    EXPECT_EQ(centralKeys, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    // An increment of 0 reads the generator without advancing it. The value 2 means one key was
    // drawn for each copied range and none for the two left alone.
    EXPECT_EQ(
        shop.central.scalar(QStringLiteral("SELECT GEN_ID(GEN_MOV_NFE_INUTILIZADAS_ID, 0) FROM RDB$DATABASE")).toInt(),
        2);

    EXPECT_EQ(shop.pane(Pane::RichInutilizadas).size(), 2);
    const QStringList& ev = shop.pane(Pane::RichEventos);
    // The whole line must match, and a missing one gives -1. Both positions are therefore asserted
    // before they are compared, or an absent closing line would pass as the newer one.
    const auto opening = ev.indexOf(
        kStamp + QStringLiteral(" - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [TBLOUT_INUTILIZADAS]CAIXA 01"));
    const auto closing = ev.indexOf(
        kStamp + QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [MOV_NFE_INUTILIZADAS]CAIXA 01"));
    ASSERT_GE(opening, 0);
    ASSERT_GE(closing, 0);
    EXPECT_LT(closing, opening); // newest first

    // With every range at 1 or 2, the second cycle must add no row, no pane line and no second
    // opening line. The pane keeps the lines of the first cycle, hence the unchanged counts.
    shop.cycle();
    EXPECT_EQ(centralCount(), 2);
    EXPECT_EQ(shop.pane(Pane::RichInutilizadas).size(), 2);
    EXPECT_EQ(eventLinesContaining(QStringLiteral("[TBLOUT_INUTILIZADAS]")), 1);
}

// Flags 1 and 2 both count as nothing to do, so the step must stay silent: no opening or closing
// line, no row, and no key drawn from the central generator.
TEST_F(VoidedRanges, PdvWithoutPendingRangesWritesNoLine)
{
    Range taken;
    taken.codigo = 1;
    taken.sincronizado = 1;
    add(taken);
    Range other;
    other.codigo = 2;
    other.sincronizado = 2;
    add(other);

    shop.cycle();

    EXPECT_TRUE(shop.pane(Pane::RichInutilizadas).isEmpty());
    // The bare word covers both the opening line, which names TBLOUT_INUTILIZADAS, and the closing
    // one, which names MOV_NFE_INUTILIZADAS.
    EXPECT_EQ(eventLinesContaining(QStringLiteral("INUTILIZADAS")), 0);
    EXPECT_EQ(centralCount(), 0);
    EXPECT_EQ(
        shop.central.scalar(QStringLiteral("SELECT GEN_ID(GEN_MOV_NFE_INUTILIZADAS_ID, 0) FROM RDB$DATABASE")).toInt(),
        0);
    // The cycle went on to the end of the PDV's turn.
    EXPECT_TRUE(shop.pane(Pane::RichEventos)
                    .first()
                    .endsWith(QStringLiteral(" - OK - SINCRONISMO AUTOMÁTICO. RECEBENDO DADOS - [VENDAS]CAIXA 01")));
}

// The columns are 12, 3, 2, 6 and 6 characters wide, each value padded on the right with dashes. A
// date of 10 characters gets two dashes and 100 gets three; a null leaves its column all dashes,
// so a null date and model give 15 in a row. A value that fills or exceeds its column gets no
// dash, so 890 and 123456 run together as 890123456.
TEST_F(VoidedRanges, PaneLineLaysOutFiveDashFilledColumns)
{
    struct Case {
        QVariant data, modelo, serie, inicial, finalNumber;
        QString line;
    };
    const Case cases[] = {
        {QDate(2024, 3, 15), 65, QStringLiteral("1"), 100, 120, QStringLiteral("15/03/2024--65-1-100---120---")},
        // A value longer than its column is shown whole.
        {QDate(2024, 3, 15), 65, QStringLiteral("1"), 1000000, 1000020,
         QStringLiteral("15/03/2024--65-1-10000001000020")},
        {QVariant(), QVariant(), QStringLiteral("2"), 5, 9, QStringLiteral("---------------2-5-----9-----")},
        {QDate(2025, 1, 2), 55, QStringLiteral("890"), 123456, 7, QStringLiteral("02/01/2025--55-8901234567-----")},
    };
    QStringList expected;
    int codigo = 0;
    for (const Case& c : cases) {
        Range r;
        r.codigo = ++codigo;
        r.data = c.data;
        r.modelo = c.modelo;
        r.serie = c.serie;
        r.inicial = c.inicial;
        r.finalNumber = c.finalNumber;
        add(r);
        expected.append(c.line);
    }

    shop.cycle();

    QStringList lines = paneBodies(Pane::RichInutilizadas);
    // Both sides are sorted, so this test pins the layout of each line and says nothing of the
    // order in which the ranges are taken.
    lines.sort();
    expected.sort();
    EXPECT_EQ(lines, expected);
}

// Follows values from the PDV row to the central row, nulls and awkward text included. Columns
// left out of the central INSERT must come back null although the PDV has values for two of them.
TEST_F(VoidedRanges, CentralRowHoldsTheBoundValues)
{
    // Each range is told apart in the central database by its INICIAL.
    struct Case {
        const char* name;
        Range pdv;
        // MODELO, SERIE, ANO, FINAL, JUSTIFICATIVA, RESPOSTA_WEBSERVICE, DATA, HORA as read back
        QStringList central;
    };
    // Each case starts from the defaults of a range and sets below only what it is about. INICIAL
    // must differ between them, since the central row is found by it.
    Case cases[] = {
        {"values as recorded", {}, {}},
        {"empty values", {}, {}},
        {"apostrophes and line breaks", {}, {}},
    };
    cases[0].pdv.inicial = 100;
    cases[0].central = {QStringLiteral("65"),
                        QStringLiteral("1"),
                        QStringLiteral("24"),
                        QStringLiteral("120"),
                        QStringLiteral("Falha na emissão"),
                        QStringLiteral("Inutilização de número homologado"),
                        QStringLiteral("2024-03-15"),
                        QStringLiteral("14:30:00")};
    // What a missing value becomes depends on the column. MODELO, ANO and FINAL stay null in the
    // database; SERIE, JUSTIFICATIVA, RESPOSTA_WEBSERVICE and HORA hold the four letters NULL as
    // text; DATA becomes 1899-12-30. In the expected list, lower case "null" is a database null
    // and upper case "NULL" is that stored text.
    cases[1].pdv.inicial = 200;
    cases[1].pdv.modelo = QVariant();
    cases[1].pdv.ano = QVariant();
    cases[1].pdv.finalNumber = QVariant();
    cases[1].pdv.justificativa = QString();
    cases[1].pdv.resposta = QVariant();
    cases[1].pdv.data = QVariant();
    cases[1].pdv.hora = QString();
    cases[1].pdv.serie = QString();
    // A null flag makes this a new range as well, so it must be normalised and copied in the same
    // cycle as the two pending ones.
    cases[1].pdv.sincronizado = QVariant();
    cases[1].central
        = {QStringLiteral("null"), QStringLiteral("NULL"), QStringLiteral("null"),       QStringLiteral("null"),
           QStringLiteral("NULL"), QStringLiteral("NULL"), QStringLiteral("1899-12-30"), QStringLiteral("NULL")};
    cases[2].pdv.inicial = 300;
    // The text must arrive unchanged: the single apostrophe stays single, the pair at the end
    // stays a pair, and CR LF is not reduced to LF. Quoting or escaping the value on the way would
    // alter one of these.
    cases[2].pdv.justificativa = QStringLiteral("Erro de digitação d'água\r\nsegunda linha ''");
    cases[2].pdv.resposta = QStringLiteral("Rejeição: 'número' já utilizado\nlinha 2");
    cases[2].central = {QStringLiteral("65"),
                        QStringLiteral("1"),
                        QStringLiteral("24"),
                        QStringLiteral("120"),
                        QStringLiteral("Erro de digitação d'água\r\nsegunda linha ''"),
                        QStringLiteral("Rejeição: 'número' já utilizado\nlinha 2"),
                        QStringLiteral("2024-03-15"),
                        QStringLiteral("14:30:00")};
    int codigo = 0;
    for (Case& c : cases) {
        c.pdv.codigo = ++codigo;
        add(c.pdv);
    }

    shop.cycle();

    ASSERT_EQ(centralCount(), 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = shop.central.rows(
            QStringLiteral("SELECT EMPRESA, MODELO, SERIE, ANO, FINAL, JUSTIFICATIVA, RESPOSTA_WEBSERVICE, DATA, HORA, "
                           "SINCRONIZADO, ENDERECO_XML, XML FROM MOV_NFE_INUTILIZADAS WHERE INICIAL = ?"),
            {c.pdv.inicial});
        ASSERT_EQ(rows.size(), 1);
        const auto& row = rows.first();
        EXPECT_EQ(row[0].toInt(), 1);
        QStringList got;
        // Columns 1 to 8 are the ones listed in the expected values. EMPRESA at 0 and the three
        // uncopied columns from 9 on are checked on their own.
        for (int i = 1; i <= 8; ++i)
            got.append(show(row[i]));
        EXPECT_EQ(got, c.central);
        // Left out of the INSERT: the central table's defaults (none here).
        EXPECT_EQ(show(row[9]), QStringLiteral("null"));
        EXPECT_EQ(show(row[10]), QStringLiteral("null"));
        EXPECT_EQ(show(row[11]), QStringLiteral("null"));
        EXPECT_EQ(pdvFlag(1, c.pdv.codigo.toInt()).toInt(), 1);
    }
}

// CODIGO is unique only within a company on the PDV. Both ranges numbered 7 must be copied, each
// under a key of its own, and each must be marked on its own PDV row.
TEST_F(VoidedRanges, SameCodigoInTwoCompaniesBothCopiedUnderTheirOwnKeys)
{
    Range first;
    first.empresa = 1;
    first.codigo = 7;
    first.inicial = 100;
    add(first);
    Range second;
    second.empresa = 2;
    second.codigo = 7;
    second.inicial = 200;
    add(second);

    shop.cycle();

    const auto rows = shop.central.rows(
        QStringLiteral("SELECT EMPRESA, CODIGO, INICIAL FROM MOV_NFE_INUTILIZADAS ORDER BY INICIAL"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0].toInt(), 1);
    // The range of company 2 is stored under EMPRESA 1 in the central database too, so the company
    // recorded on the PDV is not carried over.
    EXPECT_EQ(rows[1][0].toInt(), 1);
    EXPECT_NE(rows[0][1].toInt(), rows[1][1].toInt());
    EXPECT_EQ(rows[0][2].toInt(), 100);
    EXPECT_EQ(rows[1][2].toInt(), 200);
    EXPECT_EQ(pdvFlag(1, 7).toInt(), 1);
    EXPECT_EQ(pdvFlag(2, 7).toInt(), 1);
    EXPECT_EQ(shop.pane(Pane::RichInutilizadas).size(), 2);
}

// A range refused by the central database is still marked as taken, so it is not tried again. Its
// values survive only in the error journal, which is why the journal entry is checked value by
// value. The good range beside it must get through.
TEST_F(VoidedRanges, RangeTheCentralRejectsIsTakenAndKeptInTheJournalWithItsValues)
{
    // A central rule the bad range breaks: its last number comes before its first.
    shop.central.exec(
        QStringLiteral("ALTER TABLE MOV_NFE_INUTILIZADAS ADD CONSTRAINT CK_FAIXA_ORDENADA CHECK (FINAL >= INICIAL)"));
    Range bad;
    bad.codigo = 20;
    bad.inicial = 500;
    bad.finalNumber = 400;
    // The apostrophe and the line break are there to show how the journal writes them; the empty
    // answer below shows what it writes for a missing text.
    bad.justificativa = QStringLiteral("Falha d'envio\nlinha 2");
    bad.resposta = QString();
    add(bad);
    Range good;
    good.codigo = 21;
    good.inicial = 600;
    good.finalNumber = 610;
    add(good);

    shop.cycle();

    // Both taken on the PDV; only the good one in the central database.
    EXPECT_EQ(pdvFlag(1, 20).toInt(), 1);
    EXPECT_EQ(pdvFlag(1, 21).toInt(), 1);
    const auto rows = shop.central.rows(QStringLiteral("SELECT INICIAL, CODIGO FROM MOV_NFE_INUTILIZADAS"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toInt(), 600);
    // The refused range left no row to read its key from. The two keys add up to 3, so if the good
    // range got 2, the refused one had 1. Which range goes first is thus left open.
    const int badKey = 3 - rows[0][1].toInt(); // keys 1 and 2 were drawn, one for each range

    ASSERT_EQ(shop.reporter.messages.size(), 1);
    EXPECT_TRUE(shop.reporter.messages[0].startsWith(
        QStringLiteral("Erro no seguinte comando SQL1:\nINSERT INTO MOV_NFE_INUTILIZADAS (EMPRESA, CODIGO, MODELO")));

    // This file holds the statement alone, with its question marks and CR LF line ends and without
    // the values. It is compared whole, so any text added to it fails here.
    QFile lastError(shop.root() + QStringLiteral("/LastErrorSql1.Txt"));
    ASSERT_TRUE(lastError.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(lastError.readAll()),
              QStringLiteral("INSERT INTO MOV_NFE_INUTILIZADAS (EMPRESA, CODIGO, MODELO, SERIE, ANO, INICIAL, FINAL, "
                             "JUSTIFICATIVA, RESPOSTA_WEBSERVICE, DATA, HORA)\r\n"
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\r\n"));

    QFile journal(shop.root() + QStringLiteral("/ErrosSql.log"));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(journal.readAll());
    // One numbered line for each bound value, with its type. An apostrophe is doubled and a line
    // break is written as a backslash and an n, so a value never spills onto a second line. The
    // 9th value is the text NULL that replaced the empty answer, and the 2nd is the key drawn for
    // the refused range.
    const QString values = QStringLiteral("values:\n"
                                          "  1: integer 1\n"
                                          "  2: integer %1\n"
                                          "  3: number 65\n"
                                          "  4: text '1'\n"
                                          "  5: number 24\n"
                                          "  6: number 500\n"
                                          "  7: number 400\n"
                                          "  8: text 'Falha d''envio\\nlinha 2'\n"
                                          "  9: text 'NULL'\n"
                                          "  10: date 2024-03-15\n"
                                          "  11: text '14:30:00'\n"
                                          "error:\n")
                               .arg(badKey);
    EXPECT_TRUE(entry.contains(values)) << entry.toStdString();
    // The constraint's name shows that the journal keeps the database's own reason along with the
    // values.
    EXPECT_TRUE(entry.contains(QStringLiteral("CK_FAIXA_ORDENADA"))) << entry.toStdString();

    // Taken means taken: the next cycle does not try it again.
    shop.cycle();
    // The count of messages is for the whole test, so still 1 means that the second cycle did not
    // send the refused INSERT again.
    EXPECT_EQ(shop.reporter.messages.size(), 1);
    EXPECT_EQ(centralCount(), 1);
}

// A range without a CODIGO can be neither locked nor marked: it fails alone with its line at every cycle, never joins
// the ranges of CODIGO 0, and never stops another range.
TEST_F(VoidedRanges, ARangeWithoutCodigoFailsAloneBesideCodigoZero)
{
    // The PDV's table normally forbids a null CODIGO, so the rule is lifted before the keyless
    // range can be stored.
    shop.pdv.admin().executeImmediate(QStringLiteral("ALTER TABLE MOV_NFE_INUTILIZADAS ALTER CODIGO DROP NOT NULL"));
    Range zero;
    // A null read as an integer gives 0, so a range that really has CODIGO 0 is the one a keyless
    // range could be mistaken for.
    zero.codigo = 0;
    zero.inicial = 10;
    add(zero);
    Range keyless;
    keyless.codigo = QVariant();
    // A company of its own makes the failure line tell which range it means: the key is shown as
    // "nula" and only EMPRESA 2 identifies it.
    keyless.empresa = 2;
    keyless.inicial = 20;
    add(keyless);
    Range seven;
    seven.codigo = 7;
    seven.inicial = 30;
    add(seven);

    const QString failure
        = QStringLiteral(" - NÃO RECEBIDO, NOVA TENTATIVA NO PRÓXIMO CICLO - [MOV_NFE_INUTILIZADAS]CAIXA "
                         "01 CHAVE NO PDV:nula (EMPRESA 2) - ");
    // Two cycles, because the keyless range stays pending: the second must try it again without
    // copying the other two ranges a second time.
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        shop.cycle();
        EXPECT_EQ(testsupport::rendered(shop.central,
                                        QStringLiteral("SELECT INICIAL FROM MOV_NFE_INUTILIZADAS "
                                                       "ORDER BY INICIAL")),
                  (QStringList{QStringLiteral("INICIAL=10"), QStringLiteral("INICIAL=30")}));
        // The keyless range keeps its 0 between two ranges marked 1. Were it marked along with
        // CODIGO 0, it would show 1 here and never be tried again.
        EXPECT_EQ(testsupport::rendered(shop.pdv,
                                        QStringLiteral("SELECT CODIGO, SINCRONIZADO FROM "
                                                       "MOV_NFE_INUTILIZADAS ORDER BY INICIAL")),
                  (QStringList{QStringLiteral("CODIGO=0;SINCRONIZADO=1"), QStringLiteral("CODIGO=null;SINCRONIZADO=0"),
                               QStringLiteral("CODIGO=7;SINCRONIZADO=1")}));
        // The pane keeps earlier lines, so one failure in each cycle gives one line after the
        // first and two after the second.
        EXPECT_EQ(eventLinesContaining(failure), cycle);
    }
}

} // namespace
