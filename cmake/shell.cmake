# Extra settings of the web-view shell (zv_shell is made in targets.cmake).
# The host backend needs GTK 3, WebKitGTK 4.1 and the Brotli decoder.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZV_SHELL_GTK REQUIRED IMPORTED_TARGET
                    gtk+-3.0 webkit2gtk-4.1 libbrotlidec)
  target_link_libraries(zv_shell PRIVATE PkgConfig::ZV_SHELL_GTK)
endif()
