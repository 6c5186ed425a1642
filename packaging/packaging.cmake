# What an installation holds besides the program, and the Debian package: cpack -G DEB from the build folder.

install(FILES ${CMAKE_CURRENT_LIST_DIR}/sincronizador-recebe.service DESTINATION lib/systemd/system)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/sincronizador-recebe.desktop DESTINATION share/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/sincronizador-recebe.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/sincronizador-recebe-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME sincronizador-recebe.png)
endforeach()
# The script that creates the ledger of received rows, for a database administrator when the program's login may not;
# the role and grants of a login of the synchroniser's own, on the central database and on each PDV.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/sql/sinc_recebidos.sql ${CMAKE_CURRENT_LIST_DIR}/sql/sinc_reenvios.sql
              ${CMAKE_CURRENT_LIST_DIR}/sql/permissoes_central.sql
              ${CMAKE_CURRENT_LIST_DIR}/sql/permissoes_pdv.sql
        DESTINATION share/sincronizador-recebe)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/01.INI.exemplo ${CMAKE_SOURCE_DIR}/README.md
              ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
        DESTINATION share/doc/sincronizador-recebe)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/monitoramento/nagios-sincronizador-recebe.cfg
              ${CMAKE_CURRENT_LIST_DIR}/monitoramento/zabbix-sincronizador-recebe.conf
        DESTINATION share/doc/sincronizador-recebe/examples)

# The manual page and the Debian changelog carry the build's version, compressed as Debian wants them (gzip -9n: no
# name or time inside, so the same sources give the same bytes).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(RECEBE_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/sincronizador-recebe.1 ${RECEBE_PACKAGING_OUT}/sincronizador-recebe.1 @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${RECEBE_PACKAGING_OUT}/changelog @ONLY)
foreach(page sincronizador-recebe.1 changelog)
  add_custom_command(OUTPUT ${RECEBE_PACKAGING_OUT}/${page}.gz
                     COMMAND ${GZIP_PROGRAM} -9nf -k ${RECEBE_PACKAGING_OUT}/${page}
                     DEPENDS ${RECEBE_PACKAGING_OUT}/${page}
                     COMMENT "Compressing ${page}")
  list(APPEND RECEBE_COMPRESSED ${RECEBE_PACKAGING_OUT}/${page}.gz)
endforeach()
add_custom_target(packaging_pages ALL DEPENDS ${RECEBE_COMPRESSED})
install(FILES ${RECEBE_PACKAGING_OUT}/sincronizador-recebe.1.gz DESTINATION share/man/man1)
install(FILES ${RECEBE_PACKAGING_OUT}/changelog.gz DESTINATION share/doc/sincronizador-recebe)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sincronizador-recebe)
set(CPACK_PACKAGE_VERSION ${RECEBE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "moves the PDVs' sales and accounts into the shop's central database")
# Debian wants the lines of the long description within 80 columns; CPack puts the summary before them.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Sincronizador de Dados Veltrix - Recebe walks the point-of-sale terminals\n"
       "(PDVs) registered in the shop's central Firebird database and moves their\n"
       "finished sales with items and stock, receivables, settlements, cheques,\n"
       "voided NFC-e ranges and cash book into it, each row exactly once.\n"
       "It runs as a window with a tray icon, or as the systemd service\n"
       "sincronizador-recebe, which reports to systemd, monitoring tools\n"
       "(Nagios, Zabbix, Prometheus) and the journal.")
set(CPACK_PACKAGE_CONTACT "Veltrix <suporte@veltrix.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the program links (libfbclient2, the Qt 6 libraries, libc) come from dpkg-shlibdeps; the window also
# needs Qt's platform plugins and Qt's own Portuguese texts (dialog buttons, file dialogs), the history its SQLite
# driver, which no library link names, and the maintainer scripts need adduser and deb-systemd-helper
# (init-system-helpers).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-translations-l10n, libqt6sql6-sqlite, adduser, init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
