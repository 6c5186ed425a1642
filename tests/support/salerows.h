#pragma once

#include "db/connection.h"
#include "rows.h"

#include <QList>
#include <QVariantMap>

namespace testsupport {

// Sales and items on a PDV, written through a connection of the test's own. A sale is ready unless told otherwise
// (SERIE "1", ORDEM "A", TOTAL 10.00, PRONTO 1, SINCRONIZADO 0); an item sells one unit of product 100 for 10.00.
// The columns given replace or add to those; every other column stays null.
void addSale(fb::Connection& pdv, int codVenda, const QVariantMap& columns = {});
void addItem(fb::Connection& pdv, int codSubvenda, int codVenda, const QVariantMap& columns = {});
void addSale(TestDatabase& pdv, int codVenda, const QVariantMap& columns = {});
void addItem(TestDatabase& pdv, int codSubvenda, int codVenda, const QVariantMap& columns = {});

// Rows of the other PDV tables, as a whole turn finds them pending (voided ranges new, with a null flag).
Columns receivableRow(int codigo, const QVariant& venda, int parcelaTotal);
Columns settlementRow(int codigo, int venda);
Columns chequeRow(int codigo, int venda, const char* valor);
Columns voidedRangeRow(int codigo);
Columns cashEntryRow(int codigo, const QString& historico);

// The PDV tables the transfers mark.
const QStringList& pdvTables();

// A trigger of the test's own on the PDV table refuses the first `times` marks of the row whose `keyColumn` holds `key`
// (every mark when times is 0), with the message "marca recusada em <table> <key>".
void refuseMarks(TestDatabase& pdv, const QString& table, const QString& keyColumn, int key, int times);

} // namespace testsupport
