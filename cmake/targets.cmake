# The shell and the program's own code. Each library exists once its folder
# has sources, so a part that has not landed yet stays out of the build.

# --- web-view shell (portable core + one backend) ---------------------------
zv_collect_sources(ZV_SHELL_SOURCES src/shell)
if(WIN32)
  zv_collect_sources(ZV_SHELL_BACKEND_SOURCES src/shell/win)
else()
  zv_collect_sources(ZV_SHELL_BACKEND_SOURCES src/shell/gtk)
endif()
if(ZV_SHELL_SOURCES)
  add_library(zv_shell STATIC ${ZV_SHELL_SOURCES} ${ZV_SHELL_BACKEND_SOURCES})
  target_link_libraries(zv_shell PUBLIC zv_platform)
  include(cmake/shell.cmake OPTIONAL)
endif()

# --- the program: app, config, downloads, services ---------------------------
set(ZV_PROGRAM_SOURCES "")
foreach(dir src/app src/config src/downloads src/services)
  zv_collect_sources(dir_sources ${dir})
  list(APPEND ZV_PROGRAM_SOURCES ${dir_sources})
endforeach()
if(ZV_PROGRAM_SOURCES)
  add_library(zv_program STATIC ${ZV_PROGRAM_SOURCES})
  target_link_libraries(zv_program PUBLIC zv_platform)
  if(TARGET zv_shell)
    target_link_libraries(zv_program PUBLIC zv_shell)
  endif()
  include(cmake/program.cmake OPTIONAL)
endif()
