/*
 * Keeps an hourly history of each PDV in an SQLite file: counters added up in hora_pdv, and the
 * single lags in atraso_venda, from which an hour's median and 95th percentile are worked out. The
 * constructor opens the file, checks it and brings its tables up to date; the result, kept in
 * m_open, decides whether record and hours do anything. record adds turns in one transaction,
 * which also brings back hours ahead of the clock and, from time to time, drops old ones, and
 * hours reads the rows back. The methods share one Qt connection, looked up by m_connectionName,
 * and failures leave their text in m_error.
 */
#include "historystore.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cmath>

namespace recebe {

namespace {

// Version 1. A file made before the version was written may lack any of them: they are made when missing.
const char* const kVersion1[] = {
    "CREATE TABLE IF NOT EXISTS hora_pdv ("
    " pdv TEXT NOT NULL, hora INTEGER NOT NULL,"
    " turnos INTEGER NOT NULL DEFAULT 0, sem_conexao INTEGER NOT NULL DEFAULT 0,"
    " vendas INTEGER NOT NULL DEFAULT 0, registros INTEGER NOT NULL DEFAULT 0, falhas INTEGER NOT NULL DEFAULT 0,"
    " turno_ms_soma INTEGER NOT NULL DEFAULT 0, turno_ms_max INTEGER NOT NULL DEFAULT 0,"
    " atraso_mediana_s INTEGER, atraso_p95_s INTEGER,"
    " PRIMARY KEY (pdv, hora))",
    "CREATE TABLE IF NOT EXISTS atraso_venda (pdv TEXT NOT NULL, hora INTEGER NOT NULL, segundos INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS atraso_venda_hora ON atraso_venda (pdv, hora)",
};

// An absent value becomes a null QVariant of a 64-bit integer type, which is bound as SQL NULL and
// so stays distinct from a lag of 0 seconds.
QVariant optionalValue(const std::optional<qint64>& value)
{
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::LongLong));
}

// SQLite's own codes for a file that is no database (SQLITE_NOTADB) or whose pages do not hold together
// (SQLITE_CORRUPT), extended codes included.
bool isDamage(const QSqlError& error)
{
    bool ok = false;
    // The low byte of an extended code is its primary code: 779 (SQLITE_CORRUPT_INDEX) & 0xff
    // gives 11. Text that is no number leaves ok false and does not count as damage.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == 26 || code == 11);
}

} // namespace

// Tries the file once, and a second time only when the first try found damage, the caller chose
// MoveAside and the rename worked. After any other failure m_open stays false, so record returns
// false and hours an empty list.
HistoryStore::HistoryStore(const QString& path, QString connectionName, WhenDamaged whenDamaged)
    : m_connectionName(std::move(connectionName))
{
    bool damaged = false;
    m_open = open(path, &damaged);
    if (m_open || !damaged || whenDamaged != WhenDamaged::MoveAside)
        return;
    // The history is a record of the past, not the sync's own: a damaged file is kept for whoever wants to look at it
    // and a new one started, instead of leaving the history off for good.
    m_damage = m_error;
    // The connection has to let go of the file before the rename, and its name has to be free for
    // the second open.
    closeConnection();
    const QString aside = path + QStringLiteral(".danificado-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!QFile::rename(path, aside)) {
        fail(QStringLiteral("guardar o arquivo danificado como ") + aside, m_damage);
        return;
    }
    // SQLite finds the write-ahead log by the database's name, so the side files follow the main
    // one; left behind, they would lie beside the new file. Either may not exist, and the result
    // of the rename is not looked at.
    for (const char* side : {"-wal", "-shm"})
        QFile::rename(path + QLatin1String(side), aside + QLatin1String(side));
    m_movedAsideTo = aside;
    m_open = open(path, &damaged);
    // m_error is emptied once the new file works, while m_damage and m_movedAsideTo go on telling
    // what happened to the old one.
    if (m_open)
        m_error.clear();
}

HistoryStore::~HistoryStore()
{
    m_owner.check(Q_FUNC_INFO);
    closeConnection();
}

