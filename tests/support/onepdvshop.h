#pragma once

#include "support/rows.h"
#include "support/shopfixture.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace testsupport {

// The fixture of the tests that drive one transfer on an open PDV turn: a shop whose register holds PDV 1,
// "CAIXA 01", at the PDV database's host, connected as the watchdog's first tick leaves it.
class OnePdvShop : public ::testing::Test {
protected:
    void SetUp() override
    {
        shop.registerPdv(1, QStringLiteral("CAIXA 01"));
        shop.connect();
    }

    // The PDV's row of `table` whose CODIGO is `codigo`; empty when there is none.
    QVariantMap pdvRow(const QString& table, int codigo)
    {
        const auto rows = selectRows(
            shop.pdv, QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE CODIGO = ?"), {codigo});
        return rows.isEmpty() ? QVariantMap() : rows.first();
    }
    // Every central row of `table`, by CODIGO.
    QList<QVariantMap> centralRows(const QString& table)
    {
        return selectRows(shop.central, QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY CODIGO"));
    }

    ShopFixture shop;
};

} // namespace testsupport
