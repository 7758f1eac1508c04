# Compresses a file for installation the way Debian wants its manual pages and
# changelogs: best compression, and no name or time in the header, so that the
# same source always gives the same bytes.
function(varnel_gzip source output)
  find_program(GZIP_PROGRAM gzip REQUIRED)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${GZIP_PROGRAM} ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()