void HistoryStore::closeConnection()
{
    {
        // The inner block ends the life of this handle before removeDatabase, which needs that no
        // QSqlDatabase copy of the connection is still in use. The false keeps the lookup from
        // opening a closed connection.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

// Returns false in all cases, so that a caller can store the message and leave in one statement.
bool HistoryStore::fail(const QString& what, const QString& message)
{
    m_error = what + QStringLiteral(": ") + message;
    return false;
}

bool HistoryStore::open(const QString& path, bool* damaged)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(path);
    // A reader (the window's chart) waits a little for the cycle's transaction instead of failing.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    // SQLite puts off reading the file until a statement needs it, so a file that is no database
    // usually passes here and is found out by prepareSchema.
    if (!db.open()) {
        *damaged = isDamage(db.lastError());
        return fail(QStringLiteral("abrir"), db.lastError().text());
    }
    return prepareSchema(damaged);
}

// The order matters: version, journal mode, integrity, then tables. A file of a later version
// fails without setting *damaged, so the constructor does not move it aside.
bool HistoryStore::prepareSchema(bool* damaged)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery q(db);
    auto failed = [&](const QString& what) {
        *damaged = isDamage(q.lastError());
        return fail(what, q.lastError().text());
    };
    // Read before anything writes to the file: a later version's file is not touched, not even its journal mode.
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return failed(QStringLiteral("preparar"));
    const int version = q.value(0).toInt();
    // Ends the read of the version, so that no statement is still active when the journal mode
    // changes.
    q.finish();
    if (version > kSchemaVersion)
        return fail(QStringLiteral("abrir"),
                    QStringLiteral("o arquivo é da versão %1 do histórico e este programa conhece até a versão %2; "
                                   "ele fica como está")
                        .arg(version)
                        .arg(kSchemaVersion));
    // The write-ahead log: a reader never blocks the cycle's transaction, and a commit costs no sync of the file
    // (synchronous=NORMAL); a power cut may lose the last cycles' hours, never the file.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
        if (!q.exec(QLatin1String(pragma)))
            return failed(QStringLiteral("preparar"));
    }
    // Damage that the first statements do not meet (a page in the middle of the file) shows here, once per open.
    if (!q.exec(QStringLiteral("PRAGMA quick_check")))
        return failed(QStringLiteral("verificar"));
    // quick_check gives a single row "ok" for a sound file and otherwise rows describing problems,
    // the first of which becomes the error text. The check itself succeeds as a statement, so
    // isDamage would see nothing and *damaged is set by hand.
    if (q.next() && q.value(0).toString() != QLatin1String("ok")) {
        *damaged = true;
        return fail(QStringLiteral("verificar"), q.value(0).toString());
    }
    q.finish();
    return version == kSchemaVersion || upgrade(version);
}

// Runs the steps the file lacks, in one transaction together with the new version number, so a
// failed statement leaves the file at its old version and the next open starts over. A new file
// reads version 0 and takes both steps; one at version 1 takes only the second.
bool HistoryStore::upgrade(int fromVersion)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.transaction())
        return fail(QStringLiteral("criar as tabelas"), db.lastError().text());
    QSqlQuery q(db);
    auto failed = [&] {
        // The text is taken first because finishing a query can clear its error; the query is
        // finished before the rollback so that it does not hold the transaction.
        const QString message = q.lastError().text();
        q.finish();
        db.rollback();
        return fail(QStringLiteral("criar as tabelas"), message);
    };
    if (fromVersion < 1) {
        for (const char* statement : kVersion1) {
            if (!q.exec(QLatin1String(statement)))
                return failed();
        }
    }
    if (fromVersion < 2) {
        // A file made before the version was written may have the column already.
        if (!q.exec(QStringLiteral("SELECT name FROM pragma_table_info('hora_pdv') WHERE name = 'vendas_adiantadas'")))
            return failed();
        const bool present = q.next();
        q.finish();
        if (!present
            && !q.exec(QStringLiteral("ALTER TABLE hora_pdv ADD COLUMN vendas_adiantadas INTEGER NOT NULL DEFAULT 0")))
            return failed();
    }
    if (!q.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion)))
        return failed();
    if (!db.commit())
        return fail(QStringLiteral("criar as tabelas"), db.lastError().text());
    return true;
}

