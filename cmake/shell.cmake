# Extra settings of the web-view shell (zv_shell is made in targets.cmake).
# The host backend needs GTK 3, WebKitGTK 4.1 and the Brotli decoder.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZV_SHELL_GTK REQUIRED IMPORTED_TARGET
                    gtk+-3.0 webkit2gtk-4.1 libbrotlidec)
  target_link_libraries(zv_shell PRIVATE PkgConfig::ZV_SHELL_GTK)

  # The page's channel lives in the engine's web processes: an extension that
  # the engine loads from a folder beside the program (channel.h). It is built
  # from its own sources and the few of the shell it uses (the URL code that
  # admits a page), not from the shell library: it runs in the engine's
  # process, which a sanitizer build cannot instrument, so it is built
  # without sanitizers and links only the engine's libraries.
  pkg_check_modules(ZV_WEB_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1 libidn2)
  set(ZV_WEB_EXTENSION_SOURCES ${ZV_WEB_PROCESS_SOURCES})
  foreach(f shell/page_admission shell/url shell/url_pattern platform/idna_posix
            platform/errors_posix base/utf base/hex base/error_text)
    list(APPEND ZV_WEB_EXTENSION_SOURCES "${PROJECT_SOURCE_DIR}/src/${f}.cpp")
  endforeach()
  # zv_web_extension(<target> <folder> [definitions...])
  function(zv_web_extension name folder)
    add_library(${name} MODULE ${ZV_WEB_EXTENSION_SOURCES})
    target_include_directories(${name} PRIVATE
      $<TARGET_PROPERTY:zv_shell,INTERFACE_INCLUDE_DIRECTORIES>)
    target_link_libraries(${name} PRIVATE PkgConfig::ZV_WEB_EXTENSION zv_header_deps)
    target_compile_definitions(${name} PRIVATE ${ARGN})
    target_compile_options(${name} PRIVATE -fno-sanitize=all)
    target_link_options(${name} PRIVATE -fno-sanitize=all -Wl,--as-needed -Wl,--no-undefined
                        -Wl,--exclude-libs,ALL)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME zv_web_extension PREFIX lib
                          LIBRARY_OUTPUT_DIRECTORY "${folder}" CXX_VISIBILITY_PRESET hidden
                          VISIBILITY_INLINES_HIDDEN ON)
  endfunction()
  zv_web_extension(zv_web_extension "${CMAKE_BINARY_DIR}/web-extensions")
  install(TARGETS zv_web_extension LIBRARY DESTINATION lib/zenvora/web-extensions)
endif()
