# Extra settings of the web-view shell (zv_shell is made in targets.cmake).
# The host backend needs GTK 3, WebKitGTK 4.1 and the Brotli decoder.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZV_SHELL_GTK REQUIRED IMPORTED_TARGET
                    gtk+-3.0 webkit2gtk-4.1 libbrotlidec)
  target_link_libraries(zv_shell PRIVATE PkgConfig::ZV_SHELL_GTK)

  # The page's channel lives in the engine's web processes: an extension that
  # the engine loads from a folder beside the program (channel.h). It takes
  # the URL code of the shell library, which therefore is position-independent.
  set_target_properties(zv_base zv_platform zv_shell PROPERTIES POSITION_INDEPENDENT_CODE ON)
  pkg_check_modules(ZV_WEB_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
  # zv_web_extension(<target> <folder> [definitions...])
  function(zv_web_extension name folder)
    add_library(${name} MODULE ${ZV_WEB_PROCESS_SOURCES})
    target_link_libraries(${name} PRIVATE zv_shell PkgConfig::ZV_WEB_EXTENSION)
    target_compile_definitions(${name} PRIVATE ${ARGN})
    # Only what it uses: never the UI process's libraries that the shell
    # library names.
    target_link_options(${name} PRIVATE -Wl,--as-needed -Wl,--no-undefined -Wl,--exclude-libs,ALL)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME zv_web_extension PREFIX lib
                          LIBRARY_OUTPUT_DIRECTORY "${folder}" CXX_VISIBILITY_PRESET hidden
                          VISIBILITY_INLINES_HIDDEN ON)
  endfunction()
  zv_web_extension(zv_web_extension "${CMAKE_BINARY_DIR}/web-extensions")
  install(TARGETS zv_web_extension LIBRARY DESTINATION lib/zenvora/web-extensions)
endif()
