#pragma once

#include "db/connection.h"
#include "support/fbtest.h"

#include <QString>
#include <optional>
#include <vector>

namespace testsupport {
class ShopNetwork;
}

// What the benchmarks share: the shop they fill and the check that every client moved it whole.
namespace benchshop {

constexpr int kProducts = 50;
constexpr int kPdvCode = 1;

// The PDV's sales (NFC-e numbered, so every item also lowers QTDX), written through a connection of their own to the
// database `pdv` is attached to, and the central product rows they sell, committed on `central`. The sales are
// numbered from firstSale on; with products false only the sales are written.
void fill(fb::Connection& pdv, fb::Connection& central, int sales, int itemsPerSale, int firstSale = 1,
          bool products = true);

[[noreturn]] void wrong(const char* client, const QString& what);

// Every sale and item central once and marked on the PDV, every product's stock lowered by what it sold. Throws.
void check(const char* client, fb::Connection& central, fb::Connection& pdv, int sales, int itemsPerSale);

// A digest of every row a transfer writes or marks, in key order: two clients that leave the same rows give the same.
QByteArray contents(fb::Connection& central, fb::Connection& pdv);

// A central database on a host of the shop network (its server in the host's namespace, behind the host's link):
// the central template put where the host serves its database.
void installCentral(testsupport::ShopNetwork& net, int host);

double median(std::vector<double> values);

// The command line of a benchmark over delayed links: [sales] [items per sale] [rounds] [added RTT in ms ...].
struct DelayedRun {
    int sales = 300;
    int itemsPerSale = 5;
    int rounds = 3;
    std::vector<int> delaysMs;
};
// The run asked for (delays as given, else `defaultDelays`), or nothing after saying on standard error why it cannot
// run: a usage mistake, or no shop network or loopback server to run on.
std::optional<DelayedRun> delayedRun(int argc, char** argv, const char* program, std::vector<int> defaultDelays);

// The most memory this process held (VmHWM) since the last reset, in KiB; reset() brings the mark down to what it
// holds now.
namespace peakrss {
void reset();
long long kib();
long long nowKib(); // VmRSS
} // namespace peakrss

} // namespace benchshop
