# Signed, tampered and unsigned copies of a test program and the roots they
# chain to, made at build time by make-signed.sh (keys never leave the build).
find_program(ZV_OPENSSL openssl REQUIRED)
find_program(ZV_OSSLSIGNCODE osslsigncode REQUIRED)
set(ZV_SIGNING_DIR "${CMAKE_CURRENT_BINARY_DIR}/signing")
set(ZV_SIGNING_FILES unsigned.exe signed.exe tampered.exe other-root.exe test-root.cer)
list(TRANSFORM ZV_SIGNING_FILES PREPEND "${ZV_SIGNING_DIR}/")
add_custom_command(
  OUTPUT ${ZV_SIGNING_FILES}
  COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/make-signed.sh" "$<TARGET_FILE:zv_stub>"
          "${ZV_SIGNING_DIR}"
  DEPENDS zv_stub "${CMAKE_CURRENT_LIST_DIR}/make-signed.sh"
  COMMENT "Signing test programs")
add_custom_target(zv_signed_fixtures DEPENDS ${ZV_SIGNING_FILES})
add_dependencies(zv_platform_tests zv_signed_fixtures)
# Wine's drive Z: is the host's root folder.
target_compile_definitions(zv_platform_tests PRIVATE ZV_SIGNING_DIR="Z:${ZV_SIGNING_DIR}")