// Cuts to the full hour on the clock of the given time's own zone: 14:37:52 becomes 14:00:00. Its
// seconds since the epoch are the hora key in both tables.
QDateTime HistoryStore::hourOf(const QDateTime& at)
{
    QDateTime hour = at;
    hour.setTime(QTime(at.time().hour(), 0));
    return hour;
}

// Expects ascending order. [3, 5, 9] gives 5; [2, 5] has sum 7 and gives 3. [-3, -2] has sum -5
// and gives -((5 + 1) / 2) = -3, where plain integer division would cut towards zero to -2.
std::optional<qint64> HistoryStore::median(const QList<qint64>& sorted)
{
    if (sorted.isEmpty())
        return std::nullopt;
    const qsizetype n = sorted.size();
    if (n % 2 == 1)
        return sorted[n / 2];
    const qint64 sum = sorted[n / 2 - 1] + sorted[n / 2];
    // Rounded down for negative lags too (a PDV whose clock runs ahead).
    return sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
}

// Nearest rank in an ascending list, so the result is a lag that was really measured. Of 30
// values, 28.5 rounds up to rank 29, index 28; of 10 values, 9.5 rounds up to rank 10, the
// largest.
std::optional<qint64> HistoryStore::percentile95(const QList<qint64>& sorted)
{
    if (sorted.isEmpty())
        return std::nullopt;
    const qsizetype rank = qsizetype(std::ceil(0.95 * double(sorted.size())));
    return sorted[std::clamp<qsizetype>(rank, 1, sorted.size()) - 1];
}

