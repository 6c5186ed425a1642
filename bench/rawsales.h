#pragma once

#include <memory>
#include <string>

namespace rawbench {

// How the raw client commits: one central and one PDV transaction per sale, or every statement that changes data
// committed at once (commit retaining), as an auto-commit client does.
enum class CommitMode { PerSale, PerStatement };

struct RawTarget {
    std::string centralDatabase; // host:path
    std::string pdvDatabase; // host:path
    std::string user;
    std::string password;
    std::string pdvCode; // CAD_PDV.CODIGO of the PDV served: its sales go to CAIXA_<code>
    int todayYear = 0; // the date written to CAD_PRODUTOS.DATA_ULT_VENDA
    int todayMonth = 0;
    int todayDay = 0;
};

struct RawCounts {
    long long sales = 0;
    long long items = 0;
    long long commits = 0; // hard commits and commit retainings, both connections
    long long executions = 0; // statements executed, both connections
};

// A client of the C API of libfbclient (ibase.h) that moves a PDV's ready sales to the central database with the
// statements of the sync engine's sale unit, in the same order and with the same values, and nothing else: no
// panes, no journal, no runners, no conversion of values into anything but the buffers the server reads. Each
// statement is prepared once per attachment; the columns a sale or an item copies are bound by pointing the
// INSERT's parameters at the PDV row's fetched buffers. Rows it has no path for (receivables, settlements and
// cheques of a sale, a copied blob that is not null, an item of a numbered sale whose PRODUTO2 is no plain number)
// make it throw: the benchmark's data has none, and a yardstick that silently skipped work would flatter itself.
class RawSalesClient final {
public:
    RawSalesClient(RawTarget target, CommitMode mode);
    ~RawSalesClient();
    RawSalesClient(const RawSalesClient&) = delete;
    RawSalesClient& operator=(const RawSalesClient&) = delete;

    // The central attachment is made before the transfer, as the engine's is; the PDV's is part of the turn.
    void attachCentral();
    // One PDV turn: attach the PDV, prepare, move every ready sale, detach. Throws std::runtime_error.
    RawCounts runTurn();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace rawbench
