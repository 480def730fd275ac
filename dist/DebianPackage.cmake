# The Debian package: `cmake --build <build-dir> --target package` writes
# <build-dir>/zelvane_<version>_<arch>.deb from the install rules in dist/CMakeLists.txt.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zelvane Developers <dev@zelvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Lädt eine Datei in Teilen über zwei Wege gleichzeitig herunter")
set(CPACK_PACKAGE_DESCRIPTION
    "Zelvane holt eine Datei von einer HTTP-Adresse in nummerierten Teilen über
zwei Download-Threads zugleich, jeder auf Wunsch mit einem eigenen
HTTP-Proxy, so dass sich zwei Netzwege die Arbeit teilen. Ein Download lässt
sich zwischen zwei Teilen beenden und später aus seiner Projektdatei
fortsetzen.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

# The libraries come from the binary; Qt's SVG icon engine, a plugin no binary links to, is
# named here, as are the German texts of Qt's own dialogs, which the program works without.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS libqt6svg6)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)

# The install runs under the package's own prefix (/usr), so that the configuration file lands in
# /etc (dist/CMakeLists.txt), where dpkg keeps an administrator's changes to it across upgrades.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
file(WRITE ${CMAKE_BINARY_DIR}/debian-control/conffiles "/etc/zelvane.conf\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-control/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