bool HistoryStore::record(const QList<Turn>& turns, const QDateTime& now)
{
    m_owner.check(Q_FUNC_INFO);
    if (!m_open)
        return false;
    // Old hours are dropped on the first call, then once an hour has passed since the last time,
    // and also when the clock has gone back behind it.
    const bool prune = !m_lastPrune.isValid() || m_lastPrune.secsTo(now) >= 3600 || now < m_lastPrune;
    // With no turns and nothing to prune the file is left alone, unless the clock went back since
    // the last record: then the call goes on, because hours may now lie ahead of it.
    if (turns.isEmpty() && !prune && (!m_lastRecord.isValid() || now >= m_lastRecord))
        return true;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.transaction())
        return fail(QStringLiteral("gravar"), db.lastError().text());
    QSqlQuery upsert(db);
    // The first turn of an hour inserts its row, later ones add to it; only the longest turn is a
    // maximum. The lag columns are left out, because a median cannot be added up: settleLags fills
    // them.
    upsert.prepare(QStringLiteral(
        "INSERT INTO hora_pdv (pdv, hora, turnos, sem_conexao, vendas, registros, falhas, turno_ms_soma, turno_ms_max,"
        " vendas_adiantadas) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (pdv, hora) DO UPDATE SET"
        " turnos = turnos + excluded.turnos, sem_conexao = sem_conexao + excluded.sem_conexao,"
        " vendas = vendas + excluded.vendas, registros = registros + excluded.registros,"
        " falhas = falhas + excluded.falhas, turno_ms_soma = turno_ms_soma + excluded.turno_ms_soma,"
        " turno_ms_max = max(turno_ms_max, excluded.turno_ms_max),"
        " vendas_adiantadas = vendas_adiantadas + excluded.vendas_adiantadas"));
    QSqlQuery lag(db);
    lag.prepare(QStringLiteral("INSERT INTO atraso_venda (pdv, hora, segundos) VALUES (?, ?, ?)"));
    QSqlQuery lags(db);
    lags.prepare(QStringLiteral("SELECT segundos FROM atraso_venda WHERE pdv = ? AND hora = ? ORDER BY segundos"));
    QSqlQuery percentiles(db);
    percentiles.prepare(
        QStringLiteral("UPDATE hora_pdv SET atraso_mediana_s = ?, atraso_p95_s = ? WHERE pdv = ? AND hora = ?"));

    auto rollback = [&](const QSqlQuery& failed) {
        const QString message = failed.lastError().text();
        db.rollback();
        return fail(QStringLiteral("gravar"), message);
    };
    // The median and 95th percentile of an hour's lags, from the lags it holds.
    auto settleLags = [&](const QString& codigo, qint64 hour) -> bool {
        lags.addBindValue(codigo);
        lags.addBindValue(hour);
        if (!lags.exec())
            return false;
        QList<qint64> sorted;
        while (lags.next())
            sorted.append(lags.value(0).toLongLong());
        // An hour without lags, which the bringing back of hours below can pass in, gets NULL in
        // both columns.
        percentiles.addBindValue(optionalValue(median(sorted)));
        percentiles.addBindValue(optionalValue(percentile95(sorted)));
        percentiles.addBindValue(codigo);
        percentiles.addBindValue(hour);
        return percentiles.exec();
    };

    // Hours ahead of now were written while the clock was set ahead, which it no longer is: they are brought back
    // with it, the newest to the current hour, and merged into the hours they reach. The history never holds an hour
    // to come.
    const qint64 currentHour = hourOf(now).toSecsSinceEpoch();
    QSqlQuery ahead(db);
    ahead.prepare(QStringLiteral("SELECT MAX(hora) FROM hora_pdv WHERE hora > ?"));
    ahead.addBindValue(currentHour);
    if (!ahead.exec())
        return rollback(ahead);
    // MAX without matching rows still returns one row, holding NULL, so the null test is what
    // tells that no hour is ahead.
    if (ahead.next() && !ahead.value(0).isNull()) {
        // Negative, and the same for all hours moved, so their spacing stays. At 10:20 with hours
        // 12:00 and 13:00 stored, the shift is minus three hours: 13:00 becomes 10:00 and 12:00
        // becomes 09:00.
        const qint64 shift = currentHour - ahead.value(0).toLongLong();
        QSqlQuery moved(db);
        // The target hours are noted before the rows are moved, since afterwards nothing would
        // tell them from hours that were there already.
        moved.prepare(QStringLiteral("SELECT DISTINCT pdv, hora + ? FROM hora_pdv WHERE hora > ?"));
        moved.addBindValue(shift);
        moved.addBindValue(currentHour);
        if (!moved.exec())
            return rollback(moved);
        QList<std::pair<QString, qint64>> hours;
        while (moved.next())
            hours.append({moved.value(0).toString(), moved.value(1).toLongLong()});
        QSqlQuery merge(db);
        merge.prepare(QStringLiteral(
            "INSERT INTO hora_pdv (pdv, hora, turnos, sem_conexao, vendas, registros, falhas, turno_ms_soma,"
            " turno_ms_max, vendas_adiantadas) SELECT pdv, hora + ?, turnos, sem_conexao, vendas, registros, falhas,"
            " turno_ms_soma, turno_ms_max, vendas_adiantadas FROM hora_pdv WHERE hora > ? ON CONFLICT (pdv, hora) DO"
            " UPDATE SET turnos = turnos + excluded.turnos, sem_conexao = sem_conexao + excluded.sem_conexao,"
            " vendas = vendas + excluded.vendas, registros = registros + excluded.registros,"
            " falhas = falhas + excluded.falhas, turno_ms_soma = turno_ms_soma + excluded.turno_ms_soma,"
            " turno_ms_max = max(turno_ms_max, excluded.turno_ms_max),"
            " vendas_adiantadas = vendas_adiantadas + excluded.vendas_adiantadas"));
        merge.addBindValue(shift);
        merge.addBindValue(currentHour);
        if (!merge.exec())
            return rollback(merge);
        // The merge made shifted copies, all at or before the current hour, so this condition
        // removes just the originals.
        QSqlQuery drop(db);
        drop.prepare(QStringLiteral("DELETE FROM hora_pdv WHERE hora > ?"));
        drop.addBindValue(currentHour);
        if (!drop.exec())
            return rollback(drop);
        // atraso_venda has no unique key, so its rows can be shifted in place and simply join the
        // lags of the hour they reach.
        QSqlQuery lagsBack(db);
        lagsBack.prepare(QStringLiteral("UPDATE atraso_venda SET hora = hora + ? WHERE hora > ?"));
        lagsBack.addBindValue(shift);
        lagsBack.addBindValue(currentHour);
        if (!lagsBack.exec())
            return rollback(lagsBack);
        // The merge carried no lag figures, so they are worked out again from the joined lags.
        for (const auto& [codigo, hour] : std::as_const(hours)) {
            if (!settleLags(codigo, hour))
                return rollback(percentiles);
        }
    }

    for (const Turn& t : turns) {
        const PdvOutcome& o = t.outcome;
        const qint64 hour = hourOf(o.at).toSecsSinceEpoch();
        const bool reached = o.reachedDatabase();
        upsert.addBindValue(t.codigo);
        upsert.addBindValue(hour);
        // A turn counts in turnos or in sem_conexao, never in both.
        upsert.addBindValue(reached ? 1 : 0);
        upsert.addBindValue(reached ? 0 : 1);
        upsert.addBindValue(o.salesMoved);
        upsert.addBindValue(o.rowsMoved);
        upsert.addBindValue(o.rowsFailed);
        // Bound twice, as the sum and as the maximum, which are equal for the first turn of an
        // hour.
        upsert.addBindValue(o.turnMs);
        upsert.addBindValue(o.turnMs);
        upsert.addBindValue(o.salesDatedAhead);
        if (!upsert.exec())
            return rollback(upsert);
        if (o.lagSeconds.isEmpty())
            continue;
        for (qint64 seconds : o.lagSeconds) {
            lag.addBindValue(t.codigo);
            lag.addBindValue(hour);
            lag.addBindValue(seconds);
            if (!lag.exec())
                return rollback(lag);
        }
        // Comes after the upsert because settleLags only updates: the hour's row has to exist. It
        // reads all lags of the hour, those of earlier calls included.
        if (!settleLags(t.codigo, hour))
            return rollback(percentiles);
    }
    if (prune) {
        // The hour in which the limit falls is kept whole, since only hours before it are deleted.
        const qint64 cutoff = hourOf(now.addDays(-kKeepDays)).toSecsSinceEpoch();
        QSqlQuery remove(db);
        for (const QString& table : {QStringLiteral("hora_pdv"), QStringLiteral("atraso_venda")}) {
            remove.prepare(QStringLiteral("DELETE FROM %1 WHERE hora < ?").arg(table));
            remove.addBindValue(cutoff);
            if (!remove.exec())
                return rollback(remove);
        }
    }
    if (!db.commit())
        return fail(QStringLiteral("gravar"), db.lastError().text());
    // Set after the commit, so a call that was rolled back prunes again the next time.
    if (prune)
        m_lastPrune = now;
    m_lastRecord = now;
    m_error.clear();
    return true;
}

