#pragma once

#include <QHash>
#include <QString>

namespace fb {
class Connection;
}

namespace recebe {

// Fresh keys for the central rows, drawn from the central database's generators. The keys a transfer draws are spent
// whether or not its row is stored, as any generator value is.
class KeyGenerator final {
public:
    explicit KeyGenerator(fb::Connection& central);

    // proximoidgenerator: the next value of the named generator ("select gen_id(<name>,1) from rdb$database",
    // prepared once per name and connection), or the next of the keys reserveKeys() drew for it. Throws fb::DbError,
    // also when the value does not fit a signed 32-bit integer.
    qint32 nextKey(const QString& generator);
    // Draws `count` keys of the generator in one request ("select gen_id(<name>, cast(? as integer)) from
    // rdb$database") for the next nextKey() calls of that generator, which take them in order. dropReservedKeys()
    // forgets what is left: those keys are spent. Throws fb::DbError.
    void reserveKeys(const QString& generator, int count);
    void dropReservedKeys() { m_reserved.clear(); }

    struct KeyRange {
        qint64 next = 0;
        qint64 last = -1;
    };
    using Reserved = QHash<QString, KeyRange>; // upper-case generator name -> keys drawn and not handed out yet
    // Where the reserved keys stand, and back there: keys handed out for rows that were never stored (their
    // statements undone) are handed out again, to the same rows.
    Reserved reserved() const { return m_reserved; }
    void rewind(const Reserved& reserved) { m_reserved = reserved; }

private:
    fb::Connection& m_central;
    QHash<QString, QString> m_drawSql; // generator name -> its draw statement
    Reserved m_reserved;
};

} // namespace recebe
