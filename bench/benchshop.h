#pragma once

#include "db/connection.h"
#include "support/fbtest.h"

#include <QString>

// What the benchmarks share: the shop they fill and the check that every client moved it whole.
namespace benchshop {

constexpr int kProducts = 50;
constexpr int kPdvCode = 1;

// The PDV's sales (NFC-e numbered, so every item also lowers QTDX), written through a connection of their own to the
// database `pdv` is attached to, and the central product rows they sell.
void fill(fb::Connection& pdv, testsupport::TestDatabase& central, int sales, int itemsPerSale);

[[noreturn]] void wrong(const char* client, const QString& what);

// Every sale and item central once and marked on the PDV, every product's stock lowered by what it sold. Throws.
void check(const char* client, testsupport::TestDatabase& central, fb::Connection& pdv, int sales, int itemsPerSale);

} // namespace benchshop
