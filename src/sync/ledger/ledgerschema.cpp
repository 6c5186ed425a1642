#include "sync/ledger/ledgerschema.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/statement.h"
#include "sync/ledger/ledger.h"

#include <QRegularExpression>

namespace recebe {

int LedgerSchema::versionIn(const QString& description)
{
    static const QRegularExpression mark(QStringLiteral("\\besquema (\\d+)\\b"));
    const QRegularExpressionMatch match = mark.match(description);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

int LedgerSchema::versionOf(fb::Connection& central)
{
    const std::optional<QVariantList> row
        = central
              .execute(QStringLiteral("SELECT RDB$DESCRIPTION FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"),
                       {Ledger::kTable})
              .oneRow();
    central.commit();
    if (!row)
        return 0;
    const int version = versionIn(row->value(0).toString());
    return version > 0 ? version : 1;
}

LedgerSchema::Upgrade LedgerSchema::upgrade(fb::Connection& central, int fromVersion)
{
    Upgrade done;
    if (fromVersion < 2) {
        done.ageIndexRefused = Ledger::ensureAgeIndex(central, &done.ageIndexAdded);
        if (done.ageIndexRefused)
            return done;
    }
    // The very statement of the shipped script, so the table an administrator made and the one brought up here say
    // the same.
    for (const QString& statement : Ledger::createStatements()) {
        if (!statement.startsWith(QLatin1String("COMMENT ON TABLE"), Qt::CaseInsensitive))
            continue;
        try {
            central.executeImmediate(statement);
        } catch (const fb::ConnectionLost&) {
            throw;
        } catch (const fb::DbError&) {
            // Not the table's owner: the table works as it is, and says its version by what it has next time too.
        }
    }
    return done;
}

} // namespace recebe
