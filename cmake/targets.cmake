# The libraries of the program, one per folder of src/ (see sources.cmake).

zv_add_layer(base LINKS zv_header_deps)

# The drag of a file out of the window is a GTK drag on the host, so it is a
# library of its own that only the programs that drag link.
set(drag_regex "/file_drag_(posix|win)\\.cpp$")
zv_add_layer(platform EXCLUDE "${drag_regex}" LINKS zv_base zv_platform_libs)
zv_collect_sources(drag_sources src/platform)
list(FILTER drag_sources INCLUDE REGEX "${drag_regex}")
add_library(zv_platform_drag STATIC ${drag_sources})
target_link_libraries(zv_platform_drag PUBLIC zv_platform zv_platform_drag_libs)

# The web-view shell: its portable core and this target's backend.
if(WIN32)
  zv_add_layer(shell FOLDERS src/shell/win LINKS zv_platform)
  zv_collect_sources(other_backend src/shell/gtk)
else()
  zv_add_layer(shell FOLDERS src/shell/gtk LINKS zv_platform)
  zv_collect_sources(other_backend src/shell/win)
endif()
# The page's channel in the engine's web processes (host only; shell.cmake).
zv_collect_sources(ZV_WEB_PROCESS_SOURCES src/shell/gtk/web_process)
include(cmake/shell.cmake)

zv_add_layer(config LINKS zv_shell)
zv_add_layer(downloads LINKS zv_shell)
zv_add_layer(services LINKS zv_platform)
zv_add_layer(app LINKS zv_config zv_downloads zv_services zv_platform_drag)
include(cmake/program.cmake)
