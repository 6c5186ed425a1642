# recebe_strict: what every target of the project is compiled with, linked PRIVATE by each library and executable of
# src/, tests/ and bench/ (so a new target states it, and a target from elsewhere is not forced into it).
#
# Qt's strict defines make every conversion between bytes and text say its encoding, so no text reaches a QString
# through an implicit (and, for the operator's Portuguese, wrong) Latin-1 or local-8-bit guess:
#   QT_NO_CAST_FROM_ASCII        no const char* / QByteArray to QString: QStringLiteral, u"..."_s or QLatin1String
#   QT_NO_CAST_TO_ASCII          no QString to const char*: toUtf8(), toLatin1(), qPrintable()
#   QT_NO_CAST_FROM_BYTEARRAY    no QByteArray to const char*: constData()
#   QT_NO_URL_CAST_FROM_STRING   no QString to QUrl: QUrl(text) or QUrl::fromLocalFile(path)
#   QT_NO_NARROWING_CONVERSIONS_IN_CONNECT  a signal's argument may not narrow into the slot's parameter
#   QT_NO_KEYWORDS               no signals/slots/emit macros: Q_SIGNALS, Q_SLOTS, Q_EMIT (they clash with other code)
# Not here: QT_STRICT_ITERATORS, which Qt 6 dropped (its containers' iterators are always the strict kind), and
# QT_USE_QSTRINGBUILDER: with it a + b is a QStringBuilder, not a QString, so a sum handed to a QVariant or to ?: does
# not compile, and GCC 12 warns (-Wmaybe-uninitialized) inside Qt's own QStringBuilder code inlined into ours.
# -pedantic: ISO C++ only, no GNU extensions (variable-length arrays, empty-statement semicolons at namespace scope).
add_library(recebe_strict INTERFACE)
target_compile_definitions(recebe_strict INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_KEYWORDS)
target_compile_options(recebe_strict INTERFACE -pedantic)
