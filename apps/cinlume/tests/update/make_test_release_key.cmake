# Makes the throwaway release key of the update test's builds with cinlume-release, as a release
# manager makes the real one, and writes its public half as a header those builds force-include.
# Usage: cmake -DTOOL=<cinlume-release> -DKEY_FILE=<file> -DHEADER=<file> [-DRUNNER=<wine-run.sh>]
#              -P make_test_release_key.cmake
# RUNNER runs the Windows tool of a cross build (under Wine).
file(REMOVE "${KEY_FILE}")  # keygen never overwrites; this key is the build's own
execute_process(COMMAND ${RUNNER} "${TOOL}" keygen "${KEY_FILE}"
                OUTPUT_VARIABLE public_key OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT public_key MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "cinlume-release keygen failed: ${result} ${public_key}")
endif()
if(RUNNER)
  # Wine keeps the file's owner-only access list for itself and maps it onto no Unix permission
  # bit (mode 0000): without this the Windows tool could not read its own key back to sign unless
  # it runs as root.
  file(CHMOD "${KEY_FILE}" PERMISSIONS OWNER_READ OWNER_WRITE)
endif()
file(WRITE "${HEADER}" "#define CINLUME_BUILD_RELEASE_KEY \"${public_key}\"\n")
