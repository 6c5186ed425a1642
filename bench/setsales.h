#pragma once

#include "db/connection.h"

#include <QDate>
#include <QString>
#include <memory>

namespace setbench {

struct SetTarget {
    fb::ConnectParams central; // the engine's: ISO8859_1
    fb::ConnectParams pdv; // the engine's: NONE
    QString pdvCode; // CAD_PDV.CODIGO of the PDV served
    QDate today; // the date written to CAD_PRODUTOS.DATA_ULT_VENDA
};

struct SetCounts {
    long long sales = 0;
    long long items = 0;
    long long centralBlocks = 0; // EXECUTE BLOCKs sent to the central database
};

// The yardstick of what a set-based central side can reach: a client on the project's own database layer that moves
// a PDV's ready sales as the engine does on the PDV side (the group's lock block, one query for its items, the mark
// block after the central commit) and writes each group's central rows in as few EXECUTE BLOCKs as the oldest
// server's limits allow (255 contexts, 64 KB of text and of input message). Inside a block every sale has a
// sub-block with a handler of its own, draws its keys from the generators there, and records itself and its items in
// the ledger (SINC_RECEBIDOS), all in the group's central transaction. It leaves the rows the engine leaves (the
// benchmark compares them): every column a central row does not copy is written as null, ORDEM is "0" when empty,
// each product of the group is dated and checked for its stock row once, every item lowers QTD and, for a numbered
// sale, QTDX. It has no path for receivables, settlements, cheques, copied blobs or refusals: it throws on them, so
// that a yardstick that skipped work cannot flatter itself.
class SetSalesClient final {
public:
    explicit SetSalesClient(SetTarget target);
    ~SetSalesClient();
    SetSalesClient(const SetSalesClient&) = delete;
    SetSalesClient& operator=(const SetSalesClient&) = delete;

    // The central attachment is made before the transfer, as the engine's is; the PDV's is part of the turn. Creates
    // the ledger when the central database has none.
    void attachCentral();
    // One PDV turn: attach the PDV, move every ready sale, detach. Throws std::runtime_error.
    SetCounts runTurn();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace setbench
