# The folders of src/ are the layers of the program, each one library:
#   base -> platform -> shell -> config, downloads, services -> app -> main
# A layer sees the headers of its own folder and of the layers it links, and
# nothing else: each folder gets an include root of its own in the build tree
# that holds only that folder, so an include that runs upward or sideways
# does not compile.

# Collects the .cpp files of one folder for this target: foo_posix.cpp on the
# host, foo_win.cpp on windows, and every file without such an ending on both.
# Every file it sees, picked or not, counts as placed (see zv_check_sources).
function(zv_collect_sources out dir)
  file(GLOB all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  set(picked "")
  foreach(f IN LISTS all)
    get_filename_component(name "${f}" NAME_WE)
    if(name MATCHES "_win$")
      if(WIN32)
        list(APPEND picked "${f}")
      endif()
    elseif(name MATCHES "_posix$")
      if(NOT WIN32)
        list(APPEND picked "${f}")
      endif()
    else()
      list(APPEND picked "${f}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ZV_PLACED_SOURCES ${all})
  set(${out} "${picked}" PARENT_SCOPE)
endfunction()

# A library for the folder src/<layer> (and the given extra folders), whose
# headers are included as "<layer>/name.h", linking the layers below it.
function(zv_add_layer layer)
  cmake_parse_arguments(ARG "" "EXCLUDE" "FOLDERS;LINKS" ${ARGN})
  zv_collect_sources(sources "src/${layer}")
  foreach(folder IN LISTS ARG_FOLDERS)
    zv_collect_sources(more "${folder}")
    list(APPEND sources ${more})
  endforeach()
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  set(root "${CMAKE_BINARY_DIR}/layers/${layer}")
  file(MAKE_DIRECTORY "${root}")
  if(NOT EXISTS "${root}/${layer}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${layer}" "${root}/${layer}" SYMBOLIC)
  endif()
  add_library(zv_${layer} STATIC ${sources})
  target_include_directories(zv_${layer} PUBLIC "${root}")
  target_link_libraries(zv_${layer} PUBLIC ${ARG_LINKS})
endfunction()

# Fails the configuration when a C++ file under src/ belongs to no target:
# a file dropped into the tree is either built or reported, never ignored.
function(zv_check_sources)
  file(GLOB_RECURSE all "${PROJECT_SOURCE_DIR}/src/*.cpp")
  get_property(placed GLOBAL PROPERTY ZV_PLACED_SOURCES)
  set(stray "")
  foreach(f IN LISTS all)
    if(NOT f IN_LIST placed)
      list(APPEND stray "${f}")
    endif()
  endforeach()
  if(stray)
    list(JOIN stray "\n  " stray)
    message(FATAL_ERROR "C++ files that no target builds:\n  ${stray}")
  endif()
endfunction()

# The program entry lies in src/ itself, outside every layer.
function(zv_place_main file)
  set_property(GLOBAL APPEND PROPERTY ZV_PLACED_SOURCES "${PROJECT_SOURCE_DIR}/${file}")
endfunction()
