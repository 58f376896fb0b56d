# The Debian package: what gets installed where, and its control fields.
# `cpack -G DEB` in a configured build folder writes vorlane_<version>_<arch>.deb
# (scripts/package.sh does this for build/release).

# The bundle's metadata.
set(VORLANE_IDENTIFIER "vorlane")  # the per-user folders' name
set(VORLANE_APP_ID "io.github.vorlane.vorlane")  # desktop entry, icons and metainfo; the window's application id
set(VORLANE_WM_CLASS "Vorlane")  # the window's X11 class
set(VORLANE_AUTHOR_NAME "Vorlane developers")
set(VORLANE_AUTHOR "${VORLANE_AUTHOR_NAME} <vorlane@example.org>")
set(VORLANE_DESCRIPTION "Downloads the photos, videos and GIFs an X account posted")
set(VORLANE_DESCRIPTION_ZH "下载 X 账号发布的图片、视频和 GIF")
set(VORLANE_LONG_DESCRIPTION [[
Vorlane finds the photos, videos and GIFs an X account has posted and
downloads them with aria2. You sign in with the session cookies of X's web
site, search an account, browse its media and download single items or
everything it posted over a date range.]])
string(STRIP "${VORLANE_LONG_DESCRIPTION}" VORLANE_LONG_DESCRIPTION)
set(VORLANE_HOMEPAGE "https://github.com/vorlane/vorlane")
set(VORLANE_LICENSE "LicenseRef-proprietary")
set(VORLANE_RELEASE_DATE "2026-12-17")

set(VORLANE_PACKAGING_DIR "${CMAKE_CURRENT_BINARY_DIR}/packaging")
execute_process(COMMAND date -u -R -d "${VORLANE_RELEASE_DATE}" OUTPUT_VARIABLE VORLANE_RELEASE_TIME
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/bundle.h.in" "${GENERATED_DIR}/bundle.h" @ONLY)
target_include_directories(vorlane_core PRIVATE "${GENERATED_DIR}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/vorlane.desktop.in" "${VORLANE_PACKAGING_DIR}/${VORLANE_APP_ID}.desktop" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/vorlane.metainfo.xml.in"
  "${VORLANE_PACKAGING_DIR}/${VORLANE_APP_ID}.metainfo.xml" @ONLY)

string(SUBSTRING "${VORLANE_RELEASE_DATE}" 0 4 VORLANE_RELEASE_YEAR)
configure_file("${CMAKE_CURRENT_LIST_DIR}/copyright.in" "${VORLANE_PACKAGING_DIR}/copyright" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/changelog.in" "${VORLANE_PACKAGING_DIR}/changelog" @ONLY)
execute_process(COMMAND gzip -9 -n -c "${VORLANE_PACKAGING_DIR}/changelog" OUTPUT_FILE "${VORLANE_PACKAGING_DIR}/changelog.gz"
  COMMAND_ERROR_IS_FATAL ANY)

# The program lives in a private folder with its extension and the link to
# Debian's aria2c; /usr/bin/vorlane links to it, and the program finds that
# folder through the link.
set(VORLANE_LIB_DIR "lib/vorlane")
file(MAKE_DIRECTORY "${VORLANE_PACKAGING_DIR}/links")
file(CREATE_LINK "../${VORLANE_LIB_DIR}/vorlane" "${VORLANE_PACKAGING_DIR}/links/vorlane" SYMBOLIC)
file(CREATE_LINK "/usr/bin/aria2c" "${VORLANE_PACKAGING_DIR}/links/aria2c" SYMBOLIC)

install(TARGETS vorlane RUNTIME DESTINATION "${VORLANE_LIB_DIR}")
install(TARGETS vorlane_web_process LIBRARY DESTINATION "${VORLANE_LIB_DIR}/web-process")
install(FILES "${VORLANE_PACKAGING_DIR}/links/aria2c" DESTINATION "${VORLANE_LIB_DIR}")
install(FILES "${VORLANE_PACKAGING_DIR}/links/vorlane" DESTINATION bin)
install(FILES "${VORLANE_PACKAGING_DIR}/${VORLANE_APP_ID}.desktop" DESTINATION share/applications)
install(FILES "${VORLANE_PACKAGING_DIR}/${VORLANE_APP_ID}.metainfo.xml" DESTINATION share/metainfo)
install(FILES "${VORLANE_PACKAGING_DIR}/copyright" "${VORLANE_PACKAGING_DIR}/changelog.gz" DESTINATION share/doc/vorlane)
install(FILES "${CMAKE_CURRENT_LIST_DIR}/lintian-overrides" DESTINATION share/lintian/overrides RENAME vorlane)
foreach(icon "32x32:32x32" "128x128:128x128" "256x256:128x128@2x")
  string(REPLACE ":" ";" icon "${icon}")
  list(GET icon 0 size)
  list(GET icon 1 source)
  install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/icons/${source}.png"
    DESTINATION "share/icons/hicolor/${size}/apps" RENAME "${VORLANE_APP_ID}.png")
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlane)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${VORLANE_AUTHOR}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORLANE_AUTHOR}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VORLANE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${VORLANE_DESCRIPTION}\n${VORLANE_LONG_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS aria2)
include(CPack)
