# SPDX-License-Identifier: AGPL-3.0-or-later
# What `cmake --install` puts where, and the packages CPack makes of it: a
# Debian package on Linux, a ZIP archive of the product on Windows.

set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VENDOR "Pexa")
# Three parts: the fourth of the project's version is the Windows file
# version's build number, which no package version carries.
set(CPACK_PACKAGE_VERSION
  "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
# The version is typed once, in project(); the Debian changelog carries it
# too, as a changelog must, and its newest entry has to agree.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog pexa_changelog_top LIMIT_COUNT 1)
if(NOT pexa_changelog_top MATCHES "^[a-z0-9][a-z0-9.+-]* \\(([^)]+)\\)")
  message(FATAL_ERROR "packaging/debian/changelog: no version in its first line")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "packaging/debian/changelog's newest entry is version ${CMAKE_MATCH_1}, "
    "the project is ${CPACK_PACKAGE_VERSION}: add an entry for ${CPACK_PACKAGE_VERSION}")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quillora printer plug-in: PDF print jobs to Group 4 TIFF")
set(CPACK_PACKAGE_CONTACT "Pexa <pexa-plugins@pexa.invalid>")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_BINARY_DIR}/packages")

if(WIN32)
  # The product is the one executable: the host's plug-in folder takes it
  # as it is, and the archive says how.
  install(TARGETS PexaPluginPdfToImage RUNTIME DESTINATION .)
  # The archive's README names the version it comes with; its title is
  # underlined to its own length.
  set(PEXA_README_TITLE "${PROJECT_NAME} ${CPACK_PACKAGE_VERSION} for Windows")
  string(LENGTH "${PEXA_README_TITLE}" pexa_title_length)
  string(REPEAT "=" ${pexa_title_length} PEXA_README_RULE)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
    ${PROJECT_BINARY_DIR}/packaging/README.txt @ONLY)
  # The program is AGPL-3.0-or-later: the licence travels with it.
  install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(pexa_windows_arch win32)
  else()
    set(pexa_windows_arch win64)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${CPACK_PACKAGE_VERSION}-${pexa_windows_arch}")
  include(CPack)
  return()
endif()

install(TARGETS PexaPluginPdfToImage pexareg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Modules, not libraries: nothing links them, so they carry no executable bit.
install(TARGETS pexa_qt_ui pexaport LIBRARY DESTINATION ${PEXA_INSTALL_MODULEDIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/register_ghostscript.sh
  DESTINATION ${PEXA_INSTALL_HELPERDIR} RENAME register-ghostscript)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/ARCHITECTURE.md ${PROJECT_SOURCE_DIR}/docs/PORT_COMPONENT.md
  ${PROJECT_SOURCE_DIR}/docs/dialog_posix_cleared.png
  ${PROJECT_SOURCE_DIR}/docs/dialog_posix_checked.png
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# A package whose version has no Debian revision is a native one: its
# changelog is changelog.gz, compressed without a time stamp so that the
# same sources give the same package.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
    > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
add_custom_target(pexa_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The sample print job: the PDFs that Ghostscript makes of samples/*.ps.
find_program(PEXA_GS gs)
if(PEXA_GS)
  file(GLOB pexa_sample_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/samples/*.ps)
  set(pexa_sample_pdfs)
  foreach(ps IN LISTS pexa_sample_sources)
    get_filename_component(stem ${ps} NAME_WE)
    set(pdf ${PROJECT_BINARY_DIR}/samples/${stem}.pdf)
    # SOURCE_DATE_EPOCH fixes the dates Ghostscript writes into the PDF.
    add_custom_command(OUTPUT ${pdf}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/samples
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1797292800
        ${PEXA_GS} -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o ${pdf} ${ps}
      DEPENDS ${ps} VERBATIM)
    list(APPEND pexa_sample_pdfs ${pdf})
  endforeach()
  add_custom_target(pexa_samples ALL DEPENDS ${pexa_sample_pdfs})
  install(FILES ${pexa_sample_pdfs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
elseif(PEXA_INSTALLED_LAYOUT)
  message(FATAL_ERROR "gs is needed to make the sample job's PDFs (package ghostscript)")
endif()

# The Debian package. Its maintainer scripts register the system's
# Ghostscript in the machine-wide store and take that registration back.
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_NAME "${PEXA_PACKAGE_NAME}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no linker entry names them: the interpreter, the
# files it reads (its resources and fonts), the command that says where
# they are, and the spooler's library. (Qt's platform plug-ins come with
# libqt6gui6, which the Qt module links.)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libgs10, libgs10-common, fonts-urw-base35, ghostscript, libcups2")
# CPack puts the summary in front as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "After a print job, Quillora starts the plug-in with the printer, the job
folder and the job's PDF files. It turns each PDF into one multi-page TIFF
file with CCITT Group 4 compression at 300 dpi, using the Ghostscript
library. It also registers itself with every Quillora printer, removes that
registration, and shows a dialog for choosing a printer's output folder.

On Linux the settings live in a registry store of its own (pexareg edits
it); the package registers the system's Ghostscript there.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
  ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
