# kalvoset_gzip(SOURCE OUTPUT): OUTPUT is SOURCE compressed as Debian wants
# its manual pages and changelogs: best compression, and no name or time
# stamp in the header, so the same source always gives the same bytes.
# OUTPUT appears whole or not at all: a gzip that fails or is stopped
# leaves no short file that a later build would take as current.
find_program(GZIP gzip REQUIRED)

function(kalvoset_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${GZIP} -9 -n -c ${source} > ${output}.part
    COMMAND ${CMAKE_COMMAND} -E rename ${output}.part ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${output}"
    VERBATIM)
endfunction()
