#pragma once

#include <QString>
#include <optional>

namespace fb {
class Connection;
}

namespace recebe {

// The version of the ledger's layout (SINC_RECEBIDOS) and the way up from an earlier one. The version is written in
// the table's own description (COMMENT ON TABLE, RDB$RELATIONS.RDB$DESCRIPTION: Firebird 2.5 has it, every login may
// read it, and it adds no object to the shop's database) as "esquema N"; the shipped script writes it, and so does
// upgrade() once a table is brought up to date.
//   1  the table alone; also any table whose description does not say (made before the version was written)
//   2  the index by PDV and age, IX_SINC_RECEBIDOS_PDV_EM
class LedgerSchema final {
public:
    static constexpr int kVersion = 2;

    // The table's version: what its description says, 1 when it says none, 0 without the table.
    static int versionOf(fb::Connection& central);
    // What the description says, or 0 when it names no version.
    static int versionIn(const QString& description);

    struct Upgrade {
        bool ageIndexAdded = false;
        // Why the index could not be added (the server's message): the ledger works without it, its pruning reads
        // more, and the version stays where it was.
        std::optional<QString> ageIndexRefused;
    };
    // The steps from fromVersion up to kVersion, each committed on its own, then the version written. A login that
    // may not change the table leaves the version unwritten, and the table is asked again at the next start; the
    // version is only ever written over a table that has every step's change. Throws fb::ConnectionLost.
    static Upgrade upgrade(fb::Connection& central, int fromVersion);
};

} // namespace recebe
