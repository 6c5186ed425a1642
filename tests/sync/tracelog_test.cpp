// The developer's trace (recebe.sql, recebe.turn): silent unless its rules enable it, and then one line per statement
// and per turn, without the logins' passwords or the statements' bound values.

#include "support/salerows.h"
#include "support/shopfixture.h"

#include <QLoggingCategory>
#include <gtest/gtest.h>
#include <mutex>

using testsupport::addSale;
using testsupport::ShopFixture;

namespace {

// Every message of the recebe.* categories while it lives; the others go where they went.
class TraceCapture final {
public:
    TraceCapture()
    {
        s_capture = this;
        m_previous = qInstallMessageHandler(&TraceCapture::handle);
    }
    ~TraceCapture()
    {
        qInstallMessageHandler(m_previous);
        s_capture = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }

    QStringList lines(const char* category) const
    {
        const std::lock_guard lock(m_lock);
        return m_lines.value(QLatin1String(category));
    }
    QStringList all() const
    {
        const std::lock_guard lock(m_lock);
        QStringList out;
        for (const QStringList& lines : m_lines)
            out += lines;
        return out;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        const QLatin1String category(context.category ? context.category : "");
        if (s_capture && category.startsWith(QLatin1String("recebe."))) {
            const std::lock_guard lock(s_capture->m_lock);
            s_capture->m_lines[category].append(message);
            return;
        }
        if (s_capture && s_capture->m_previous)
            s_capture->m_previous(type, context, message);
    }

    static inline TraceCapture* s_capture = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_lock;
    QHash<QString, QStringList> m_lines;
};

// A cycle that moves a sale: nothing traced by default; with "recebe.*=true" the PDV's statements with the database
// they go to, the commits, and the turn's line, and neither the password nor a bound value (the sale's number 4711 is
// bound, never part of a statement's text).
TEST(Trace, SilentUnlessEnabledThenEachStatementAndTurnWithoutSecrets)
{
    TraceCapture capture;
    ShopFixture shop;
    shop.registerPdv(1, QStringLiteral("CAIXA 01"));
    addSale(shop.pdv, 4711);
    shop.connect();
    shop.cycle();
    EXPECT_TRUE(capture.all().isEmpty()) << capture.all().join(u'\n').toStdString();

    addSale(shop.pdv, 4712);
    QLoggingCategory::setFilterRules(QStringLiteral("recebe.*=true"));
    shop.cycle();
    const QStringList statements = capture.lines("recebe.sql");
    const QString pdvDatabase = shop.parts().connections().pdv().database();
    auto tracedOn = [&](const QString& database, const QString& text) {
        return std::any_of(statements.begin(), statements.end(), [&](const QString& line) {
            return line.startsWith(database + QStringLiteral(" | ")) && line.contains(text);
        });
    };
    EXPECT_TRUE(tracedOn(pdvDatabase, QStringLiteral("FROM MOV_VENDAS"))) << statements.join(u'\n').toStdString();
    EXPECT_TRUE(tracedOn(shop.parts().connections().central().database(), QStringLiteral("INSERT INTO MOV_VENDAS")));
    EXPECT_TRUE(tracedOn(pdvDatabase, QStringLiteral("| COMMIT")));
    const QStringList turns = capture.lines("recebe.turn");
    ASSERT_EQ(turns.size(), 1) << turns.join(u'\n').toStdString();
    EXPECT_TRUE(turns[0].startsWith(QStringLiteral("PDV 1 | Sincronizado: "))) << turns[0].toStdString();
    EXPECT_TRUE(turns[0].contains(QStringLiteral("1 vendas"))) << turns[0].toStdString();
    for (const QString& line : capture.all()) {
        EXPECT_FALSE(line.contains(testsupport::Credentials::get().password)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("4712"))) << line.toStdString();
    }
}

} // namespace
