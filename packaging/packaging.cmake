# What an installation holds besides the program, and the Debian package: cpack -G DEB from the build folder.

install(FILES ${CMAKE_CURRENT_LIST_DIR}/sincronizador-recebe.service DESTINATION lib/systemd/system)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/sincronizador-recebe.desktop DESTINATION share/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/sincronizador-recebe.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/sincronizador-recebe-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME sincronizador-recebe.png)
endforeach()
# The script that creates the ledger of received rows, for a database administrator when the program's login may not.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/sql/sinc_recebidos.sql DESTINATION share/sincronizador-recebe)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/01.INI.exemplo ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION share/doc/sincronizador-recebe)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sincronizador-recebe)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sincronizador de Dados Veltrix - Recebe: PDV sales into the central database")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Walks the point-of-sale terminals registered in the shop's central Firebird database and moves their "
       "finished sales, items, receivables, cheques, voided NFC-e ranges and cash book into it. Runs as a window "
       "with a tray icon, or as the systemd service sincronizador-recebe.")
set(CPACK_PACKAGE_CONTACT "Veltrix <suporte@veltrix.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the program links (libfbclient2, the Qt 6 libraries, libc) come from dpkg-shlibdeps; the window also
# needs Qt's platform plugins and Qt's own Portuguese texts (dialog buttons, file dialogs), the history its SQLite
# driver, which no library link names, and the maintainer scripts need adduser.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, libqt6sql6-sqlite, adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
