#pragma once

#include <QStringList>

namespace testsupport {

class ShopDatabases;

// A PDV with sales 1..n, each with two items of product 100 (one and two units), a receivable, a settlement and a
// cheque whose codes name their sale; the product's stock starts at 100000.
void fillSales(ShopDatabases& shop, int n);

// Every sale central once, its rows under its own central key, the stock lowered once for every item, every PDV row
// marked. `reported`: the message boxes of a statement the runners reported and went past, which may leave out its
// own effect (a refused cheque, one item's stock).
void expectEverySaleOnce(ShopDatabases& shop, int n, const QStringList& reported = {});

} // namespace testsupport
