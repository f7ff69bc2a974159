# The Debian package: `cmake --build build --target package` makes build/quiltora_VERSION_ARCH.deb
# from what `cmake --install` installs, its dependencies computed from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quiltora)
set(CPACK_PACKAGE_VENDOR "Quiltora")
set(CPACK_PACKAGE_CONTACT "Quiltora developers <quiltora@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture tiler: a grid of copies of one picture")
# The lines as dpkg shows them: under 80 characters, a lone "." between paragraphs.
set(CPACK_PACKAGE_DESCRIPTION [[
Quiltora loads a picture (BMP, JPEG, icon or metafile), lays copies of it
side by side and one under another, scales the sheet to an exact size by
nearest-neighbour sampling if wanted, and saves it as a BMP file.
.
The quiltora-tile command does the same from the command line, reads PNG,
TIFF, WebP and GIF too, writes PNG, JPEG, TIFF and WebP too, and streams
sheets too large for memory straight to the file.]])
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders such as /usr/share belong to the base system; the package lists only its own files.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Stripped as Debian strips programs: without the compiler's .comment and .note sections too.
set(quiltora_programs quiltora-tile)
if(TARGET quiltora)
  list(APPEND quiltora_programs quiltora)
endif()
foreach(program IN LISTS quiltora_programs)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endforeach()
include(CPack)
