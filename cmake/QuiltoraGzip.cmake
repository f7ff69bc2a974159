# quiltora_install_gzipped(SOURCE DESTINATION): installs SOURCE (a file of the current source
# folder) compressed as Debian installs manual pages and changelogs, as DESTINATION/NAME.gz,
# NAME being SOURCE's file name. gzip -n keeps the original name and time out of the header, so
# that the same source always gives the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)

function(quiltora_install_gzipped source destination)
  get_filename_component(name "${source}" NAME)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${output}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    VERBATIM)
  add_custom_target(gzipped-${name} ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${destination})
endfunction()
