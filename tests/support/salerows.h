#pragma once

#include "db/connection.h"

#include <QList>
#include <QVariantMap>

namespace testsupport {

class TestDatabase;

// Sales and items on a PDV, written through a connection of the test's own. A sale is ready unless told otherwise
// (SERIE "1", ORDEM "A", TOTAL 10.00, PRONTO 1, SINCRONIZADO 0); an item sells one unit of product 100 for 10.00.
// The columns given replace or add to those; every other column stays null.
void addSale(fb::Connection& pdv, int codVenda, const QVariantMap& columns = {});
void addItem(fb::Connection& pdv, int codSubvenda, int codVenda, const QVariantMap& columns = {});
void addSale(TestDatabase& pdv, int codVenda, const QVariantMap& columns = {});
void addItem(TestDatabase& pdv, int codSubvenda, int codVenda, const QVariantMap& columns = {});

} // namespace testsupport
