# Installation under a normal prefix and the Debian package.
#
#   bin/velaglance, bin/velaimage
#   lib/<arch>/vela/libVelaImage.so     private: the viewer binds it by path
#   lib/<arch>/vela/libVelaImageExif.so its EXIF module, loaded by it on first use
#   share/applications/velaglance.desktop
#   share/icons/hicolor/<size>/apps/velaglance.png, scalable/apps/velaglance.svg
#   share/icons/hicolor/scalable/mimetypes/velaglance-<family>.svg (per-type icons)
#   share/mime/packages/velaglance.xml
#   share/man/man1/velaimage.1
include(GNUInstallDirs)
# Installing and packaging take the files that are built and do not build the
# whole project (tests included) first: vela_install_parts builds what is installed.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(VELA_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/vela)
file(RELATIVE_PATH VELA_LIBRARY_DIR_FROM_BIN ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${VELA_PRIVATE_LIBDIR})
target_compile_definitions(vela_viewer PRIVATE VELA_LIBRARY_DIR_FROM_BIN="${VELA_LIBRARY_DIR_FROM_BIN}")
set_target_properties(velaimage PROPERTIES INSTALL_RPATH "$ORIGIN/${VELA_LIBRARY_DIR_FROM_BIN}")

install(TARGETS velaglance velaimage RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Copied as a plain file: the viewer checks the library's digest against the
# value of this build, so the install step must not rewrite or strip it.
install(FILES $<TARGET_FILE:VelaImage> $<TARGET_FILE:VelaImageExif> DESTINATION ${VELA_PRIVATE_LIBDIR})

# The optional Flash component, loaded by the viewer from <private libdir>/velaflash.
if(TARGET VelaFlash)
  install(TARGETS VelaFlash LIBRARY DESTINATION ${VELA_PRIVATE_LIBDIR}/velaflash)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/velaflash/ruffle DESTINATION ${VELA_PRIVATE_LIBDIR}/velaflash)
endif()

set(VELA_RES ${PROJECT_SOURCE_DIR}/resources)
# Found on PATH, so one entry serves /usr and /usr/local alike.
set(VELA_DESKTOP_EXEC "velaglance %F")
set(VELA_DESKTOP_TRYEXEC "velaglance")
configure_file(${VELA_RES}/velaglance.desktop.in ${CMAKE_BINARY_DIR}/share/applications/velaglance.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/share/applications/velaglance.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VELA_RES}/mime/velaglance.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${VELA_RES}/man/velaimage.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The program icon: the SVG, and PNGs at the usual sizes drawn from it.
add_executable(vela_iconrender ${VELA_RES}/IconRender.cpp)
target_link_libraries(vela_iconrender PRIVATE Qt6::Gui Qt6::Svg)
set_target_properties(vela_iconrender PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set(VELA_ICON_PNGS)
foreach(size 16 22 24 32 48 64 128 256)
  set(png ${CMAKE_BINARY_DIR}/share/icons/hicolor/${size}x${size}/apps/velaglance.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share/icons/hicolor/${size}x${size}/apps
    COMMAND vela_iconrender ${VELA_RES}/icons/velaglance.svg ${size} ${png}
    DEPENDS vela_iconrender ${VELA_RES}/icons/velaglance.svg VERBATIM)
  list(APPEND VELA_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(vela_icons ALL DEPENDS ${VELA_ICON_PNGS})
add_custom_target(vela_install_parts DEPENDS velaglance velaimage VelaImage VelaImageExif vela_icons)
if(TARGET VelaFlash)
  add_dependencies(vela_install_parts VelaFlash)
endif()
install(FILES ${VELA_RES}/icons/velaglance.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The per-type icons of the association classes: a page with the family's
# colour and name. Written into the build tree where the program looks for
# them (bin/../share/...), the same place relative to an installed program.
set(VELA_TYPE_ICON_DIR ${CMAKE_BINARY_DIR}/share/icons/hicolor/scalable/mimetypes)
set(VELA_TYPE_ICONS
  "bmp|BMP|#3c78d8" "jpg|JPG|#e06c1f" "jp2|JP2|#c0392b" "tga|TGA|#8e44ad" "tif|TIF|#16a085"
  "pxm|PNM|#7f8c8d" "wbmp|WBMP|#34495e" "sgi|SGI|#2c3e50" "psd|PSD|#2471a3" "raw|RAW|#404040"
  "gif|GIF|#27ae60" "png|PNG|#1e8449" "swf|SWF|#b03a2e" "psp|PSP|#d4ac0d" "pcx|PCX|#6c3483"
  "dcx|DCX|#5b2c6f" "pcd|PCD|#ca6f1e" "wmf|WMF|#1f618d" "emf|EMF|#117864" "ico|ICO|#7d6608"
  "cur|CUR|#784212" "none|IMG|#808b96")
file(MAKE_DIRECTORY ${VELA_TYPE_ICON_DIR})
foreach(row ${VELA_TYPE_ICONS})
  string(REPLACE "|" ";" f "${row}")
  list(GET f 0 family)
  list(GET f 1 label)
  list(GET f 2 colour)
  file(CONFIGURE OUTPUT ${VELA_TYPE_ICON_DIR}/velaglance-${family}.svg @ONLY CONTENT
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">
  <path d=\"M12 4 H42 L54 16 V60 H12 Z\" fill=\"#ffffff\" stroke=\"#9aa3ad\" stroke-width=\"2\"/>
  <path d=\"M42 4 V16 H54\" fill=\"#dfe4ea\" stroke=\"#9aa3ad\" stroke-width=\"2\"/>
  <rect x=\"6\" y=\"34\" width=\"44\" height=\"18\" rx=\"3\" fill=\"@colour@\"/>
  <text x=\"28\" y=\"48\" font-family=\"sans-serif\" font-weight=\"bold\" font-size=\"12\" text-anchor=\"middle\" fill=\"#ffffff\">@label@</text>
</svg>
")
endforeach()
install(DIRECTORY ${VELA_TYPE_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes
        FILES_MATCHING PATTERN "velaglance-*.svg")

# The Debian package: cpack -G DEB in the build folder (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vela)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vela developers <vela@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fast picture viewer and image codec library")
set(CPACK_PACKAGE_DESCRIPTION "Halo压缩图片查看器 (velaglance): a picture viewer for the desktop, with
 the libVelaImage codec library and its command-line front velaimage.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libVelaImage.so is the package's own library: shlibdeps resolves velaimage's
# link to it here instead of asking for another package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# Not seen by shlibdeps: Qt's window-system plugin, the MIME database the
# package's types go into.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, shared-mime-info")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "desktop-file-utils, hicolor-icon-theme, fonts-noto-cjk")
set(CPACK_STRIP_FILES OFF)
include(CPack)
