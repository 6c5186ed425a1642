#include "sync/cycle/pdvaddress.h"

#include "sync/panes/logformat.h"

#include <algorithm>

namespace recebe {

namespace {

// A control character (C0, DEL, C1), or a blank of any kind (the line and paragraph separators included).
bool breaksHost(QChar c)
{
    return c.category() == QChar::Other_Control || c.isSpace();
}

} // namespace

PdvAddress PdvAddress::of(const QString& ipText)
{
    PdvAddress address;
    address.m_text = ipText;
    QStringView core(ipText);
    while (!core.isEmpty() && core.front() == u' ')
        core = core.mid(1);
    while (!core.isEmpty() && core.back() == u' ')
        core.chop(1);
    if (core.isEmpty() || std::any_of(core.begin(), core.end(), breaksHost)) {
        address.m_kind = Kind::Invalid;
        return address;
    }
    if (digitsOnly(core.toString()).isEmpty()) {
        address.m_kind = Kind::NoDigit;
        return address;
    }
    address.m_kind = Kind::Host;
    address.m_host = core.toString();
    return address;
}

} // namespace recebe