// Hours without a row are absent from the list, not filled with zeros. An empty list can also mean
// a closed history or a failed read, and the latter leaves its text in m_error.
QList<HistoryStore::Hour> HistoryStore::hours(const QString& codigo, const QDateTime& from, const QDateTime& to)
{
    m_owner.check(Q_FUNC_INFO);
    QList<Hour> out;
    if (!m_open)
        return out;
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.prepare(QStringLiteral(
        "SELECT hora, turnos, sem_conexao, vendas, registros, falhas, turno_ms_soma, turno_ms_max,"
        " atraso_mediana_s, atraso_p95_s, vendas_adiantadas FROM hora_pdv WHERE pdv = ? AND hora >= ? AND hora <= ?"
        " ORDER BY hora"));
    q.addBindValue(codigo);
    // The start is cut to its hour and the end is not, so both partly covered hours are included:
    // 09:40 to 11:20 gives 09:00, 10:00 and 11:00.
    q.addBindValue(hourOf(from).toSecsSinceEpoch());
    q.addBindValue(to.toSecsSinceEpoch());
    if (!q.exec()) {
        fail(QStringLiteral("ler"), q.lastError().text());
        return out;
    }
    while (q.next()) {
        Hour h;
        h.start = QDateTime::fromSecsSinceEpoch(q.value(0).toLongLong());
        h.turns = q.value(1).toInt();
        h.unreachable = q.value(2).toInt();
        h.sales = q.value(3).toInt();
        h.rows = q.value(4).toInt();
        h.failures = q.value(5).toInt();
        h.turnMsTotal = q.value(6).toLongLong();
        h.turnMsMax = q.value(7).toLongLong();
        // A NULL would convert to 0, a real lag, so the field stays unset instead.
        if (!q.value(8).isNull())
            h.lagMedian = q.value(8).toLongLong();
        if (!q.value(9).isNull())
            h.lagP95 = q.value(9).toLongLong();
        h.salesDatedAhead = q.value(10).toInt();
        out.append(h);
    }
    return out;
}

} // namespace recebe
