// The version of the ledger's layout (SINC_RECEBIDOS, the table's description): a table as an earlier program left it
// is brought up to the current layout with its entries kept, and one of a later layout than the program knows is left
// alone and the sync does not run on it.

#include "support/rows.h"
#include "support/shopfixture.h"
#include "sync/ledger/ledger.h"
#include "sync/ledger/ledgerschema.h"
#include "sync/syncparts.h"

#include <gtest/gtest.h>

using recebe::LedgerSchema;
using recebe::Pane;
using testsupport::count;
using testsupport::ShopFixture;

namespace {

// The table as the shipped script made it before the version was written, and before the age index.
const QString kTable = QStringLiteral(
    "CREATE TABLE SINC_RECEBIDOS (PDV INTEGER NOT NULL, TABELA VARCHAR(31) CHARACTER SET ISO8859_1 NOT NULL, CHAVE_PDV "
    "VARCHAR(40) CHARACTER SET ISO8859_1 NOT NULL, COMPLEMENTO VARCHAR(40) CHARACTER SET ISO8859_1 DEFAULT '' NOT "
    "NULL, CHAVE_SERVIDOR INTEGER, RECEBIDO_EM TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL, CONSTRAINT "
    "PK_SINC_RECEBIDOS PRIMARY KEY (PDV, TABELA, CHAVE_PDV, COMPLEMENTO))");
const QString kAgeIndex = QStringLiteral("CREATE INDEX IX_SINC_RECEBIDOS_PDV_EM ON SINC_RECEBIDOS (PDV, RECEBIDO_EM)");

QString descriptionOf(testsupport::TestDatabase& db)
{
    const QList<QVariantList> rows = db.rows(
        QStringLiteral("SELECT RDB$DESCRIPTION FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'SINC_RECEBIDOS'"));
    return rows.isEmpty() ? QString() : rows.first().value(0).toString();
}

int entries(testsupport::TestDatabase& db)
{
    return count(db, QStringLiteral("SELECT COUNT(*) FROM SINC_RECEBIDOS WHERE PDV = 1 AND CHAVE_SERVIDOR = 7"));
}

bool hasAgeIndex(testsupport::TestDatabase& db)
{
    return count(db, QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = ?"),
                 {recebe::Ledger::kAgeIndex})
        == 1;
}

// The version the shipped script writes is the program's.
TEST(LedgerSchema, TheShippedScriptWritesTheCurrentVersion)
{
    QStringList comments;
    for (const QString& statement : recebe::Ledger::createStatements()) {
        if (statement.startsWith(QLatin1String("COMMENT ON TABLE SINC_RECEBIDOS IS ")))
            comments.append(statement);
    }
    ASSERT_EQ(comments.size(), 1);
    EXPECT_EQ(LedgerSchema::versionIn(comments.first()), LedgerSchema::kVersion);
    EXPECT_EQ(LedgerSchema::versionIn(QStringLiteral("Linhas recebidas, esquema 12")), 12);
    EXPECT_EQ(LedgerSchema::versionIn(QStringLiteral("Tabela do sincronizador")), 0);
}

struct EarlierTable {
    const char* name;
    QStringList statements;
};

void PrintTo(const EarlierTable& table, std::ostream* out)
{
    *out << table.name;
}

class LedgerUpgrade : public ::testing::TestWithParam<EarlierTable> { };

// A table an earlier program made, with an entry: the start brings it to the current layout (the age index, the
// version in its description, as the shipped script makes a new one), the entry stays and the sync runs.
TEST_P(LedgerUpgrade, GivesTheCurrentLayoutAndKeepsTheEntries)
{
    ShopFixture shop;
    for (const QString& statement : GetParam().statements)
        shop.central.admin().executeImmediate(statement);
    shop.central.exec(QStringLiteral("INSERT INTO SINC_RECEBIDOS (PDV, TABELA, CHAVE_PDV, CHAVE_SERVIDOR) VALUES (1, "
                                     "'MOV_VENDAS', '1', 7)"));
    shop.connect();
    EXPECT_TRUE(shop.parts().runState().ledgerReady());
    EXPECT_TRUE(hasAgeIndex(shop.central));
    EXPECT_EQ(LedgerSchema::versionIn(descriptionOf(shop.central)), LedgerSchema::kVersion)
        << descriptionOf(shop.central).toStdString();
    QString byScript;
    for (const QString& statement : recebe::Ledger::createStatements()) {
        if (statement.startsWith(QLatin1String("COMMENT ON TABLE")))
            byScript = statement;
    }
    EXPECT_TRUE(byScript.contains(QStringLiteral("'") + descriptionOf(shop.central) + QStringLiteral("'")));
    EXPECT_EQ(entries(shop.central), 1);
    EXPECT_FALSE(shop.paneHas(Pane::RichEventos, QStringLiteral("TABELA SINC_RECEBIDOS CRIADA")));
    EXPECT_FALSE(shop.paneHas(Pane::RichEventos, QStringLiteral("ERRO")));
}

INSTANTIATE_TEST_SUITE_P(LedgerSchema, LedgerUpgrade,
                         ::testing::Values(EarlierTable{"AsTheScriptMadeItWithoutAVersion", {kTable, kAgeIndex}},
                                           EarlierTable{"BeforeTheAgeIndex", {kTable}}),
                         [](const ::testing::TestParamInfo<EarlierTable>& param) {
                             return std::string(param.param.name);
                         });

// A table of a later layout: one line saying so, once; no row moves and the table is not changed.
TEST(LedgerSchema, ATableOfALaterVersionIsLeftAloneAndTheSyncDoesNotRun)
{
    ShopFixture shop;
    const QString later = QStringLiteral("Linhas recebidas dos PDVs, esquema %1").arg(LedgerSchema::kVersion + 1);
    shop.central.admin().executeImmediate(kTable);
    shop.central.admin().executeImmediate(QStringLiteral("COMMENT ON TABLE SINC_RECEBIDOS IS '%1'").arg(later));
    shop.central.exec(QStringLiteral("INSERT INTO SINC_RECEBIDOS (PDV, TABELA, CHAVE_PDV, CHAVE_SERVIDOR) VALUES (1, "
                                     "'MOV_VENDAS', '1', 7)"));
    shop.connect();
    shop.shell().watchdogTick();
    const QString refused = QStringLiteral(" -   ERRO - TABELA SINC_RECEBIDOS NA VERSÃO %1 DO ESQUEMA, MAIS NOVA QUE A "
                                           "%2 QUE ESTE PROGRAMA CONHECE: O "
                                           "SINCRONISMO NÃO RODA COM ELA. ATUALIZE O PROGRAMA. [TIMER BANCO]")
                                .arg(LedgerSchema::kVersion + 1)
                                .arg(LedgerSchema::kVersion);
    const QStringList& events = shop.pane(Pane::RichEventos);
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [&](const QString& l) { return l.endsWith(refused); }), 1)
        << events.join(u'\n').toStdString();
    EXPECT_FALSE(shop.parts().runState().ledgerReady());
    EXPECT_FALSE(shop.parts().timers().sync.isActive());
    EXPECT_EQ(descriptionOf(shop.central), later);
    EXPECT_FALSE(hasAgeIndex(shop.central));
    EXPECT_EQ(entries(shop.central), 1);
}

} // namespace
