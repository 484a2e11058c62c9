# Header-only libraries (nlohmann-json) come from Debian's
# packages. The windows build must not see the host's /usr/include as a whole,
# so it gets a folder that links to exactly these headers and nothing else.
add_library(zv_header_deps INTERFACE)
if(WIN32)
  set(ZV_HEADER_DIR "${CMAKE_BINARY_DIR}/header-deps")
  file(MAKE_DIRECTORY "${ZV_HEADER_DIR}")
  foreach(entry nlohmann)
    if(NOT EXISTS "${ZV_HEADER_DIR}/${entry}")
      file(CREATE_LINK "/usr/include/${entry}" "${ZV_HEADER_DIR}/${entry}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(zv_header_deps SYSTEM INTERFACE "${ZV_HEADER_DIR}")
else()
  find_package(nlohmann_json 3.11 REQUIRED)
  target_link_libraries(zv_header_deps INTERFACE nlohmann_json::nlohmann_json)
endif()

# System libraries the platform layer calls into.
add_library(zv_platform_libs INTERFACE)
if(WIN32)
  target_link_libraries(zv_platform_libs INTERFACE
    ws2_32 iphlpapi bcrypt ole32 oleaut32 shell32 shlwapi advapi32 user32 gdi32 uuid wintrust
    windowscodecs comctl32 crypt32)
else()
  find_package(Threads REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZV_LIBPNG REQUIRED IMPORTED_TARGET libpng)
  pkg_check_modules(ZV_X11 REQUIRED IMPORTED_TARGET x11)
  # Host names to ASCII for the URL parser.
  pkg_check_modules(ZV_IDN2 REQUIRED IMPORTED_TARGET libidn2)
  target_link_libraries(zv_platform_libs INTERFACE Threads::Threads
                        PkgConfig::ZV_LIBPNG PkgConfig::ZV_X11 PkgConfig::ZV_IDN2)
endif()

# The drag of a file out of the window: OLE on windows, a GTK drag on the host.
add_library(zv_platform_drag_libs INTERFACE)
if(NOT WIN32)
  pkg_check_modules(ZV_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  target_link_libraries(zv_platform_drag_libs INTERFACE PkgConfig::ZV_GTK)
endif()
