# Extra parts of the program: the compiled-in assets of the configuration and,
# on windows, the resource script that gives Zenvora.exe its icon, version
# block and manifest (the top-level CMakeLists.txt adds ZV_RESOURCE_SCRIPT).
include("${CMAKE_CURRENT_LIST_DIR}/assets.cmake")
target_sources(zv_config PRIVATE ${ZV_ASSET_SOURCES})

if(WIN32)
  enable_language(RC)
  set(ZV_RESOURCE_SCRIPT "${PROJECT_SOURCE_DIR}/resources/zenvora.rc")
  # windres does not report what the script pulls in.
  set_source_files_properties("${ZV_RESOURCE_SCRIPT}" PROPERTIES
    OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/icons/icon.ico;${PROJECT_SOURCE_DIR}/resources/zenvora.manifest")
endif()

# The version header that project() fills in (see the top CMakeLists.txt).
target_include_directories(zv_config PUBLIC "${CMAKE_BINARY_DIR}/generated")
