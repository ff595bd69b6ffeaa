# Runs at install time, after the program is in place: the link in <bindir> and the desktop entry.
# DESTDIR only moves where the files land; the entry names the program by its final path.
set(bin_link "${CMAKE_INSTALL_PREFIX}/${QUILLMARK_BINDIR}/quillmark")
set(staged_link "$ENV{DESTDIR}${bin_link}")
message(STATUS "Installing: ${staged_link} -> ${QUILLMARK_LINK_TARGET}")
get_filename_component(staged_bindir "${staged_link}" DIRECTORY)
file(MAKE_DIRECTORY "${staged_bindir}")
file(REMOVE "${staged_link}")
file(CREATE_LINK "${QUILLMARK_LINK_TARGET}" "${staged_link}" SYMBOLIC)

# Exec takes a quoted path; inside the quotes '"', '`', '$' and '\' need a backslash, and the
# backslash itself is doubled once more by the entry's string escaping.
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\\\\\1" QUILLMARK_EXEC "${bin_link}")
set(QUILLMARK_EXEC "\"${QUILLMARK_EXEC}\"")
set(desktop_entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${QUILLMARK_DATADIR}/applications/quillmark.desktop")
message(STATUS "Installing: ${desktop_entry}")
configure_file("${QUILLMARK_DESKTOP_TEMPLATE}" "${desktop_entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${staged_link}" "${desktop_entry}")

# Installed straight into its prefix, the license file type is made known at once; a package build
# (DESTDIR) leaves that to the package's own triggers.
find_program(QUILLMARK_UPDATE_MIME_DATABASE update-mime-database)
if("$ENV{DESTDIR}" STREQUAL "" AND QUILLMARK_UPDATE_MIME_DATABASE)
    execute_process(COMMAND "${QUILLMARK_UPDATE_MIME_DATABASE}" "${CMAKE_INSTALL_PREFIX}/${QUILLMARK_DATADIR}/mime"
                    RESULT_VARIABLE mime_status OUTPUT_QUIET ERROR_QUIET)
    if(NOT mime_status EQUAL 0)
        message(STATUS "update-mime-database failed (${mime_status}); the license file type is known after the next update")
    endif()
endif()
